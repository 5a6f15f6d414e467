// Names for the fields of a compiled form, taken from the label painted to
// the left of each field on the form's screen ("Company:" gives Company);
// F<k> when there is none. Used by decompile and by the CSV columns.
#pragma once

#include <string>
#include <vector>

#include "VWK-DB/view/form_model.h"
#include "VWK-DB/view/forms_io.h"

namespace vwk::forms {

struct FieldArea {
  int row = 0, first = 0, last = 0;
};

// rows: the screen as text rows of code page 437 characters (row 1 first).
std::vector<std::string> FieldNames(const std::vector<std::string>& rows,
                                    const std::vector<FieldArea>& fields);

// The screen rows (25, or more when the image reaches further) an image
// paints, blanks where it paints nothing.
std::vector<std::string> ScreenRows(const ScreenImage& image);

}  // namespace vwk::forms
