// A command line written as plain words separated by blanks ("DEMO FORM /B"),
// the way tests and benchmarks give one. The programs themselves take their
// arguments one per argv entry, blanks and all.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

inline std::vector<std::string> BlankSeparated(std::string_view words) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < words.size()) {
    const auto b = words.find_first_not_of(' ', i);
    if (b == std::string_view::npos) break;
    const auto e = std::min(words.find(' ', b), words.size());
    out.emplace_back(words.substr(b, e - b));
    i = e;
  }
  return out;
}

}  // namespace vwk
