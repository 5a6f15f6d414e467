// What a field may be, asked of the compiler that writes the definition:
// the designer checks a form by compiling the application with it, so every
// refusal is the one `vwkforms build` would give, told at the field.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Vform/model/application.h"

namespace vwk::designer {

// The problems of a form's fields if the document were stored.
std::vector<Problem> CheckForm(const Application& app, const std::string& form,
                               const Document& doc);
// The first problem of one field of it, if any.
std::optional<std::string> CheckField(const Application& app, const std::string& form,
                                      const Document& doc, int field);

// The screen width a type has of its own (DATE 10, PHONE 14, ...); 0 when free.
int ScreenWidthOf(int type);

// A new field on (row, first..last): its name proposed from the label to
// its left, its width the type's own where the type has one.
FieldSpec ProposeField(const Document& doc, int row, int first, int last, int type);
// An index name for a field: unused in the application, a DOS file name.
std::string ProposeIndexName(const Application& app, const std::string& form,
                             const FieldSpec& field);

// The types offered for a new field, in their code order.
std::vector<int> FieldTypes();

}  // namespace vwk::designer
