// The stored bytes of a form's records as the form view and its walks read
// them: shared by form_view.cpp, record_walk.cpp and walk_index.cpp only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/view/form_columns.h"
#include "VWK-DB/view/forms_io.h"
#include "platform/host_files.h"
#include "services/dates.h"

namespace vwk::forms::stored {

// Eight bytes at a time: a field is tested for every value a walk hands on.
static_assert(std::endian::native == std::endian::little, "words read as stored");
inline constexpr std::uint64_t kEachByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

inline bool Printable(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  if (n < 8) {
    for (; n > 0; ++p, --n) {
      if (static_cast<unsigned char>(*p) - 0x20u > 0x7Eu - 0x20u) return false;
    }
    return true;
  }
  // A byte below 0x20 borrows into its high bit; one of 0x7F or more has
  // it set, or gets it by adding 1 to its low seven bits.
  const auto bad = [](const char* at) {
    std::uint64_t x;
    std::memcpy(&x, at, 8);
    const std::uint64_t below = (x - kEachByte * 0x20) & ~x & kHighBits;
    const std::uint64_t above = (((x & ~kHighBits) + kEachByte) | x) & kHighBits;
    return (below | above) != 0;
  };
  for (; n > 8; p += 8, n -= 8) {
    if (bad(p)) return false;
  }
  return !bad(p + n - 8);  // the last eight, some of them seen already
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
  while (s.size() >= 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + s.size() - 8, 8);
    const std::uint64_t other = x ^ (kEachByte * ' ');
    if (other != 0) {
      // The last byte is the highest of the word: its leading zero bytes
      // are the trailing blanks.
      s.remove_suffix(static_cast<std::size_t>(std::countl_zero(other) / 8));
      return s;
    }
    s.remove_suffix(8);
  }
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A 16-bit field's number, as StoredInt16 reads it.
inline int Int16Field(std::string_view stored) {
  if (stored.size() < 2) return StoredInt16(stored);
  const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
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

// A file whose last change is this recent may still change within the same
// clock tick of its times: what is found in it now is not kept for later
// walks. Two seconds, or the setting VWK_INDEX_SETTLE_MS.
std::int64_t QuietNanoseconds();
// Whether the file's last status change lies further back than that.
bool SettledNow(const FileIdentity& file);

inline bool IsTextKind(ColumnKind k) {
  return k == ColumnKind::kText;
}

}  // namespace vwk::forms::stored
