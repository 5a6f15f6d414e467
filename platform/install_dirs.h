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

}  // namespace vwk
