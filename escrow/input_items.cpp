#include "escrow/input_items.h"

#include <cmath>

#include "escrow/account_files.h"
#include "platform/error.h"

namespace vwk::escrow {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsBreak(char c) {
  return c == '\r' || c == '\n';
}

// Consumes a line break (CR LF, CR or LF) at pos.
void SkipBreak(std::string_view s, std::size_t& pos) {
  if (pos < s.size() && s[pos] == '\r') ++pos;
  if (pos < s.size() && s[pos] == '\n') ++pos;
}

}  // namespace

std::vector<InputItem> ReadInputItems(std::string_view content, std::size_t limit) {
  const std::size_t eof = content.find('\x1a');
  if (eof != std::string_view::npos) content = content.substr(0, eof);
  std::vector<InputItem> items;
  std::size_t pos = 0;
  while (items.size() < limit) {
    while (pos < content.size() && (IsBlank(content[pos]) || IsBreak(content[pos]))) ++pos;
    if (pos >= content.size()) break;
    InputItem item;
    if (content[pos] == '"') {
      item.quoted = true;
      // The text ends at its closing quote (or, unclosed, at the line end).
      std::size_t end = pos + 1;
      while (end < content.size() && content[end] != '"' && !IsBreak(content[end])) ++end;
      item.text.assign(content.substr(pos + 1, end - pos - 1));
      pos = end < content.size() && content[end] == '"' ? end + 1 : end;
      // Anything between the closing quote and the separator is dropped.
      while (pos < content.size() && content[pos] != ',' && !IsBreak(content[pos])) ++pos;
    } else {
      std::size_t end = pos;
      while (end < content.size() && content[end] != ',' && !IsBreak(content[end])) ++end;
      std::size_t last = end;
      while (last > pos && IsBlank(content[last - 1])) --last;
      item.text.assign(content.substr(pos, last - pos));
      pos = end;
    }
    if (pos < content.size()) {
      if (content[pos] == ',') {
        ++pos;
      } else {
        SkipBreak(content, pos);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

int ItemInteger(const InputItem& item) {
  const double v = std::nearbyint(LeadingNumber(item.text));  // default rounding: half to even
  if (!(v >= -32768.0 && v <= 32767.0)) throw DosError(err::kOverflow);
  return static_cast<int>(v);
}

}  // namespace vwk::escrow
