// Report and label definitions: the text files beside an application that
// say what a report lists and how (NAME.RPD for a report, NAME.LBD for
// labels; the format is described in docs/reports.md), read into the structs
// below and written back from them. Reading checks the syntax and the limits;
// the field names are checked against the form when a run opens it
// (report_run.h), each error naming the file and line.
#pragma once

#include <string>
#include <string_view>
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
struct ColumnDef {
  std::string field;
  std::string heading;  // empty: the field's label
  int width = 0;        // 0: the field's display width (at least the heading's)
  unsigned stats = 0;   // Stat bits; kStatSum is "total yes"
  int line = 0;         // in the definition file, for messages
};

struct SortKey {
  std::string field;
  bool descending = false;
  int line = 0;
};

// A group level: a new group starts where the field's shown value changes
// (the records are sorted by the group fields first).
struct GroupDef {
  std::string field;
  std::string header;       // text; "{Field}" is replaced by a value; empty: "<label>: <value>"
  std::string footer;       // the footer's first words; empty: "Total <value>"
  bool ejectAfter = false;  // a new page after each group's footer
  int line = 0;
};

// A selection criterion as typed into a field in query by form: the start
// of a text ("SM", "*ITH*"), or a range ">8  <20", "5", ">01-01-1990".
struct CriterionDef {
  std::string field;
  std::string text;
  int line = 0;
};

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
  std::vector<SortKey> sort;        // up to kMaxSort
  std::vector<GroupDef> groups;     // up to kMaxGroups, outer first
  std::vector<CriterionDef> where;  // all must hold
};

inline constexpr int kMaxSort = 3;
inline constexpr int kMaxGroups = 2;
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
  std::vector<LabelLine> lines;
  std::vector<SortKey> sort;
  std::vector<CriterionDef> where;
};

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
