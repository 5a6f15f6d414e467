// Link fields of other forms that name a field of a changed form by its
// number: found, checked and given the field's new number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VWK-DB/files/form_change_plan.h"

namespace vwk {

// Rewrites in `words` (the data words of form `linking`) the linked field
// number of each LINKCOPY, LINKREF and CHOICE field that links to `form`,
// adding a line to plan.links for each number that changes. A link to a
// field the change removes is a refusal naming both; so is a LINKCOPY or
// LINKREF whose copies would no longer be of the linked field's type or no
// longer hold its width. Returns whether any word changed.
bool RenumberLinks(const std::string& linking, std::vector<std::int16_t>& words,
                   const std::string& form, const FormTable& before, const FormTable& after,
                   const FieldMatch& match, FormChangePlan& plan);

// Whether the form of `words` has a link field naming `form`.
bool LinksTo(const std::vector<std::int16_t>& words, const std::string& form);

}  // namespace vwk
