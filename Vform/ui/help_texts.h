// The text F1 shows on each screen of the designer, by topic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vwk::designer {

// Topics: "canvas", "block", "mark", "properties", "fields", "types",
// "forms", "menu", "colours", "characters", "preview", "start".
std::vector<std::string> HelpText(std::string_view topic);

}  // namespace vwk::designer
