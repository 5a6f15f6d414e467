// A definition's names checked against the form it is for.
#pragma once

#include "Vrpt/definition.h"
#include "Vrpt/source.h"

namespace vwk::report {

// Checks a definition's names against the form: every field named exists
// (a link's field through a CHOICE or LINKREF field), sums are on numeric
// fields, criteria can be read. Throws ReportError "FILE:line: message".
void CheckDefinition(const ReportDef& def, const ReportSource& source);
void CheckDefinition(const LabelDef& def, const ReportSource& source);

}  // namespace vwk::report
