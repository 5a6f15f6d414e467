// The command line of vwkforms: build, decompile, export, import.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vwk::forms {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDataError = 1;
inline constexpr int kExitMisuse = 2;

// Runs one command (args without the program name); returns the exit status.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vwk::forms
