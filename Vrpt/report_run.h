// A run of a definition against a form: the records the selection finds, in
// the order of the sort, broken into groups with their totals, laid out as
// pages of text lines and, beside them, as structured rows for the CSV and
// HTML writers. The form is read as a reader: no file of it is written, and
// a shared lock is held on its data file while the records are read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Vrpt/definition.h"

namespace vwk::report {

// A field a report can show: one of the form's own, or one of a linked
// form's reached through a CHOICE or LINKREF field ("Contact.First_name").
struct SourceField {
  std::string name;      // as a definition names it: "State", "Contact.First_name"
  std::string label;     // the heading it gets by default: "State", "First name"
  int type = 0;          // effective field type code (VWK-DB/engine/number_format.h ftype)
  int width = 0;         // display columns (the field's area on the form)
  int decimals = 0;      // number fields
  bool numeric = false;  // INTEGER, SINGLE, DOUBLE, MONEY: can be summed
  bool indexed = false;  // the form has a usable index on it
  bool linked = false;   // reached through a link
};

// The form a report reads. Opening reads the form's definition and those of
// the forms its links point to; records are read by each run.
class ReportSource {
 public:
  // APP is the application's .VSL path; FORM a form of it. Throws ReportError.
  ReportSource(const std::string& appPath, const std::string& form);
  ~ReportSource();
  ReportSource(const ReportSource&) = delete;
  ReportSource& operator=(const ReportSource&) = delete;

  const std::string& appPath() const;
  const std::string& form() const;
  // The form's own fields in form order, then the linked forms' fields.
  const std::vector<SourceField>& fields() const;
  // The field a definition names; nullptr when there is none.
  const SourceField* Find(std::string_view name) const;

  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// A new report on the form: every own field, in form order, while the
// columns fit 132 columns (a field wider than what is left is skipped);
// sums on the MONEY fields.
ReportDef DefaultReport(const ReportSource& source);
// The heading a column of the field gets by default: its label, "_" as blanks.
std::string DefaultHeading(const SourceField& field);
// The width of a report's lines: margin, columns and the blanks between.
int NaturalWidth(const ReportDef& def, const ReportSource& source);

// A new label definition: the first four text fields, one per line.
LabelDef DefaultLabels(const ReportSource& source);

// Checks a definition's names against the form: every field named exists
// (a link's field through a CHOICE or LINKREF field), sums are on numeric
// fields, criteria can be read. Throws ReportError "FILE:line: message".
void CheckDefinition(const ReportDef& def, const ReportSource& source);
void CheckDefinition(const LabelDef& def, const ReportSource& source);

// ---- the laid-out document ----

enum class RowKind { kRecord, kGroupHeader, kGroupFooter, kGrandTotal };

// One row for the CSV and HTML writers. Cells are the columns' shown values
// (code page 437), numbers formatted as the form shows them.
struct Row {
  RowKind kind = RowKind::kRecord;
  int level = 0;   // group level (1 outer, 2 inner) of a header or footer; 0 otherwise
  int record = 0;  // the record number of a record row
  std::vector<std::string> keys;  // the shown values of the group fields, outer first
  std::string label;              // header/footer/total text ("Total OH", "Grand total")
  long count = 0;                 // records in the group (footer, grand total)
  // A footer or the grand total has one line per Stat that any column asks
  // for; `stat` says which this row is (kStatSum, ...).
  unsigned stat = 0;
  std::vector<std::string> cells;  // one per column; "" where nothing is shown
};

// Column layout shared by the writers.
struct ColumnLayout {
  std::string heading;
  int width = 0;
  int start = 0;         // column of its first character in a text line (margin included)
  bool numeric = false;  // right-aligned
};

struct Layout {
  std::vector<ColumnLayout> columns;
  std::vector<std::string> groupNames;           // the group fields' labels, outer first
  int width = 0;                                 // of the widest text line, margin included
  std::string title;                             // the first title line, for the HTML page
  bool ejectBefore = false, ejectAfter = false;  // form feeds before and after the report
};

// What a run produces, as it goes: text pages and rows. A writer takes what
// its format needs. Text is code page 437.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Begin(const Layout& layout) {}
  virtual void PageStart(int page) {}          // pages count from 1
  virtual void Line(std::string_view text) {}  // one line of the page, trailing blanks cut
  virtual void PageEnd(int page) {}
  virtual void Emit(const Row& row) {}
  // Whether Emit is wanted (a writer of text lines only says no: the run
  // then makes no rows).
  virtual bool WantsRows() const { return true; }
  virtual void End() {}
};

struct RunOptions {
  std::string today;  // "MM-DD-YYYY" for the page heading; empty: the clock's date
};

// What a run found.
struct RunStats {
  long records = 0;      // records listed
  long recordsRead = 0;  // records whose bytes were read
  int pages = 0;
  std::string index;  // the index that gave the order, or "" when sorted in memory
  // What the user should know of the definition: a pattern part the "*"
  // rule does not test, told with where it was given.
  std::vector<std::string> warnings;
};

// Runs a report (CheckDefinition first). Throws ReportError.
RunStats RunReport(const ReportDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options = {});
// Runs labels: pages of lines only (no rows); pageLength 0 (endless).
RunStats RunLabels(const LabelDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options = {});

// The whole document kept in memory, for the screen's preview.
struct Document {
  Layout layout;
  std::vector<std::vector<std::string>> pages;  // lines of each page
  std::vector<Row> rows;
  RunStats stats;
};
Document RunToDocument(const Definition& def, ReportSource& source, const RunOptions& options = {});

}  // namespace vwk::report
