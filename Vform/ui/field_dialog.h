// The field property editor: name, type, place, decimals, index, toggle
// characters, no-entry, the linked form and field, and the place in the
// entry order. Every refusal is told on the bottom row with the cursor on
// the line at fault, checked by the compiler that Save uses.
#pragma once

#include <optional>

#include "Vform/ui/session.h"

namespace vwk::designer {

struct FieldEdit {
  bool remove = false;
  FieldSpec field;
  int order = 1;  // 1-based place in the entry order
};

// Edits a field of the session's form: `index` is its place in the entry
// order (0-based), or -1 for a new field. Nothing after Esc.
std::optional<FieldEdit> EditField(Session& s, FieldSpec field, int index);

// The document with the edit made.
Document WithEdit(const Document& doc, int index, const FieldEdit& edit);

}  // namespace vwk::designer
