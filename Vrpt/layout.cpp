#include "Vrpt/layout.h"

#include <algorithm>

#include "VWK-DB/engine/number_format.h"
#include "Vrpt/defaults.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/source_impl.h"
#include "Vrpt/text_template.h"

namespace vwk::report {

RunFields FieldsOf(const ReportDef& def, const ReportSource& source) {
  const auto& m = source.impl();
  RunFields r;
  for (const auto& c : def.columns) {
    if (!c.expression.empty()) {
      r.computed.push_back(MakeComputed(c, source, def.path));
      r.made.push_back(r.computed.back().field);
      r.column.push_back(&r.made.back());
      r.shown.push_back(-static_cast<int>(r.computed.size()));
      continue;
    }
    const SourceField& f = Resolve(source, c.field, def.path, c.line);
    r.shown.push_back(m.IndexOf(&f));
    if (c.kind == ColumnKind::kValue) {
      r.column.push_back(&f);
      continue;
    }
    // A percent: "100.0%"; a running total: the field's format, wider.
    SourceField shown = f;
    const bool percent = c.kind == ColumnKind::kPercentGroup || c.kind == ColumnKind::kPercentTotal;
    shown.width = percent ? 7 : f.width + 4;
    if (c.decimals >= 0) {
      if (!percent && shown.type == ftype::kInteger) shown.type = ftype::kDouble;
      shown.decimals = c.decimals;
    } else if (percent) {
      shown.decimals = 1;
    }
    r.made.push_back(shown);
    r.column.push_back(&r.made.back());
  }
  auto shownIndex = [&](int field) {
    for (std::size_t i = 0; i < r.shown.size(); ++i)
      if (r.shown[i] == field) return static_cast<int>(i);
    r.shown.push_back(field);
    return static_cast<int>(r.shown.size()) - 1;
  };
  r.groupNamed.resize(def.groups.size());
  for (std::size_t g = 0; g < def.groups.size(); ++g) {
    const GroupDef& gd = def.groups[g];
    r.groupValue.push_back(shownIndex(m.IndexOf(&Resolve(source, gd.field, def.path, gd.line))));
    for (const auto& t : {gd.header, gd.footer})
      for (const auto& name : TemplateFields(t))
        r.groupNamed[g].emplace_back(
            name, shownIndex(m.IndexOf(&Resolve(source, name, def.path, gd.line))));
  }
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const unsigned st = def.columns[i].stats;
    r.statsWanted |= st;
    r.statColumn.push_back(st ? static_cast<int>(r.numbers.size()) : -1);
    if (st) r.numbers.push_back(r.shown[i]);
    const bool derived = def.columns[i].kind != ColumnKind::kValue;
    r.valueNumber.push_back(derived ? static_cast<int>(r.numbers.size()) : -1);
    if (derived) r.numbers.push_back(r.shown[i]);
  }
  return r;
}

Layout LayOut(const ReportDef& def, const ReportSource& source, const RunFields& f) {
  Layout layout;
  int x = def.leftMargin;
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    ColumnLayout cl;
    cl.heading = Codes(c.heading.empty() ? DefaultHeading(*f.column[i]) : c.heading);
    cl.numeric = f.column[i]->numeric;
    cl.width =
        c.width ? c.width : std::max(f.column[i]->width, static_cast<int>(cl.heading.size()));
    cl.start = x;
    x += cl.width + 1;
    layout.columns.push_back(cl);
  }
  layout.width = std::max(x - 1, def.leftMargin);
  for (const auto& g : def.groups) {
    const SourceField& field = Resolve(source, g.field, def.path, g.line);
    layout.groupNames.push_back(Codes(DefaultHeading(field)));
    int shownIn = -1;
    for (std::size_t i = 0; i < f.column.size() && shownIn < 0; ++i)
      if (f.column[i] == &field) shownIn = static_cast<int>(i);
    layout.groupColumn.push_back(shownIn);
    layout.groupEject.push_back(g.ejectAfter);
  }
  layout.title = def.titles.empty() ? std::string() : Codes(def.titles.front());
  for (const auto& t : def.titles) layout.titles.push_back(Codes(t));
  layout.ejectBefore = def.ejectBefore;
  layout.ejectAfter = def.ejectAfter;
  return layout;
}

std::vector<std::string> TopLines(const ReportDef& def, const Layout& layout) {
  const std::string margin(static_cast<std::size_t>(def.leftMargin), ' ');
  std::vector<std::string> top;
  for (const auto& t : def.titles) {
    const std::string s = Codes(t);
    const int room = def.pageWidth - def.leftMargin;
    const int pad = std::max(0, (room - static_cast<int>(s.size())) / 2);
    top.push_back(margin + std::string(static_cast<std::size_t>(pad), ' ') + s);
  }
  if (!def.titles.empty()) top.emplace_back();
  if (def.columnHeadings) {
    std::string h, u;
    for (const auto& c : layout.columns) {
      Place(h, static_cast<std::size_t>(c.start), Fit(c.heading, c.width, c.numeric, false));
      Place(u, static_cast<std::size_t>(c.start),
            std::string(static_cast<std::size_t>(c.width), '-'));
    }
    top.push_back(h);
    top.push_back(u);
  }
  return top;
}

void Place(std::string& line, std::size_t at, std::string_view text) {
  if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
}

std::string Fit(std::string_view text, int width, bool right, bool number) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return number ? std::string(w, '*') : std::string(text.substr(0, w));
  if (right) return std::string(w - text.size(), ' ') + std::string(text);
  return std::string(text) + std::string(w - text.size(), ' ');
}

void PlaceFit(std::string& line, std::size_t at, std::string_view text, int width, bool right,
              bool number) {
  const auto w = static_cast<std::size_t>(width);
  if (line.size() < at + w) line.resize(at + w, ' ');
  char* cell = line.data() + at;
  std::fill(cell, cell + w, ' ');
  if (text.size() > w) {
    if (number)
      std::fill(cell, cell + w, '*');
    else
      std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(w), cell);
  } else {
    std::copy(text.begin(), text.end(), right ? cell + (w - text.size()) : cell);
  }
}

}  // namespace vwk::report
