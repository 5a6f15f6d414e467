// Items of the suite's sequential text files (the setup and balance files):
// separated by commas or line breaks, blanks around them ignored, a text in
// double quotes may hold commas. A ^Z ends the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vwk::escrow {

struct InputItem {
  std::string text;
  bool quoted = false;
};

// At most `limit` items from the start of the content.
std::vector<InputItem> ReadInputItems(std::string_view content, std::size_t limit);

// An item as a 16-bit integer: the number at its start (LeadingNumber)
// rounded half to even;
// DosError 6 outside -32768..32767.
int ItemInteger(const InputItem& item);

}  // namespace vwk::escrow
