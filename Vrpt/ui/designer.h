// The designers: a report or label definition changed item by item on the
// screen, with the first lines of its output shown under it after every
// change, and saved beside the application.
#pragma once

#include <string>

#include "Vrpt/definition.h"
#include "Vrpt/ui/context.h"

namespace vwk::report {

// Runs the designer on a definition of the form open in c; name is its name
// ("" for a new one, asked when saved). Returns the name it was saved under
// last ("" when never saved).
std::string DesignReport(Context& c, ReportDef def, const std::string& name);
std::string DesignLabels(Context& c, LabelDef def, const std::string& name);

}  // namespace vwk::report
