// Labels: the selected records' label lines side by side, row after row,
// on one endless page.
#include <string>
#include <vector>

#include "VWK-DB/engine/value_codec.h"
#include "Vrpt/criteria.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/report_pages.h"
#include "Vrpt/report_run.h"
#include "Vrpt/selection.h"
#include "Vrpt/source_impl.h"
#include "Vrpt/text_template.h"

namespace vwk::report {

RunStats RunLabels(const LabelDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options) {
  CheckDefinition(def, source);
  auto& m = source.impl();
  const std::string today = TodayText(options);
  std::vector<std::string> warnings;
  const std::vector<Test> tests = BuildTests(RunCriteria(def.where, def.asks, options, def.path),
                                             source, def.path, today, &warnings);
  const std::vector<KeyPart> key = OrderOf({}, def.sort, source, def.path);
  std::vector<int> shown;
  std::vector<std::vector<std::pair<std::string, int>>> named(def.lines.size());
  for (std::size_t i = 0; i < def.lines.size(); ++i) {
    for (const auto& name : TemplateFields(def.lines[i].text)) {
      const int f = m.IndexOf(&Resolve(source, name, def.path, def.lines[i].line));
      int idx = -1;
      for (std::size_t j = 0; j < shown.size(); ++j)
        if (shown[j] == f) idx = static_cast<int>(j);
      if (idx < 0) {
        shown.push_back(f);
        idx = static_cast<int>(shown.size()) - 1;
      }
      named[i].emplace_back(name, idx);
    }
  }
  Selection sel = Select(source, tests, key, shown, {});

  const SheetLayout sheet = LayOutSheet(def);
  Layout layout;
  layout.width = sheet.starts.back() + sheet.width;
  sink.Begin(layout);
  const auto W = static_cast<std::size_t>(sheet.width);
  const auto H = static_cast<std::size_t>(sheet.height);
  // A sheet's rows follow each other without a gap.
  const int between = def.sheet.empty() ? def.linesBetween : 0;
  std::vector<std::vector<std::string>> row;  // the labels of one row, H lines each
  int page = 0, rowsOnPage = 0;
  auto startPage = [&]() {
    sink.PageStart(++page);
    rowsOnPage = 0;
    for (int i = 0; i < sheet.topLines; ++i) sink.Line("");
  };
  startPage();
  auto flush = [&]() {
    if (row.empty()) return;
    if (sheet.down > 0 && rowsOnPage == sheet.down) {
      sink.PageEnd(page);
      startPage();
    }
    if (rowsOnPage > 0)
      for (int i = 0; i < between; ++i) sink.Line("");
    ++rowsOnPage;
    for (std::size_t l = 0; l < H; ++l) {
      std::string line;
      for (std::size_t a = 0; a < row.size(); ++a) {
        line.resize(static_cast<std::size_t>(sheet.starts[a]), ' ');
        line += row[a][l];
      }
      sink.Line(CutRight(line));
    }
    row.clear();
  };
  std::vector<std::string_view> values;
  std::string room;
  for (const Kept& k : sel.rows) {
    sel.Values(k, values, room);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < def.lines.size(); ++i) {
      std::string t = Substitute(Codes(def.lines[i].text), [&](std::string_view n) {
        for (const auto& [name, idx] : named[i])
          if (Codes(name) == n) return std::string(values[static_cast<std::size_t>(idx)]);
        return std::string();
      });
      // Fields without a value leave no blanks at the ends of a line.
      t = TrimBlanks(t);
      if (def.closeUp && t.empty()) continue;
      t.resize(W, ' ');
      lines.push_back(std::move(t));
    }
    lines.resize(H, std::string(W, ' '));
    row.push_back(std::move(lines));
    if (static_cast<int>(row.size()) == sheet.across) flush();
  }
  flush();
  sink.PageEnd(page);
  sink.End();
  RunStats stats;
  stats.records = static_cast<long>(sel.rows.size());
  stats.recordsRead = sel.recordsRead;
  stats.index = sel.index;
  stats.pages = page;
  stats.warnings = std::move(warnings);
  return stats;
}

}  // namespace vwk::report
