// The command line of vwkforms: build, decompile, export, import.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "VWK-DB/view/forms_io.h"  // the exit statuses

namespace vwk {
class HostFiles;
}

namespace vwk::forms {

// Runs one command (args without the program name); returns the exit status.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Makes the output folder of `build -o` and any missing folder above it
// through `files`: kExitOk, or kExitDataError with the reason on err and
// none of the folders made.
int MakeOutputFolder(HostFiles& files, const std::string& dir, std::ostream& err);

}  // namespace vwk::forms
