// A run of a definition against a form: the records the selection finds, in
// the order of the sort, broken into groups with their totals, laid out as
// pages of text lines and, beside them, as structured rows for the CSV and
// HTML writers. The form is read as a reader: no file of it is written, and
// a shared lock is held on its data file while the records are read.
#pragma once

#include <string>
#include <vector>

#include "Vrpt/defaults.h"
#include "Vrpt/definition.h"
#include "Vrpt/definition_check.h"
#include "Vrpt/report_sink.h"
#include "Vrpt/source.h"

namespace vwk::report {

// Runs a report (CheckDefinition first). Throws ReportError.
RunStats RunReport(const ReportDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options = {});
// Runs labels: pages of lines only (no rows); pageLength 0 (endless).
RunStats RunLabels(const LabelDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options = {});

// What is wrong with the answers to a definition's questions: a question
// without an answer, or an answer to a question it does not ask; "" when
// none is.
std::string MissingAnswer(const Definition& def, const RunOptions& options);

// The whole document kept in memory, for the screen's preview.
struct Document {
  Layout layout;
  std::vector<std::vector<std::string>> pages;  // lines of each page
  std::vector<Row> rows;
  RunStats stats;
};
Document RunToDocument(const Definition& def, ReportSource& source, const RunOptions& options = {});

}  // namespace vwk::report
