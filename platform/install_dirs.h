// Where an installed copy of the programs keeps its shared files (the screen
// library, the demo): first beside the running program as ../share/vwk, so
// that an installation moved elsewhere keeps working, then the share
// directory of the prefix the build was configured for.
#pragma once

#include <string>
#include <vector>

namespace vwk {

// Host directories, in the order to search them; only those that exist.
std::vector<std::string> SharedDataDirectories();

// Where an installed document is: share/doc/vwk/NAME beside the running
// program, else in the configured documents directory, else "" (a program
// run from its build tree).
std::string InstalledDocument(const std::string& name);

// Every place searched, found or not: "DIR/../share/vwk" beside the running
// program, then the configured share directory.
std::vector<std::string> SharedDataCandidates();

}  // namespace vwk
