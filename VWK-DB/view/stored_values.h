// The stored bytes of a form's records as the form view and its walks read
// them: shared by form_view.cpp, record_walk.cpp and walk_index.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/forms_io.h"
#include "services/dates.h"

namespace vwk::forms::stored {

inline bool Printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

inline char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Code page 437 text to UTF-8; printable ASCII is copied as it is.
inline void AppendText(std::string& out, std::string_view codes) {
  for (const char c : codes) {
    if (c >= 0x20 && c <= 0x7E) {
      out += c;
    } else {
      out += CodeToUtf8(static_cast<std::uint8_t>(c));
    }
  }
}

inline std::string_view Field(const FormColumn& c, std::span<const std::uint8_t> record) {
  return {reinterpret_cast<const char*>(record.data()) + c.offset, c.width};
}

inline std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The day of a date written YYYY-MM-DD; nothing for any other text.
inline std::optional<int> IsoDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string mdy = std::string(s.substr(5, 2)) + "-" + std::string(s.substr(8, 2)) + "-" +
                          std::string(s.substr(0, 4));
  for (const std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u}) {
    if (mdy[i] < '0' || mdy[i] > '9') return std::nullopt;
  }
  const int day = DATE2DAY(mdy);
  if (day == kInvalidDay || day < kFirstDay || day > kLastDay || DAY2DATE(day) != mdy)
    return std::nullopt;
  return day;
}

// The day a DATE field holds; nothing for the blank date and days outside
// the calendar (shown as NULL).
inline std::optional<int> StoredDay(std::string_view stored) {
  const int day = StoredInt16(stored);
  if (day < kFirstDay || day > kLastDay) return std::nullopt;
  return day;
}

inline bool Compare(double v, CompareOp op, double rhs) {
  switch (op) {
    case CompareOp::kEq:
      return v == rhs;
    case CompareOp::kGt:
      return v > rhs;
    case CompareOp::kGe:
      return v >= rhs;
    case CompareOp::kLt:
      return v < rhs;
    case CompareOp::kLe:
      return v <= rhs;
    case CompareOp::kLikePrefix:
      return true;
  }
  return true;
}

// The literal start of a LIKE pattern: the characters before the first
// wildcard.
inline std::string LikePrefix(std::string_view pattern) {
  const auto end = pattern.find_first_of("%_");
  return std::string(pattern.substr(0, end));
}

inline bool IsTextKind(ColumnKind k) {
  return k == ColumnKind::kText;
}

}  // namespace vwk::forms::stored

namespace vwk::forms {

struct RecordWalk::Test {
  Condition c;
  const FormColumn* column = nullptr;
  bool usable = false;  // false: the bytes cannot tell; every record passes
  int day = 0;          // a DATE column's right-hand side
  std::string ascii;    // a text column's right-hand side (LIKE: its literal start)
};

}  // namespace vwk::forms
