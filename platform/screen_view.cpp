#include "platform/screen_view.h"

#include <algorithm>
#include <cstring>

namespace vwk {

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
    if (f.cursorRow >= top + f.terminalRows) top = f.cursorRow - f.terminalRows + 1;
  }
  return std::clamp(top, 0, maxTop);
}

int MinimumTerminalRows(int gridRows) {
  return std::max(1, gridRows - 1);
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

int ScreenView::update(const CellGrid& grid, int terminalRows) {
  const int rows = grid.rows();
  if (rows != rows_) {
    rows_ = rows;
    atKey_ = BlankPage(rows);
    top_ = 0;
  }
  const std::uint8_t* page = grid.page(grid.activePage());
  shown_.assign(page, page + static_cast<std::size_t>(rows) * CellGrid::kRowBytes);
  ViewFacts f;
  f.gridRows = rows;
  f.terminalRows = terminalRows;
  f.previousTop = top_;
  f.cursorShown = grid.cursorVisible();
  f.cursorRow = grid.cursor().row;
  if (terminalRows < rows) {
    f.lastRowChanged = RowsDiffer(shown_, atKey_, rows - 1, rows - 1);
    f.otherRowsChanged = RowsDiffer(shown_, atKey_, 0, rows - 2);
  }
  top_ = ChooseViewTop(f);
  return top_;
}

void ScreenView::inputTaken() {
  if (!shown_.empty()) atKey_ = shown_;
}

int ScreenView::terminalRow(int gridRow, int terminalRows) const {
  const int r = gridRow - top_;
  return (r >= 0 && r < terminalRows) ? r : -1;
}

void ScreenView::reset() {
  shown_.clear();
  atKey_.clear();
  rows_ = 0;
  top_ = 0;
}

}  // namespace vwk
