#include "Vrpt/report_run.h"

#include <variant>

#include "Vrpt/criteria.h"
#include "Vrpt/definition_words.h"
#include "Vrpt/layout.h"
#include "Vrpt/report_body.h"
#include "Vrpt/report_pages.h"
#include "Vrpt/selection.h"
#include "Vrpt/sort_keys.h"
#include "Vrpt/source_impl.h"

namespace vwk::report {

RunStats RunReport(const ReportDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options) {
  CheckDefinition(def, source);
  const auto& m = source.impl();
  const std::string today = TodayText(options);
  std::vector<std::string> warnings;
  const std::vector<Test> tests = BuildTests(RunCriteria(def.where, def.asks, options, def.path),
                                             source, def.path, today, &warnings);
  const std::vector<KeyPart> key = OrderOf(def.groups, def.sort, source, def.path);
  const RunFields f = FieldsOf(def, source);
  const Selection sel = Select(source, tests, key, f.shown, f.numbers, f.computed);
  const Layout layout = LayOut(def, source, f);

  sink.Begin(layout);
  Pager pager(def, sink, today, TopLines(def, layout));
  ReportBody body(def, m, f, layout, key, sink, pager);
  for (std::size_t i = 0; i < sel.rows.size(); ++i) {
    sel.Prefetch(i + 8);
    body.Record(sel, i);
  }
  body.Finish();
  pager.Finish();
  sink.End();

  RunStats stats;
  stats.records = static_cast<long>(sel.rows.size());
  stats.recordsRead = sel.recordsRead;
  stats.index = sel.index;
  stats.pages = pager.pages();
  stats.warnings = std::move(warnings);
  return stats;
}

namespace {

// Collects what a run sends into a Document. Line writes to the last page, so PageStart must have
// come before it, as both kinds of run see to.
class DocumentSink : public ReportSink {
 public:
  explicit DocumentSink(Document& d) : d_(d) {}
  void Begin(const Layout& layout) override { d_.layout = layout; }
  void PageStart(int) override { d_.pages.emplace_back(); }
  void Line(std::string_view text) override { d_.pages.back().emplace_back(text); }
  void Emit(const Row& row) override { d_.rows.push_back(row); }

 private:
  Document& d_;
};

}  // namespace

Document RunToDocument(const Definition& def, ReportSource& source, const RunOptions& options) {
  Document d;
  DocumentSink sink(d);
  // A definition that is not a report must be labels; std::get throws for anything else.
  if (const auto* r = std::get_if<ReportDef>(&def))
    d.stats = RunReport(*r, source, sink, options);
  else
    d.stats = RunLabels(std::get<LabelDef>(def), source, sink, options);
  return d;
}

std::string MissingAnswer(const Definition& def, const RunOptions& options) {
  const auto& asks =
      std::visit([](const auto& d) -> const std::vector<AskDef>& { return d.asks; }, def);
  const std::string& path =
      std::visit([](const auto& d) -> const std::string& { return d.path; }, def);
  for (const auto& [name, value] : options.params) {
    bool asked = false;
    for (const auto& a : asks)
      if (Lower(a.field) == Lower(name)) asked = true;
    if (!asked) return "--param " + name + ": the definition asks nothing for \"" + name + "\"";
  }
  try {
    RunCriteria({}, asks, options, path);
  } catch (const ReportError& e) {
    return e.message;
  }
  return {};
}

}  // namespace vwk::report
