// Where a report's columns go on its lines, and the lines at the top of
// every page: the fields a run reads for them resolved once.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Vrpt/computed.h"
#include "Vrpt/definition.h"
#include "Vrpt/report_sink.h"
#include "Vrpt/source.h"

namespace vwk::report {

// The fields a report run reads, resolved once.
struct RunFields {
  // The fields whose shown texts are kept: the columns', then the groups'
  // (with the fields their header and footer texts name).
  std::vector<int> shown;
  std::vector<const SourceField*> column;  // the field of each column
  std::vector<int> groupValue;             // per group: its value, an index into shown
  // Per group: the fields its header and footer name, with their indexes into shown.
  std::vector<std::vector<std::pair<std::string, int>>> groupNamed;
  // The fields of the columns with stats and of percent and running
  // columns; a computed column's k as -(k + 1) (here and in shown).
  std::vector<int> numbers;
  std::vector<int> statColumn;   // per column: an index into numbers, or -1
  std::vector<int> valueNumber;  // per percent or running column: its index into numbers, or -1
  unsigned statsWanted = 0;
  std::vector<ComputedColumn> computed;
  // What computed, percent and running columns are to the layout (stable:
  // column points into it).
  std::deque<SourceField> made;
};

RunFields FieldsOf(const ReportDef& def, const ReportSource& source);

// Where the columns go: side by side from the margin, a blank between.
Layout LayOut(const ReportDef& def, const ReportSource& source, const RunFields& f);

// The lines every page starts with below its heading: the titles, centred,
// then the column headings and their underlines.
std::vector<std::string> TopLines(const ReportDef& def, const Layout& layout);

// Puts text into a line at a column, the line widened with blanks.
void Place(std::string& line, std::size_t at, std::string_view text);

// A value in a column of `width`: padded to the width (right-aligned or
// left), cut when longer or, for a number, "*" filling the column.
std::string Fit(std::string_view text, int width, bool right, bool number);
// Place(line, at, Fit(text, ...)) without the copy between.
void PlaceFit(std::string& line, std::size_t at, std::string_view text, int width, bool right,
              bool number);

}  // namespace vwk::report
