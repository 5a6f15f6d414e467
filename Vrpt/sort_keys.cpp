#include "Vrpt/sort_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "Vrpt/field_lookup.h"
#include "services/dates.h"

namespace vwk::report {

std::size_t KeySize(const Access& a) {
  if (ftype::IsNumber(a.type)) return 9;
  if (a.type == ftype::kDate) return 3;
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
      const int u = day + 32768;
      out += '\1';
      out += static_cast<char>((u >> 8) & 0xFF);
      out += static_cast<char>(u & 0xFF);
    }
  } else {
    std::string s = bytes ? ShownValue(a.type, *bytes, a.area, a.decimals) : std::string();
    s = UpperAscii(s);
    s.resize(p.size, ' ');
    out += s;
  }
  if (p.descending)
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
}

std::vector<KeyPart> OrderOf(const std::vector<GroupDef>& groups, const std::vector<SortKey>& sort,
                             const ReportSource& src, const std::string& path) {
  const auto& m = src.impl();
  std::vector<KeyPart> parts;
  std::size_t at = 0;
  auto add = [&](int field, bool descending) {
    KeyPart p;
    p.field = field;
    p.descending = descending;
    p.offset = at;
    p.size = KeySize(m.access[static_cast<std::size_t>(field)]);
    at += p.size;
    parts.push_back(p);
  };
  std::vector<int> used;
  for (const auto& g : groups) {
    const int f = m.IndexOf(&Resolve(src, g.field, path, g.line));
    bool desc = false;
    for (const auto& k : sort)
      if (src.Find(k.field) == &m.fields[static_cast<std::size_t>(f)]) desc = k.descending;
    add(f, desc);
    used.push_back(f);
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
