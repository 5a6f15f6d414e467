// Field values on the screen: a number written through its template into
// the field area, a stored value shown by type, and the area read back into
// its stored form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VWK-DB/engine/form_engine.h"

namespace vwk {

// Writes v into field k's area in the colours of its first cell and reports
// whether it fitted; a refusal writes nothing and may sound the alert.
bool ShowNumber(FormEngine& e, int type, int k, double v);

// Shows the stored bytes of a value of the given type (the field's effective
// type) in field k's area. A number that does not fit fills the area with
// "*" and is remembered in e.Unshown[k], so that a save keeps it.
void ShowValue(FormEngine& e, int k, int type, std::string_view stored);

// Writes a text into field k's area at an offset, characters only, never
// past the area's last column.
void WriteInField(FormEngine& e, int k, int offset, std::string_view text);

// The stored form of field k from its area, fitted to its stored width;
// nothing for a CHOICE field (its record number is set by the entry). A
// number remembered in e.Unshown[k] is returned as it was stored.
std::optional<std::string> CaptureValue(FormEngine& e, int k);

}  // namespace vwk
