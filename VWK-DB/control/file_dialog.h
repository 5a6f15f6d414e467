// The file specification dialog: pick a file from a list of the names that
// match a file specification, or type a name or a new file specification.
#pragma once

#include <string>
#include <string_view>

#include "VWK-DB/control/session.h"

namespace vwk {

// Returns the chosen file name (a picked name gets the file specification's
// directory part in front and keeps its blank padding), or "" when the user
// gives up. A typed file specification with "*" replaces `spec`.
std::string FileSpecificationDialog(Session& s, std::string& spec, std::string_view prompt);

// The file specification up to and including its last "\", "/" or ":" (searched from
// the last character down to the second); "" when there is none.
std::string DirectoryPart(std::string_view spec);

}  // namespace vwk
