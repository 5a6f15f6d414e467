// vwkforms repair: puts right what can be put right without touching a
// record: a partial record at the end of a data file is moved aside into
// FORM.TAIL, and index files that disagree with their data are built again.
#pragma once

#include <string>
#include <vector>

#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk::forms {

// Repairs the named forms (all when empty); returns what it did.
std::vector<std::string> RepairApplication(AppFiles& app, const std::vector<std::string>& forms);

}  // namespace vwk::forms
