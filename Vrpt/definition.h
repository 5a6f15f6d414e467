// Report and label definitions: the text files beside an application that
// say what a report lists and how (NAME.RPD for a report, NAME.LBD for
// labels; the format is described in docs/reports.md), read into the structs
// below and written back from them. Reading checks the syntax and the limits;
// the field names are checked against the form when a run opens it
// (report_run.h), each error naming the file and line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Vrpt/report_error.h"

namespace vwk::report {

// The summaries of a numeric column in group footers and the grand totals.
enum Stat : unsigned {
  kStatSum = 1,
  kStatAverage = 2,
  kStatMinimum = 4,
  kStatMaximum = 8,
  kStatCount = 16,  // values that are not blank
};

// A field reference: "State" (a field of the form) or "Contact.First_name"
// (a field of the linked form, reached through the CHOICE or LINKREF field
// Contact). Names are matched without regard to case; blanks and
// punctuation in a field's label count as "_" ("Credit_limit").
// What a column shows of its field besides the value itself.
enum class ColumnKind {
  kValue,         // the field's value (or a computed column's)
  kPercentGroup,  // the value as a percent of its group's sum (the grand sum without groups)
  kPercentTotal,  // the value as a percent of the grand sum
  kRunning,       // the sum of the values from the top of the report to this line
  kRunningGroup,  // the same, starting again with each innermost group
};

struct ColumnDef {
  ColumnDef() = default;
  ColumnDef(std::string f, std::string h, int w, unsigned s, int l)
      : field(std::move(f)), heading(std::move(h)), width(w), stats(s), line(l) {}
  std::string field;    // a field; for a computed column its name
  std::string heading;  // empty: the field's label
  int width = 0;        // 0: the field's display width (at least the heading's)
  unsigned stats = 0;   // Stat bits; kStatSum is "total yes"
  int line = 0;         // in the definition file, for messages
  ColumnKind kind = ColumnKind::kValue;
  // A computed column: arithmetic over number fields ("Minutes * 1.5",
  // "(Amount - Paid) / 2") or texts joined ("First_name & ' ' & Name").
  std::string expression;
  int decimals = -1;      // places of a computed number or a percent; -1: the fields'
  bool suppress = false;  // a value the line above shows is left blank
};

struct SortKey {
  std::string field;
  bool descending = false;
  int line = 0;
};

// What part of its field's value a group is by.
enum class GroupPart { kWhole, kMonth, kQuarter, kYear, kFirst };

// A group level: a new group starts where the field's shown value (or the
// part of it the group is by) changes; the records are sorted by the group
// fields first.
struct GroupDef {
  GroupDef() = default;
  GroupDef(std::string f, std::string h, std::string foot, bool eject, int l)
      : field(std::move(f)),
        header(std::move(h)),
        footer(std::move(foot)),
        ejectAfter(eject),
        line(l) {}
  std::string field;
  std::string header;       // text; "{Field}" is replaced by a value; empty: "<label>: <value>"
  std::string footer;       // the footer's first words; empty: "Total <value>"
  bool ejectAfter = false;  // a new page after each group's footer
  int line = 0;
  GroupPart part = GroupPart::kWhole;
  int first = 0;  // kFirst: the number of leading characters of a text
};

// A selection criterion as typed into a field in query by form: the start
// of a text ("SM", "*ITH*"), or a range ">8  <20", "5", ">01-01-1990".
struct CriterionDef {
  std::string field;
  std::string text;
  int line = 0;
  bool commandLine = false;  // given as --where FIELD=CRITERION
};

// A criterion asked for when the report runs ("State?"): in the screens a
// question, in batch `--param FIELD=VALUE`. An empty answer selects all.
struct AskDef {
  std::string field;
  std::string prompt;
  int line = 0;
};

// The sheet of paper a PDF is drawn on.
struct PaperDef {
  std::string size;    // "letter" or "a4"; "": letter
  std::string margin;  // "0.5in", "12mm", "36pt" (as written); "": half an inch
  int line = 0;
};

// A margin as written ("0.5in", "12mm", "36pt", "0.5" inches) in points;
// false when it is none of these or outside 0 to 3 inches.
bool MarginPoints(std::string_view text, double& points);

struct ReportDef {
  std::string path;                 // the file it was read from; "" for one made in memory
  std::string form;                 // upper case
  std::vector<std::string> titles;  // centred over the page, on every page
  int pageLength = 66;              // lines per page; 0: one endless page (no page breaks)
  int pageWidth = 80;               // columns, for centring and the page heading
  int leftMargin = 0;
  bool pageHeading = true;  // date on the left, "Page N" on the right
  bool columnHeadings = true;
  bool doubleSpaced = false;
  bool summaryOnly = false;  // group headers, footers and totals, no record lines
  bool ejectBefore = false;  // a form feed before the first page
  bool ejectAfter = false;   // a form feed after the last page
  bool grandTotals = true;
  bool countRecords = true;  // "Count" in group footers and the grand totals
  std::vector<ColumnDef> columns;
  std::vector<SortKey> sort;            // up to kMaxSort
  std::vector<GroupDef> groups;         // up to kMaxGroups, outer first
  std::vector<CriterionDef> where;      // all must hold
  int topMargin = 0, bottomMargin = 0;  // blank lines at the top and bottom of each page
  // Lines at the foot of every page: text with {page}, {pages} and {date}.
  std::vector<std::string> footers;
  std::vector<AskDef> asks;
  PaperDef paper;
};

inline constexpr int kMaxSort = 3;
inline constexpr int kMaxGroups = 2;
inline constexpr int kMaxAsks = 10;  // questions of one definition
inline constexpr int kMaxPageWidth = 255;

// One line of a label: literal text with fields in braces,
// "{First_name} {Name}"; "{{" and "}}" stand for braces.
struct LabelLine {
  std::string text;
  int line = 0;
};

struct LabelDef {
  std::string path;
  std::string form;
  int width = 35;  // columns of one label
  int height = 5;  // lines of one label (at least the number of lines)
  int across = 1;  // labels side by side
  int spacesBetween = 2;
  int linesBetween = 1;
  int leftMargin = 0;
  bool closeUp = true;  // blank lines closed up (moved to the bottom)
  int down = 0;         // rows of labels on a page; 0: no page breaks
  int topLines = 0;     // blank lines at the top of each page
  // A named sheet ("3x10") laid out at `cpi` characters and 6 lines per
  // inch: it gives the labels' size, places and the rows on a page.
  std::string sheet;
  int cpi = 10;
  std::vector<LabelLine> lines;
  std::vector<SortKey> sort;
  std::vector<CriterionDef> where;
  std::vector<AskDef> asks;
  PaperDef paper;
};

// The common address-label sheets, each on a letter sheet: labels across
// and down, a label's width and height, the left and top margins and the
// distance from one label's left edge to the next, in inches.
struct LabelSheet {
  std::string_view name;
  int across, down;
  double width, height, left, top, pitch;
};
// The sheet of a name ("3x10", any case); nullptr for none.
const LabelSheet* FindLabelSheet(std::string_view name);
// A label definition with its sheet's layout applied: width, height,
// across, down, margins and where each label of a row starts (columns).
struct SheetLayout {
  int width = 0, height = 0, across = 0, down = 0, topLines = 0;
  std::vector<int> starts;  // column of each label of a row
  int pageLength = 0;       // lines of a sheet (11 inches at 6 lines per inch)
};
SheetLayout LayOutSheet(const LabelDef& def);

using Definition = std::variant<ReportDef, LabelDef>;

// Reads a definition text; `path` names it in messages. Throws
// ReportError "PATH:line: message" for the first fault.
Definition ParseDefinition(std::string_view text, const std::string& path);

// The text of a definition, which ParseDefinition reads back into the same
// structs (line numbers aside).
std::string WriteDefinition(const Definition& def);

// File extensions: ".RPD" and ".LBD".
inline constexpr std::string_view kReportExtension = ".RPD";
inline constexpr std::string_view kLabelExtension = ".LBD";

// The definitions beside an application: one entry per file, read or not.
struct DefinitionFile {
  std::string name;  // base name, upper case ("BYSTATE")
  std::string path;
  bool labels = false;
  std::string form;   // from its "report FORM" / "labels FORM" line; "" when unreadable
  std::string error;  // the parse error, when it cannot be read
};
std::vector<DefinitionFile> ListDefinitions(const std::string& appPath);

// Reads NAME.RPD or NAME.LBD beside the application (either; upper or lower
// case). Throws ReportError.
Definition LoadDefinition(const std::string& appPath, const std::string& name);

// Writes a definition to its file: a temporary name first, then renamed.
// Throws ReportError naming the file.
void SaveDefinition(const Definition& def, const std::string& path);

}  // namespace vwk::report
