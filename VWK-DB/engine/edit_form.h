// The record editing loop of an open form: moves from field to field, hands
// each field to its entry rule and carries out the record commands of the
// function keys (save, copy, browse, new, blank, delete, print, help, query
// by form, searches and lookups).
#pragma once

#include "VWK-DB/engine/form_engine.h"

namespace vwk {

// Runs the open form (data and index files open, RecordCount, CurrentRecord
// and NewRecord of e.db set). Returns when the user leaves the form
// (e.FormExitKey = 27), when a save reaches a record limit, or at once when
// the application has no image for the form.
void EditForm(FormEngine& e);

}  // namespace vwk
