/*
 * Picks which rows of a character grid a shorter terminal displays, and maps row numbers between
 * the two. ScreenView::update copies the active page, compares it with the page saved at the last
 * key and passes the result to ChooseView along with the previous choice. ChooseView first drops
 * rows that EmptyRows marks, then ChooseViewTop slides a window over those that remain. The row
 * lookups answer for the grid last given to update, and inputTaken makes that grid the one later
 * changes are measured from.
 */
#include "platform/screen_view.h"

#include <algorithm>
#include <cstring>

namespace vwk {

// A change in the last row outranks other changes, and the cursor outranks both. With 25 rows on
// 20 lines the top ranges from 0 to 5: a changed last row gives 5, but a cursor on row 2 pulls it
// back to 2.
int ChooseViewTop(const ViewFacts& f) {
  const int maxTop = std::max(0, f.gridRows - f.terminalRows);
  if (maxTop == 0) return 0;
  int top = std::clamp(f.previousTop, 0, maxTop);
  if (f.lastRowChanged)
    top = maxTop;
  else if (f.otherRowsChanged)
    top = 0;
  // The cursor's row is always in view.
  if (f.cursorShown && f.cursorRow >= 0 && f.cursorRow < f.gridRows) {
    if (f.cursorRow < top) top = f.cursorRow;
    // Scrolls just far enough: cursor row 22 with 20 lines and top 0 gives 22 - 20 + 1 = 3.
    if (f.cursorRow >= top + f.terminalRows) top = f.cursorRow - f.terminalRows + 1;
  }
  return std::clamp(top, 0, maxTop);
}

std::vector<bool> EmptyRows(const std::uint8_t* page, int gridRows) {
  std::vector<bool> empty(static_cast<std::size_t>(std::max(0, gridRows)), false);
  constexpr int kLast = CellGrid::kColumns - 1;
  for (int r = 1; r < gridRows; ++r) {
    const std::uint8_t* row = page + static_cast<std::size_t>(r) * CellGrid::kRowBytes;
    // The second cell is the sample, since the first may be a frame's side. The loop compares
    // attributes as well, so a coloured patch among blanks keeps the row.
    bool blank = row[2] == ' ' || row[2] == 0 || row[2] == 0xff;
    for (int c = 2; blank && c < kLast; ++c)
      blank = row[2 * c] == row[2] && row[2 * c + 1] == row[3];
    // A repeat of the row above counts even when it holds text. Row 0 has nothing above it and
    // stays false.
    empty[static_cast<std::size_t>(r)] =
        blank || std::memcmp(row, row - CellGrid::kRowBytes, CellGrid::kRowBytes) == 0;
  }
  return empty;
}

ViewChoice ChooseView(const ViewInput& in) {
  ViewChoice out;
  const int grid = std::max(0, in.gridRows);
  const int shown = std::clamp(in.terminalRows, 0, grid);
  const bool cursor = in.cursorShown && in.cursorRow >= 0 && in.cursorRow < grid;
  const int need = grid - shown;

  if (need > 0) {
    // Rows that may be left out: empty ones, never the first, the last or
    // the cursor's row.
    const std::vector<bool> empty =
        in.page ? EmptyRows(in.page, grid) : std::vector<bool>(static_cast<std::size_t>(grid));
    auto usable = [&](int r) {
      return r > 0 && r < grid - 1 && empty[static_cast<std::size_t>(r)] &&
             !(cursor && r == in.cursorRow);
    };
    // Order is priority: rows left out last time go in first, so cutting the list to need drops
    // newcomers before them.
    std::vector<int> order;
    for (int r : in.previous.leftOut)
      if (usable(r) && std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
    // With 25 rows, a cursor on row 5 (5 < 12) makes row 23 the first candidate; on row 15 it is
    // row 1.
    const bool fromBottom = !cursor || in.cursorRow < grid / 2;
    for (int i = 0; i < grid; ++i) {
      const int r = fromBottom ? grid - 1 - i : i;
      if (usable(r) && std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
    }
    if (static_cast<int>(order.size()) > need) order.resize(static_cast<std::size_t>(need));
    out.leftOut = order;
    std::sort(out.leftOut.begin(), out.leftOut.end());
  }

  std::vector<int> remaining;
  for (int r = 0; r < grid; ++r)
    if (!std::binary_search(out.leftOut.begin(), out.leftOut.end(), r)) remaining.push_back(r);

  // Too few empty rows: a window over the rows that remain.
  ViewFacts f;
  f.gridRows = static_cast<int>(remaining.size());
  f.terminalRows = shown;
  f.previousTop = in.previous.top;
  f.cursorShown = cursor;
  if (cursor) {
    // usable() refused the cursor's row, so the search finds it exactly. With rows 3 and 4 left
    // out, grid row 10 becomes index 8.
    f.cursorRow = static_cast<int>(
        std::lower_bound(remaining.begin(), remaining.end(), in.cursorRow) - remaining.begin());
  }
  f.lastRowChanged = in.lastRowChanged;
  f.otherRowsChanged = in.otherRowsChanged;
  out.top = ChooseViewTop(f);
  const auto first = remaining.begin() + out.top;
  out.rows.assign(first, first + std::min<std::ptrdiff_t>(shown, remaining.end() - first));
  return out;
}

int MinimumTerminalRows(int gridRows) {
  return std::max(1, gridRows - 2);
}

std::vector<std::string> SmallTerminalNotice(int gridRows, int terminalRows, int terminalColumns) {
  const std::string text = "Please make this window at least " +
                           std::to_string(CellGrid::kColumns) + " x " +
                           std::to_string(MinimumTerminalRows(gridRows)) + " characters (it is " +
                           std::to_string(terminalColumns) + " x " + std::to_string(terminalRows) +
                           "), or press q to quit.";
  std::vector<std::string> lines;
  const std::size_t width = static_cast<std::size_t>(std::max(1, terminalColumns));
  std::size_t pos = 0;
  while (pos < text.size() && static_cast<int>(lines.size()) < terminalRows) {
    std::size_t len = std::min(width, text.size() - pos);
    if (pos + len < text.size()) {
      // The search starts one past the line's last character, so a word ending at the edge stays
      // whole: width 11 gives "Please make", width 10 only "Please". A word wider than the
      // terminal is cut at the width.
      const std::size_t space = text.rfind(' ', pos + len);
      if (space != std::string::npos && space > pos) len = space - pos;
    }
    lines.push_back(text.substr(pos, len));
    pos += len;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  return lines;
}

bool IsNoticeQuitKey(const std::string& key) {
  return key == "q" || key == "Q" || key == "\x1b" || key == "\x03";
}

namespace {

bool RowsDiffer(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int first,
                int last) {
  const auto from = static_cast<std::size_t>(first) * CellGrid::kRowBytes;
  const auto to = static_cast<std::size_t>(last + 1) * CellGrid::kRowBytes;
  if (to > a.size() || to > b.size()) return true;
  return std::memcmp(a.data() + from, b.data() + from, to - from) != 0;
}

std::vector<std::uint8_t> BlankPage(int rows) {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(rows) * CellGrid::kRowBytes);
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = ' ';
    page[i + 1] = 0x07;
  }
  return page;
}

}  // namespace

const ViewChoice& ScreenView::update(const CellGrid& grid, int terminalRows) {
  const int rows = grid.rows();
  // Row numbers and the saved page mean nothing at another height. The blank baseline makes
  // whatever is already drawn count as changed until a key is taken.
  if (rows != gridRows_) {
    gridRows_ = rows;
    atKey_ = BlankPage(rows);
    choice_ = ViewChoice{};
  }
  const std::uint8_t* page = grid.page(grid.activePage());
  shown_.assign(page, page + static_cast<std::size_t>(rows) * CellGrid::kRowBytes);
  ViewInput in;
  in.page = shown_.data();
  in.gridRows = rows;
  in.terminalRows = terminalRows;
  in.cursorShown = grid.cursorVisible();
  in.cursorRow = grid.cursor().row;
  in.previous = std::move(choice_);
  if (terminalRows < rows) {
    in.lastRowChanged = RowsDiffer(shown_, atKey_, rows - 1, rows - 1);
    in.otherRowsChanged = RowsDiffer(shown_, atKey_, 0, rows - 2);
  }
  choice_ = ChooseView(in);
  return choice_;
}

void ScreenView::inputTaken() {
  if (!shown_.empty()) atKey_ = shown_;
}

int ScreenView::terminalRow(int gridRow) const {
  const auto at = std::lower_bound(choice_.rows.begin(), choice_.rows.end(), gridRow);
  return (at != choice_.rows.end() && *at == gridRow) ? static_cast<int>(at - choice_.rows.begin())
                                                      : -1;
}

// Rows outside the view are extrapolated, not clamped: if 23 shown rows end at grid row 24,
// terminal row 23 gives 24 + 23 - 22 = 25.
int ScreenView::gridRow(int terminalRow) const {
  if (choice_.rows.empty()) return terminalRow;
  if (terminalRow < 0) return choice_.rows.front() + terminalRow;
  const auto last = static_cast<int>(choice_.rows.size()) - 1;
  if (terminalRow > last) return choice_.rows.back() + terminalRow - last;
  return choice_.rows[static_cast<std::size_t>(terminalRow)];
}

void ScreenView::reset() {
  shown_.clear();
  atKey_.clear();
  gridRows_ = 0;
  choice_ = ViewChoice{};
}

}  // namespace vwk
