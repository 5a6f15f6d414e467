// What a new report or label definition on a form starts as, and the
// default headings and widths a definition leaves unsaid.
#pragma once

#include <string>

#include "Vrpt/definition.h"
#include "Vrpt/source.h"

namespace vwk::report {

// A new report on the form: every own field, in form order, while the
// columns fit 132 columns (a field wider than what is left is skipped);
// sums on the MONEY fields.
ReportDef DefaultReport(const ReportSource& source);
// The heading a column of the field gets by default: its label, "_" as blanks.
std::string DefaultHeading(const SourceField& field);
// The width of a report's lines: margin, columns and the blanks between.
int NaturalWidth(const ReportDef& def, const ReportSource& source);

// A new label definition: the first four text fields, one per line.
LabelDef DefaultLabels(const ReportSource& source);

}  // namespace vwk::report
