// Typed entry of one field: the entry rule of the field's effective type
// edits the field on the screen and gives the editing loop the key that
// ended it (e.KeyText, e.KeyCode) and whether the field changed
// (e.FieldChanged).
#pragma once

#include "VWK-DB/engine/form_engine.h"

namespace vwk {

// True when field k can be entered by an entry rule: its effective type is
// one of the field type codes, and a copied or referenced field has its
// linked form open.
bool HasEntryRule(FormEngine& e, int k);

// Edits field k of the current form by the rule of its effective type.
void EnterField(FormEngine& e, int k);

}  // namespace vwk
