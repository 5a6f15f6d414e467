// The command line of vwkforms: build, decompile, export, import.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "VWK-DB/view/forms_io.h"  // the exit statuses

namespace vwk::forms {

// Runs one command (args without the program name); returns the exit status.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vwk::forms
