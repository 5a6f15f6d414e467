// The vocabulary of a compiled form shared by the tools and the form view:
// field type codes and their stored and screen widths, the size of a form
// definition, and one screen of a screen library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vwk::forms {

// Field type codes of a form definition.
enum FieldType : int {
  kText = 1,
  kUpper = 2,
  kInteger = 3,
  kSingle = 4,
  kDouble = 5,
  kDate = 6,
  kPhone = 7,
  kSsn = 8,
  kZip = 9,
  kMoney = 10,
  kLinkCopy = 11,
  kLinkRef = 12,
  kChoice = 13,
  kToggle = 14,
  kDigits = 16
};

const char* TypeName(int type);  // "TEXT"...; nullptr for an unknown code
std::optional<int> TypeFromName(std::string_view name);
int FixedStorage(int type);  // bytes of the stored form; 0 for text types and links
bool IsLink(int type);       // LINKCOPY, LINKREF, CHOICE

inline constexpr int kSlotWords = 3001;  // a form definition: one field table column
inline constexpr int kMaxFields = 149;
inline constexpr int kFormDataBytes = 2 * kSlotWords;

// One screen of a library: a run of `cells` screen cells from byte `offset`.
struct ScreenImage {
  int line = 0;
  std::string name;
  int offset = 0;
  int cells = 0;
  std::optional<int> start;         // element holding the first cell; next free one when unset
  std::vector<std::uint16_t> data;  // character low byte, attribute high byte
};

struct TypeInfo {
  int code;
  const char* name;
  int storage;      // bytes; 0 = the screen width (text) or from the link
  int screenWidth;  // required screen width; 0 = free
};
const TypeInfo* TypeInfoOf(int type);  // nullptr for an unknown code

}  // namespace vwk::forms
