#include "VWK-DB/files/value_convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/field_table.h"
#include "platform/cp437.h"
#include "services/dates.h"

namespace vwk {

namespace {

enum class Kind { kText, kNumber, kDate, kGrouped, kToggle, kChoice, kLink };

Kind KindOf(int type) {
  switch (type) {
    case ftcode::kText:
    case ftcode::kUpper:
    case ftcode::kDigits:
      return Kind::kText;
    case ftcode::kInteger:
    case ftcode::kSingle:
    case ftcode::kDouble:
    case ftcode::kMoney:
      return Kind::kNumber;
    case ftcode::kDate:
      return Kind::kDate;
    case ftcode::kPhone:
    case ftcode::kSsn:
    case ftcode::kZip:
      return Kind::kGrouped;
    case ftcode::kToggle:
      return Kind::kToggle;
    case ftcode::kChoice:
      return Kind::kChoice;
    default:
      return Kind::kLink;
  }
}

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\0')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\0')) --b;
  return std::string(s.substr(a, b - a));
}

std::string Padded(std::string_view s, int width) {
  std::string out(s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(width))));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

bool AllBlank(std::string_view s) {
  for (const char c : s)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// A text into a text field: capitalised for UPPER, checked for DIGITS,
// padded or cut to the width.
ConvertedValue IntoText(const FieldShape& to, std::string text) {
  ConvertedValue out;
  if (to.type == ftcode::kUpper) {
    for (char& c : text) c = static_cast<char>(Cp437Upper(static_cast<std::uint8_t>(c)));
  }
  if (to.type == ftcode::kDigits) {
    for (const char c : text) {
      if (c != ' ' && (c < '0' || c > '9')) return {BlankValue(to), true};
    }
  }
  const auto w = static_cast<std::size_t>(to.width);
  if (text.size() > w) out.lost = !AllBlank(std::string_view(text).substr(w));
  out.stored = Padded(text, to.width);
  return out;
}

std::string NumberBytes(int type, double v) {
  switch (type) {
    case ftcode::kInteger:
      return Int16Bytes(static_cast<std::int16_t>(v));
    case ftcode::kSingle:
      return SingleBytes(static_cast<float>(v));
    default:
      return DoubleBytes(v);
  }
}

ConvertedValue IntoNumber(const FieldShape& to, double v) {
  // A NaN stays one in a floating field; an INTEGER has none (below).
  if (std::isnan(v) && to.type != ftcode::kInteger) return {NumberBytes(to.type, v), false};
  switch (to.type) {
    case ftcode::kInteger: {
      const std::optional<std::int16_t> i = RoundToInteger(v);
      if (!i) return {BlankValue(to), true};
      return {Int16Bytes(*i), static_cast<double>(*i) != v};
    }
    case ftcode::kSingle: {
      if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        return {BlankValue(to), true};
      const auto f = static_cast<float>(v);
      return {SingleBytes(f), static_cast<double>(f) != v};
    }
    default:
      return {DoubleBytes(v), false};
  }
}

std::string NumberText(int type, double v) {
  char buffer[64];
  std::to_chars_result r{};
  if (type == ftcode::kSingle) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(v));
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, v);
  }
  return std::string(buffer, r.ptr);
}

// A number as a person writes it: sign, digits, a point; "$" and thousands
// commas allowed. Nothing else, and nothing left over.
std::optional<double> ReadNumber(std::string_view text) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$' || c == ',') continue;
    s += c;
  }
  if (s.empty()) return std::nullopt;
  const char* begin = s.data();
  if (*begin == '+') ++begin;
  double v = 0;
  const auto r = std::from_chars(begin, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;  // "nan", "inf": words, not numbers
  return v;
}

const char* GroupedFormat(int type) {
  switch (type) {
    case ftcode::kPhone:
      return "(###) ###-####";
    case ftcode::kSsn:
      return "###-##-####";
    default:
      return "#####-####";
  }
}

std::string GroupedText(int type, std::string_view digits) {
  std::string out;
  std::size_t d = 0;
  for (const char* p = GroupedFormat(type); *p != '\0'; ++p)
    out += *p == '#' ? (d < digits.size() ? digits[d++] : ' ') : *p;
  // A ZIP without its last four digits reads as the first five.
  if (type == ftcode::kZip && AllBlank(digits.substr(std::min<std::size_t>(5, digits.size()))))
    out.resize(5);
  return out;
}

// The digits of a grouped value written with its separators (or without).
std::optional<std::string> ReadGrouped(int type, std::string_view text, int width) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != '(' && c != ')' && c != '-' && c != ' ') {
      return std::nullopt;
    }
  }
  const auto w = static_cast<std::size_t>(width);
  if (type == ftcode::kZip && digits.size() == 5) digits.resize(w, ' ');
  if (digits.size() != w) return std::nullopt;
  return digits;
}

std::optional<int> ReadDate(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int n = 0, digits = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // A month or day has two digits at the most, a year four.
      if (digits == (n < 2 ? 2 : 4)) return std::nullopt;
      parts[n] = parts[n] * 10 + (c - '0');
      ++digits;
    } else if ((c == '-' || c == '/') && digits > 0 && n < 2) {
      ++n;
      digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (n != 2 || digits != 4) return std::nullopt;  // a four-digit year, never a guess
  char t[16];
  std::snprintf(t, sizeof t, "%02d-%02d-%04d", parts[0], parts[1], parts[2]);
  const int day = DATE2DAY(t);
  // 02-30-1990 reads as a day of March: only a date that shows as written is one.
  if (day == kInvalidDay || day < kFirstDay || DAY2DATE(day) != t) return std::nullopt;
  return day;
}

// The value as a text a person reads; nullopt when it has none (a day
// number outside the calendar).
std::optional<std::string> AsText(const FieldShape& from, std::string_view v) {
  switch (KindOf(from.type)) {
    case Kind::kText:
    case Kind::kLink:
      return Trim(v);
    case Kind::kNumber: {
      const double d = StoredNumber(from.type, v);
      return NumberText(from.type, d);
    }
    case Kind::kDate: {
      const int day = StoredInt16(v);
      if (day == kBlankDay) return std::string();
      if (day < kFirstDay || day > kLastDay) return std::nullopt;
      return DAY2DATE(day);
    }
    case Kind::kGrouped:
      if (AllBlank(v)) return std::string();
      return GroupedText(from.type, v);
    case Kind::kToggle:
      return Trim(v);
    case Kind::kChoice: {
      const int r = StoredInt16(v);
      return r == 0 ? std::string() : std::to_string(r);
    }
  }
  return std::nullopt;
}

ConvertedValue FromText(const FieldShape& to, const std::string& text) {
  if (text.empty()) return {BlankValue(to), false};
  switch (KindOf(to.type)) {
    case Kind::kText:
    case Kind::kLink:
      return IntoText(to, text);
    case Kind::kNumber: {
      const auto v = ReadNumber(text);
      if (!v) return {BlankValue(to), true};
      return IntoNumber(to, *v);
    }
    case Kind::kDate: {
      const auto day = ReadDate(text);
      if (!day) return {BlankValue(to), true};
      return {Int16Bytes(static_cast<std::int16_t>(*day)), false};
    }
    case Kind::kGrouped: {
      const auto digits = ReadGrouped(to.type, text, to.width);
      if (!digits) return {BlankValue(to), true};
      return {*digits, false};
    }
    case Kind::kToggle: {
      if (text.size() == 1) {
        const auto c = Cp437Upper(static_cast<std::uint8_t>(text[0]));
        for (const std::uint8_t choice : to.toggle) {
          if (Cp437Upper(choice) == c) return {std::string(1, static_cast<char>(choice)), false};
        }
      }
      return {BlankValue(to), true};
    }
    case Kind::kChoice: {
      const auto v = ReadNumber(text);
      if (!v || *v < 1 || *v > 32767 || std::floor(*v) != *v) return {BlankValue(to), true};
      return {Int16Bytes(static_cast<std::int16_t>(*v)), false};
    }
  }
  return {BlankValue(to), true};
}

}  // namespace

FieldShape ShapeOf(std::span<const std::int16_t> words, int k) {
  const auto at = [&](int w) -> int {
    const auto i = static_cast<std::size_t>(20 * k + w);
    return i < words.size() ? words[i] : 0;
  };
  FieldShape s;
  s.type = at(fword::kType);
  s.width = at(fword::kWidth);
  s.decimals = at(fword::kDecimals);
  if (s.type == ftcode::kToggle) {
    s.toggle[0] = static_cast<std::uint8_t>(at(fword::kToggleFirst));
    s.toggle[1] = static_cast<std::uint8_t>(at(fword::kToggleSecond));
  }
  if (IsLinkType(s.type)) {
    for (int w = 0; w < 4; ++w) {
      const int word = at(fword::kLinkName + w);
      for (const int c : {word & 0xFF, (word >> 8) & 0xFF})
        s.linkForm += c == 0 ? ' ' : static_cast<char>(c);
    }
    s.linkForm = NameForFile(s.linkForm);
    for (char& c : s.linkForm) c = static_cast<char>(Cp437Upper(static_cast<std::uint8_t>(c)));
    s.linkField = at(fword::kLinkField);
  }
  return s;
}

std::string ShapeText(const FieldShape& s) {
  static const char* const kNames[] = {
      "?",   "TEXT",  "UPPER",    "INTEGER", "SINGLE", "DOUBLE", "DATE", "PHONE", "SSN",
      "ZIP", "MONEY", "LINKCOPY", "LINKREF", "CHOICE", "TOGGLE", "?",    "DIGITS"};
  const std::string name = s.type >= 1 && s.type <= 16 ? kNames[s.type] : "?";
  switch (KindOf(s.type)) {
    case Kind::kText:
      return name + " " + std::to_string(s.width);
    case Kind::kToggle:
      return name + " " + std::string(1, static_cast<char>(s.toggle[0])) +
             std::string(1, static_cast<char>(s.toggle[1]));
    case Kind::kChoice:
    case Kind::kLink:
      return name + " " + s.linkForm + "." + std::to_string(s.linkField) +
             (s.type == ftcode::kChoice ? "" : " " + std::to_string(s.width));
    default:
      return name;
  }
}

std::string BlankValue(const FieldShape& s) {
  switch (KindOf(s.type)) {
    case Kind::kNumber:
      return NumberBytes(s.type, 0);
    case Kind::kDate:
      return Int16Bytes(static_cast<std::int16_t>(kBlankDay));
    case Kind::kChoice:
      return Int16Bytes(0);
    default:
      return std::string(static_cast<std::size_t>(std::max(0, s.width)), ' ');
  }
}

bool IsBlankValue(const FieldShape& s, std::string_view v) {
  switch (KindOf(s.type)) {
    case Kind::kNumber:
      return StoredNumber(s.type, v) == 0;
    case Kind::kDate:
      return StoredInt16(v) == kBlankDay;
    case Kind::kChoice:
      return StoredInt16(v) == 0;
    default:
      return AllBlank(v);
  }
}

std::string ValueText(const FieldShape& s, std::string_view v) {
  if (const auto t = AsText(s, v)) return *t;
  return "day " + std::to_string(StoredInt16(v));
}

ConvertedValue ConvertValue(const FieldShape& from, const FieldShape& to, std::string_view v) {
  if (from == to) return {std::string(v), false};
  const Kind a = KindOf(from.type), b = KindOf(to.type);
  if (a == Kind::kText && b == Kind::kText) return IntoText(to, std::string(v));
  if (a == Kind::kNumber && b == Kind::kNumber) return IntoNumber(to, StoredNumber(from.type, v));
  if (a == Kind::kToggle && b == Kind::kToggle) {
    const char c = v.empty() ? ' ' : v[0];
    if (c == ' ' || c == '\0') return {BlankValue(to), false};
    for (int i = 0; i < 2; ++i) {
      if (static_cast<std::uint8_t>(c) == from.toggle[i])
        return {std::string(1, static_cast<char>(to.toggle[i])), false};
    }
    return {BlankValue(to), true};
  }
  if (a == Kind::kChoice && b == Kind::kChoice) return {std::string(v), false};
  if (from.type == to.type && a == Kind::kLink) return IntoText(to, std::string(v));
  if (from.type == to.type && a == Kind::kGrouped) return {Padded(v, to.width), false};
  // An empty number field holds zero: it stays empty in a field that is
  // not text.
  if (a == Kind::kNumber && b != Kind::kText && IsBlankValue(from, v))
    return {BlankValue(to), false};
  const auto text = AsText(from, v);
  if (!text) return {BlankValue(to), true};
  return FromText(to, *text);
}

}  // namespace vwk
