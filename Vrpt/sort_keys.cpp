#include "Vrpt/sort_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/report_error.h"
#include "services/dates.h"

namespace vwk::report {

namespace {

// Month and year of a stored day.
void MonthOf(int day, int& month, int& year) {
  const std::string d = DAY2DATE(day);  // MM-DD-YYYY
  month = std::atoi(d.substr(0, 2).c_str());
  year = std::atoi(d.substr(6).c_str());
}

}  // namespace

std::string ShownPart(const GroupDef& g, std::string_view shown) {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  switch (g.part) {
    case GroupPart::kFirst:
      return UpperAscii(std::string(shown.substr(0, static_cast<std::size_t>(g.first))));
    case GroupPart::kMonth:
    case GroupPart::kQuarter:
    case GroupPart::kYear: {
      if (shown.size() != 10) return std::string(shown);  // a blank date
      const int month = std::atoi(std::string(shown.substr(0, 2)).c_str());
      const std::string year(shown.substr(6));
      if (month < 1 || month > 12) return std::string(shown);
      if (g.part == GroupPart::kYear) return year;
      if (g.part == GroupPart::kQuarter) return "Q" + std::to_string((month + 2) / 3) + " " + year;
      return std::string(kMonths[month - 1]) + " " + year;
    }
    default:
      return std::string(shown);
  }
}

std::size_t KeySize(const Access& a) {
  if (ftype::IsNumber(a.type)) return 9;
  if (a.type == ftype::kDate) return 3;
  // A text shows at most its area of its stored bytes; the other shown
  // values (a phone number, a ZIP code) take up to 14 characters.
  if (ShownAsText(a.type)) {
    const int width = static_cast<int>(a.width);
    return static_cast<std::size_t>(std::max(1, a.area > 0 ? std::min(a.area, width) : width));
  }
  return static_cast<std::size_t>(std::max({a.area, static_cast<int>(a.width), 14}));
}

void AppendKey(const ReportSource::Impl& m, const KeyPart& p, std::span<const std::uint8_t> rec,
               std::string& out) {
  const Access& a = m.access[static_cast<std::size_t>(p.field)];
  const auto bytes = m.Bytes(a, rec);
  const std::size_t start = out.size();
  if (ftype::IsNumber(a.type)) {
    const auto v = bytes ? NumberOf(a.type, *bytes) : std::nullopt;
    if (!v || std::isnan(*v)) {
      out.append(9, '\0');
    } else {
      std::uint64_t bits = 0;
      const double d = *v == 0 ? 0.0 : *v;  // -0 sorts with 0
      std::memcpy(&bits, &d, sizeof bits);
      bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
      out += '\1';
      for (int i = 7; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
  } else if (a.type == ftype::kDate) {
    const int day = bytes ? StoredInt16(*bytes) : kBlankDay;
    if (day < kFirstDay || day > kLastDay) {
      out.append(3, '\0');
    } else {
      int u = day + 32768;
      if (p.part == GroupPart::kMonth || p.part == GroupPart::kQuarter ||
          p.part == GroupPart::kYear) {
        int month = 0, year = 0;
        MonthOf(day, month, year);
        u = p.part == GroupPart::kMonth     ? year * 12 + month - 1
            : p.part == GroupPart::kQuarter ? year * 4 + (month - 1) / 3
                                            : year;
      }
      out += '\1';
      out += static_cast<char>((u >> 8) & 0xFF);
      out += static_cast<char>(u & 0xFF);
    }
  } else if (ShownAsText(a.type)) {
    // The shown text in capitals, written straight into the key.
    const std::string_view part = bytes ? ShownTextPart(*bytes, a.area) : std::string_view();
    const std::size_t n = std::min(part.size(), p.size);
    const std::size_t at = out.size();
    out.append(part.data(), n);
    for (std::size_t i = at; i < out.size(); ++i) {
      const char c = ShownChar(out[i]);
      out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    if (p.ended)
      out += '\0';
    else
      out.append(p.size - n, ' ');  // a group by its first characters: their size
  } else {
    std::string s = bytes ? ShownValue(a.type, *bytes, a.area, a.decimals) : std::string();
    s = UpperAscii(s);
    s.resize(p.size, ' ');
    out += s;
  }
  if (p.descending)
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
}

std::size_t KeyPartsLength(const std::vector<KeyPart>& key, std::size_t parts,
                           std::string_view bytes) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts && i < key.size(); ++i) at = KeyPartEnd(key[i], bytes, at);
  return at;
}

std::size_t MostKeyBytes(const std::vector<KeyPart>& key) {
  std::size_t most = 0;
  for (const auto& p : key) most += p.size + (p.ended ? 1 : 0);
  return most;
}

std::vector<KeyPart> OrderOf(const std::vector<GroupDef>& groups, const std::vector<SortKey>& sort,
                             const ReportSource& src, const std::string& path) {
  const auto& m = src.impl();
  std::vector<KeyPart> parts;
  auto add = [&](int field, bool descending) {
    KeyPart p;
    p.field = field;
    p.descending = descending;
    p.size = KeySize(m.access[static_cast<std::size_t>(field)]);
    p.ended = ShownAsText(m.access[static_cast<std::size_t>(field)].type);
    parts.push_back(p);
  };
  std::vector<int> used;
  for (const auto& g : groups) {
    const int f = m.IndexOf(&Resolve(src, g.field, path, g.line));
    bool desc = false;
    for (const auto& k : sort)
      if (src.Find(k.field) == &m.fields[static_cast<std::size_t>(f)]) desc = k.descending;
    add(f, desc);
    parts.back().part = g.part;
    if (g.part == GroupPart::kFirst) {
      const Access& a = m.access[static_cast<std::size_t>(f)];
      if (!ftype::IsText(a.type) || ftype::IsNumber(a.type))
        Fail(path, g.line, "first= groups a text field; \"" + g.field + "\" is none");
      parts.back().size = static_cast<std::size_t>(g.first);
      parts.back().ended = false;
    } else if (g.part != GroupPart::kWhole) {
      if (m.access[static_cast<std::size_t>(f)].type != ftype::kDate)
        Fail(path, g.line, "by= groups a DATE field; \"" + g.field + "\" is none");
    }
    // A group by a part of its field leaves the field to a sort within it.
    if (g.part == GroupPart::kWhole) used.push_back(f);
  }
  for (const auto& k : sort) {
    const int f = m.IndexOf(&Resolve(src, k.field, path, k.line));
    if (std::find(used.begin(), used.end(), f) != used.end()) continue;
    add(f, k.descending);
    used.push_back(f);
  }
  return parts;
}

}  // namespace vwk::report
