#include "Vrpt/defaults.h"

#include <algorithm>
#include <string_view>

#include "VWK-DB/engine/number_format.h"

namespace vwk::report {

std::string DefaultHeading(const SourceField& f) {
  std::string h = f.label;
  for (char& c : h)
    if (c == '_') c = ' ';
  // A label that ends in the hint of what is typed (a toggle's letters,
  // "Customer (Y/N)"; a range, "Rating 0-10") is headed by the name before
  // it: two or more closing words of one letter or of digits alone.
  const auto hint = [](std::string_view w) {
    return w.size() == 1 || (!w.empty() && w.find_first_not_of("0123456789") == std::string::npos);
  };
  std::size_t end = h.size(), words = 0;
  for (;;) {
    const std::size_t blank = h.rfind(' ', end == 0 ? 0 : end - 1);
    if (blank == std::string::npos || blank == 0) break;
    if (!hint(std::string_view(h).substr(blank + 1, end - blank - 1))) break;
    end = blank;
    ++words;
  }
  if (words >= 2) h.resize(end);
  return h;
}

int NaturalWidth(const ReportDef& def, const ReportSource& source) {
  int x = def.leftMargin;
  for (const auto& c : def.columns) {
    const SourceField* f = source.Find(c.field);
    const int heading = static_cast<int>(
        (c.heading.empty() ? (f ? DefaultHeading(*f) : c.field) : c.heading).size());
    x += (c.width ? c.width : std::max(f ? f->width : 0, heading)) + 1;
  }
  return std::max(x - 1, 0);
}

ReportDef DefaultReport(const ReportSource& source) {
  ReportDef d;
  d.form = source.form();
  d.titles.push_back(source.form());
  int used = 0;
  for (const auto& f : source.fields()) {
    if (f.linked) continue;
    const int w = std::max(f.width, static_cast<int>(DefaultHeading(f).size()));
    const int need = used == 0 ? w : used + 1 + w;
    if (need > 132) continue;
    used = need;
    ColumnDef c;
    c.field = f.name;
    if (f.type == ftype::kMoney) c.stats = kStatSum;
    d.columns.push_back(c);
  }
  d.pageWidth = std::clamp(used, 80, 132);
  return d;
}

LabelDef DefaultLabels(const ReportSource& source) {
  LabelDef d;
  d.form = source.form();
  for (const auto& f : source.fields()) {
    if (f.linked || f.numeric || d.lines.size() >= 4) continue;
    d.lines.push_back({"{" + f.name + "}", 0});
  }
  if (d.lines.empty() && !source.fields().empty())
    d.lines.push_back({"{" + source.fields().front().name + "}", 0});
  return d;
}

}  // namespace vwk::report
