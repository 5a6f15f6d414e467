// The body of a report as the sorted records come: group headers, record
// lines, group footers with their totals, and the grand total, on pages and
// as rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/group_footer.h"
#include "Vrpt/layout.h"
#include "Vrpt/report_pages.h"
#include "Vrpt/report_sink.h"
#include "Vrpt/selection.h"
#include "Vrpt/source_impl.h"
#include "Vrpt/totals.h"

namespace vwk::report {

class ReportBody {
 public:
  ReportBody(const ReportDef& def, const ReportSource::Impl& m, const RunFields& f,
             const Layout& layout, const std::vector<KeyPart>& key, ReportSink& sink, Pager& pager);

  // The i-th of the sorted records.
  void Record(const Selection& sel, std::size_t i);
  // Closes the open groups; the grand total.
  void Finish();

 private:
  // ---- the texts of groups ----
  std::string HeaderText(std::size_t g) const;
  std::string FooterText(std::size_t g) const;
  // A value a group's header or footer names: of the group's first record.
  std::string ValueOf(std::size_t g, std::string_view name) const;
  std::string Indent(std::size_t level) const;
  std::vector<std::string> KeysOf(std::size_t upto) const;
  // The headers a page starts with while groups go on over its break.
  std::vector<std::string> ContinuedLines() const;

  // ---- groups opening and closing as the records come ----
  // The outermost group whose key changes with a record (G_: none).
  std::size_t ChangedGroup(std::string_view keyBytes) const;
  void OpenGroups(std::size_t from, std::string_view keyBytes,
                  const std::vector<std::string_view>& values);
  void CloseGroups(std::size_t from);
  // The record's numbers into the totals of every level.
  void AddToTotals(const Selection& sel, const Kept& k);
  // The sums of the groups opening at row i, from `from` in, of the fields
  // of percent columns: what the lines' shares are of.
  void GroupWholes(const Selection& sel, std::size_t i, std::size_t from);
  // Whether numbers[n] is summed as MONEY (exactly, in cents).
  bool Money(std::size_t n) const;
  // What a percent or running column shows on a record's line.
  std::string DerivedCell(std::size_t column, double value);
  // A footer's shares on its first line (level 0: the grand total).
  std::vector<std::string> FooterShares(std::size_t level) const;
  void RecordLine(const Selection& sel, const Kept& k, const std::vector<std::string_view>& values);
  void Footer(std::size_t level, const std::string& label, long count,
              const std::vector<std::string>& keys);

  const ReportDef& def_;
  const ReportSource::Impl& m_;
  const RunFields& f_;
  const Layout& layout_;
  const std::vector<KeyPart>& key_;
  ReportSink& sink_;
  Pager& pager_;
  const bool rows_;
  const std::string margin_;
  const std::size_t G_;
  std::vector<Level> levels_;                          // 0: grand; 1..G: groups
  std::vector<std::string> openKey_;                   // key bytes of the open groups
  std::vector<std::string> openShown_;                 // shown value of each open group
  std::vector<std::vector<std::string>> groupValues_;  // all shown values of a group's first record
  bool anyOpen_ = false;
  std::size_t openGroups_ = 0;  // group levels open now
  bool lastBlank_ = false;
  std::vector<Level> wholes_;         // per level: the whole sums of the open groups
  std::vector<Accumulator> running_;  // per number: running totals
  std::vector<std::string> above_;    // per column: what the line above shows
  bool percents_ = false, runnings_ = false, suppress_ = false;
  std::vector<bool> money_;               // per number: summed as MONEY
  std::vector<std::string_view> values_;  // the record's value texts, room kept
  std::string room_;                      // the texts of values kept as stored bytes
  std::string line_;                      // a record's line, room kept
};

}  // namespace vwk::report
