// The selection of a report entered as in query by form: the form's own
// screen with its fields blank, where criteria are typed into the fields
// they are for (the start of a text, "*" patterns, ranges such as
// ">8  <20", dates).
#pragma once

#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/ui/context.h"

namespace vwk::report {

// Shows the blank form with the criteria of `where` in their fields and lets
// the user change them: Enter, Tab or Down to the next field, Shift+Tab or
// Up to the one before, F10 to keep them, Esc to leave them as they were.
// Criteria on linked fields are kept as they are. Without the form's screen
// in the application the criteria are asked as one line instead
// ("Field=criterion; ..."). true when `where` was changed.
bool EditCriteria(Context& c, std::vector<CriterionDef>& where);

// "State=OH; Employees=>8  <20" to criteria and back. Parsing throws
// ReportError naming the item that has no "=".
std::vector<CriterionDef> ParseCriteriaLine(std::string_view line);
std::string CriteriaLine(const std::vector<CriterionDef>& where);

}  // namespace vwk::report
