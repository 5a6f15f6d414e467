// The footer of a group and the grand total: a first line with its text,
// the record count and the sums, then one line each for the averages,
// minimums, maximums and value counts the columns ask for; and the rows of
// the same for the CSV and HTML writers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/layout.h"
#include "Vrpt/report_sink.h"
#include "Vrpt/totals.h"

namespace vwk::report {

struct FooterPlan {
  const ReportDef& def;
  const RunFields& fields;
  const Layout& layout;
  ReportSink* rows;  // where the rows go; nullptr when no rows are wanted
  // Per column, what a column without stats shows on the first line (the
  // shares of percent columns); nullptr or "" for nothing.
  const std::vector<std::string>* shares = nullptr;
};

// The lines of the footer of a level (0: the grand total) starting at
// `lead`, with `label` and `count` first; its rows go to plan.rows.
std::vector<std::string> FooterLines(const FooterPlan& plan, std::size_t level,
                                     const std::string& lead, const std::string& label, long count,
                                     const std::vector<std::string>& keys, const Level& totals);

}  // namespace vwk::report
