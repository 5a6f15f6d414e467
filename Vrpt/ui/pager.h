// The preview pager: the lines of a document on rows 2-24 under a title
// row, moved with the arrows, PgUp/PgDn, Home/End and, for lines wider than
// the screen, Left/Right; the mouse wheel scrolls; F finds a text (N the
// next match). The output keys
// end it and say which output was asked for; the caller writes it and may
// come back with the same state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/pc.h"
#include "toolkit/colour_set.h"

namespace vwk::report {

enum class PagerAction { kBack, kTextFile, kPrinter, kCsv, kHtml, kPdf };

// Where the pager was; kept by the caller between showings.
struct PagerState {
  int top = 0;                           // first line shown (0-based)
  int left = 0;                          // first column shown (0-based)
  std::string find;                      // the text last looked for
  int matchLine = -1, matchColumn = -1;  // the match shown, -1 = none
  std::string message;  // shown on row 25 in place of the legend until the next key
  bool tables = true;   // CSV and HTML are offered (a report's rows; labels have none)
};

inline constexpr int kPagerRows = 23;     // rows 2..24
inline constexpr int kSidewaysStep = 20;  // columns per Left/Right
inline constexpr int kWheelLines = 3;     // lines per notch of the mouse wheel

// A line that marks where a page ends in the preview (not part of the text).
std::string PageBreakLine(int nextPage);

// Shows lines (code page 437) until Esc or an output key. title is shown on
// row 1.
PagerAction RunPager(Pc& pc, const ColourSet& colours, std::string_view title,
                     const std::vector<std::string>& lines, PagerState& state);

// The first line at or after `line` (0-based; the match at or after column
// `column` of that line) holding `text` without regard to case; false when
// none. Found: line and column of the match.
bool FindText(const std::vector<std::string>& lines, std::string_view text, int& line, int& column);

}  // namespace vwk::report
