#include "VWK-DB/engine/value_codec.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "VWK-DB/engine/number_format.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk {

namespace {

// A blank is also what FitStored pads with, so an absent byte counts as hex 20, not 0: an empty
// INTEGER reads as 8224 (hex 2020).
std::uint8_t ByteAt(std::string_view bytes, std::size_t i) {
  return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : std::uint8_t{' '};
}

// Assembles the value with shifts, so the result does not depend on the machine's byte order:
// bytes 05 01 give hex 0105, 261. memcpy keeps the bit pattern, where a cast to a floating type
// would convert the number.
template <class T>
T FromLittleEndian(std::string_view bytes) {
  std::uint8_t raw[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = ByteAt(bytes, i);
  std::uint64_t bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | raw[i];
  T v;
  if constexpr (sizeof(T) == 2) {
    const auto u = static_cast<std::uint16_t>(bits);
    std::memcpy(&v, &u, sizeof v);
  } else if constexpr (sizeof(T) == 4) {
    const auto u = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &u, sizeof v);
  } else {
    std::memcpy(&v, &bits, sizeof v);
  }
  return v;
}

template <class T>
std::string ToLittleEndian(T v) {
  std::uint64_t bits = 0;
  if constexpr (sizeof(T) == 2) {
    std::uint16_t u;
    std::memcpy(&u, &v, sizeof u);
    bits = u;
  } else if constexpr (sizeof(T) == 4) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    bits = u;
  } else {
    std::memcpy(&bits, &v, sizeof bits);
  }
  std::string out(sizeof(T), '\0');
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

// Characters pos (1-based) .. pos + len - 1, blank-padded to len.
std::string Mid(std::string_view s, std::size_t pos, std::size_t len) {
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    const std::size_t at = pos - 1 + i;
    out += at < s.size() ? s[at] : ' ';
  }
  return out;
}

// The last len characters, blank-padded on the left.
std::string Last(std::string_view s, std::size_t len) {
  if (s.size() >= len) return std::string(s.substr(s.size() - len));
  return std::string(len - s.size(), ' ') + std::string(s);
}

}  // namespace

std::int16_t StoredInt16(std::string_view bytes) {
  return FromLittleEndian<std::int16_t>(bytes);
}
float StoredSingle(std::string_view bytes) {
  return FromLittleEndian<float>(bytes);
}
double StoredDouble(std::string_view bytes) {
  return FromLittleEndian<double>(bytes);
}
std::string Int16Bytes(std::int16_t v) {
  return ToLittleEndian(v);
}
std::string SingleBytes(float v) {
  return ToLittleEndian(v);
}
std::string DoubleBytes(double v) {
  return ToLittleEndian(v);
}

double StoredNumber(int type, std::string_view bytes) {
  switch (type) {
    case ftype::kSingle:
      return StoredSingle(bytes);
    case ftype::kDouble:
    case ftype::kMoney:
      return StoredDouble(bytes);
    default:
      return StoredInt16(bytes);
  }
}

std::string FitStored(std::string value, int width) {
  // A negative width has to become 0 first, because the cast to size_t would turn it into a huge
  // size.
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  value.resize(w, ' ');
  return value;
}

int DateTextDay(std::string_view fieldText) {
  // The blank date that DisplayPieces shows has adjacent blanks, so it reads back as kBlankDay. A
  // date with only its month left empty counts as blank too.
  if (fieldText.find("  ") != std::string_view::npos) return kBlankDay;
  return DATE2DAY(fieldText);
}

// Picks the digits from fixed columns and skips the separators unchecked: PHONE (212) 555-0147
// gives 2125550147. For PHONE and SSN the last group is counted from the end, so the text must
// span the whole area.
std::string GroupedDigits(int type, std::string_view t) {
  switch (type) {
    case ftype::kPhone:
      return Mid(t, 2, 3) + Mid(t, 7, 3) + Last(t, 4);
    case ftype::kSsn:
      return Mid(t, 1, 3) + Mid(t, 5, 2) + Last(t, 4);
    default:
      return Mid(t, 1, 5) + Mid(t, 7, 4);
  }
}

std::string CaptureText(int type, std::string_view t) {
  if (type == ftype::kDate) return Int16Bytes(static_cast<std::int16_t>(DateTextDay(t)));
  if (ftype::IsGrouped(type)) return GroupedDigits(type, t);
  return std::string(t);
}

std::string CaptureNumber(int type, std::string_view numText) {
  const double v = NumberValue(numText);
  switch (type) {
    case ftype::kInteger: {
      const auto i = RoundToInteger(v);
      if (!i) throw DosError(err::kOverflow);
      return Int16Bytes(*i);
    }
    case ftype::kSingle:
      // Converting a finite double beyond the float range is undefined in C++, so it is refused
      // before the cast.
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        throw DosError(err::kOverflow);
      return SingleBytes(static_cast<float>(v));
    default:
      return DoubleBytes(v);
  }
}

std::vector<DisplayPiece> DisplayPieces(int type, std::string_view stored, int width) {
  std::vector<DisplayPiece> pieces;
  switch (type) {
    case ftype::kDate: {
      const int day = StoredInt16(stored);
      pieces.push_back({0, day > kBlankDay ? DAY2DATE(day) : std::string("  -  -19  ")});
      break;
    }
    case ftype::kPhone:
      // The gaps between offsets leave the separator columns as the screen has them. Offsets count
      // from 0, so 1 and 6 are the positions 2 and 7 that GroupedDigits reads.
      pieces = {{1, Mid(stored, 1, 3)}, {6, Mid(stored, 4, 3)}, {10, Mid(stored, 7, 4)}};
      break;
    case ftype::kSsn:
      pieces = {{0, Mid(stored, 1, 3)}, {4, Mid(stored, 4, 2)}, {7, Mid(stored, 6, 4)}};
      break;
    case ftype::kZip:
      pieces = {{0, Mid(stored, 1, 5)}, {6, Mid(stored, 6, 4)}};
      break;
    default:
      pieces.push_back({0, Mid(stored, 1, static_cast<std::size_t>(width < 0 ? 0 : width))});
      break;
  }
  // Nothing is written outside the area.
  std::vector<DisplayPiece> inside;
  for (auto& p : pieces) {
    if (p.offset >= width) continue;
    // With a width of 12 the last PHONE piece, at offset 10, keeps 2 of its 4 digits.
    if (p.offset + static_cast<int>(p.text.size()) > width)
      p.text.resize(static_cast<std::size_t>(width - p.offset));
    inside.push_back(std::move(p));
  }
  return inside;
}

namespace {

// UpperAscii(s).starts_with(prefix) without making the copy: the walks of a
// search test every record this way.
bool StartsWithUpper(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (UpperAscii(s[i]) != prefix[i]) return false;
  return true;
}

// UpperAscii(s).find(part) != npos without the copy.
bool ContainsUpper(std::string_view s, std::string_view part) {
  if (part.size() > s.size()) return false;
  for (std::size_t at = 0; at + part.size() <= s.size(); ++at)
    if (StartsWithUpper(s.substr(at), part)) return true;
  return false;
}

}  // namespace

CriterionTest::CriterionTest(const Criterion& c) : criterion_(c) {
  const int t = c.type;
  // The text decides whether there is a criterion at all, for number ranges too: low and high are
  // ignored while it is empty.
  if (c.text.empty()) {
    kind_ = Kind::kAny;
  } else if (ftype::IsText(t) || ftype::IsGrouped(t)) {
    const std::string_view text = c.text;
    const std::size_t star = text.find('*');
    if (star != std::string_view::npos) {
      kind_ = Kind::kContains;
      // Text after a star that is not first is ignored: SMITH*X looks for SMITH. A lone star
      // leaves part_ empty, which ContainsUpper finds in every value. part_ points into the
      // criterion's text, so that string must not change while the test is in use.
      part_ = star == 0 ? text.substr(1) : text.substr(0, star);
    } else if (t == ftype::kDigits) {
      kind_ = c.lookup ? Kind::kStartsWith : Kind::kStartsWithAfterBlanks;
      part_ = text;
    } else if (ftype::IsGrouped(t)) {
      kind_ = Kind::kStartsWithAt;
      part_ = text;
      // low is a start position counted from 1. With low 4, at_ is 3, and the PHONE text 555
      // matches 2125550147 from its fourth digit.
      const double p = c.low < 1 ? 1 : c.low;
      at_ = static_cast<std::size_t>(p) - 1;
    } else {
      kind_ = Kind::kStartsWithUpper;
      part_ = text;
    }
  } else if (t == ftype::kInteger || t == ftype::kDate || t == ftype::kChoice) {
    kind_ = Kind::kInt16Range;
  } else if (t == ftype::kSingle || t == ftype::kDouble || t == ftype::kMoney) {
    kind_ = Kind::kNumberRange;
  } else {
    kind_ = Kind::kAny;
  }
}

bool CriterionTest::test(std::string_view stored) const {
  switch (kind_) {
    case Kind::kAny:
      return true;
    case Kind::kStartsWithUpper:
      return StartsWithUpper(stored, part_);
    case Kind::kContains:
      return ContainsUpper(stored, part_);
    case Kind::kStartsWith:
      return stored.starts_with(part_);
    case Kind::kStartsWithAfterBlanks: {
      // An all-blank value has no first character to compare and never matches.
      const auto first = stored.find_first_not_of(' ');
      return first != std::string_view::npos && stored.substr(first).starts_with(part_);
    }
    case Kind::kStartsWithAt:
      // substr throws when its start lies past the end, so a value that is too short must fail
      // first.
      return at_ <= stored.size() && stored.substr(at_).starts_with(part_);
    case Kind::kInt16Range: {
      const double v = StoredInt16(stored);
      return criterion_.low <= v && v <= criterion_.high;
    }
    case Kind::kNumberRange: {
      const double v = StoredNumber(criterion_.type, stored);
      return criterion_.low <= v && v <= criterion_.high;
    }
  }
  return true;
}

bool MatchesCriterion(const Criterion& c, std::string_view stored) {
  return CriterionTest(c)(stored);
}

std::string NormaliseDateText(std::string_view s) {
  // A slash anywhere is preferred to a dash, and the second separator is sought only after the
  // first: 1/5-88 gives 010588, but 1-5/88 finds no second one and gives an empty text.
  auto a = s.find('/');
  if (a == std::string_view::npos) a = s.find('-');
  auto b = std::string_view::npos;
  if (a != std::string_view::npos) {
    b = s.find('/', a + 1);
    if (b == std::string_view::npos) b = s.find('-', a + 1);
  }
  if (a == std::string_view::npos || b == std::string_view::npos) return {};
  const std::string year = TrimBlanks(s.substr(b + 1));
  std::string month = TrimBlanks(s.substr(0, a));
  std::string day = TrimBlanks(s.substr(a + 1, b - a - 1));
  // Only lengths are checked, so letters pass, and so does a long year: 1/5/1988 gives 01051988.
  if (year.size() < 2 || month.empty() || day.empty()) return {};
  if (month.size() < 2) month.insert(0, "0");
  if (day.size() < 2) day.insert(0, "0");
  return month + day + year;
}

int WindowYear(int yy, int month, int day, int todayYear, int todayMonth, int todayDay) {
  // Packs a date into one number that sorts by year, month and day. With today 15 June 1990 the
  // window opens at 19100615: year 10 with 14 June gives 19100614, which is earlier, so it becomes
  // 2010, while 15 June stays in 1910.
  const auto key = [](int y, int m, int d) { return (y * 100 + m) * 100 + d; };
  const int from = key(todayYear - 80, todayMonth, todayDay);
  int year = todayYear - 80 - (todayYear - 80) % 100 + yy;
  if (key(year, month, day) < from) year += 100;
  return year;
}

}  // namespace vwk
