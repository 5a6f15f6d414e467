// What a run hands its writers: the column layout, the text pages line by
// line and, beside them, structured rows for the CSV and HTML writers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vwk::report {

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
  std::vector<std::string> groupNames;  // the group fields' labels, outer first
  std::vector<int> groupColumn;         // per group: the column that shows its field, or -1
  std::vector<bool> groupEject;         // per group: a new page after each of its footers
  std::vector<std::string> titles;      // every title line
  int width = 0;                        // of the widest text line, margin included
  std::string title;                    // the first title line, for the HTML page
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
  // The answers to a definition's questions (ask FIELD "..."): field, criterion.
  std::vector<std::pair<std::string, std::string>> params;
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

}  // namespace vwk::report
