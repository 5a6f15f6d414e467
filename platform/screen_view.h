// Which grid rows a terminal shorter than the grid shows.
//
// The programs draw on a grid of 25 (or 43/50) rows and never learn that the
// terminal is shorter. A terminal one row short shows a window of the grid:
// rows 1-24, or 2-25 while the cursor is on row 25 or row 25 has changed
// since the last key (a message, a prompt, a question). The window moves only
// when the screen changes or the cursor asks for it, so a question on row 25
// stays in view while keys it ignores arrive. Every row is reachable: the
// cursor's row is always in view and row 25 comes into view whenever it
// changes.
//
// A terminal narrower than the grid, or more than one row short, cannot show
// the screen: it gets a notice instead, on which q, Esc or Ctrl+C end the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cell_grid.h"

namespace vwk {

// What decides the window: facts about the frame about to be shown.
struct ViewFacts {
  int gridRows = 25;
  int terminalRows = 25;
  int previousTop = 0;  // 0-based first grid row shown last time
  bool cursorShown = false;
  int cursorRow = 0;              // 0-based grid row
  bool lastRowChanged = false;    // since the last key
  bool otherRowsChanged = false;  // any other row, since the last key
};

// 0-based grid row shown on the terminal's first row.
int ChooseViewTop(const ViewFacts& facts);

// The smallest terminal that can show a grid of these rows (one row short).
int MinimumTerminalRows(int gridRows);
inline bool TerminalFits(int gridRows, int terminalRows, int terminalColumns) {
  return terminalRows >= MinimumTerminalRows(gridRows) && terminalColumns >= CellGrid::kColumns;
}

// The lines of the notice shown on a terminal too small for the grid,
// word-wrapped to its width, at most its height.
std::vector<std::string> SmallTerminalNotice(int gridRows, int terminalRows, int terminalColumns);

// A key that ends the program from the notice: q, Esc or Ctrl+C.
bool IsNoticeQuitKey(const std::string& key);

// Keeps the window of one terminal: the grid as shown when the last key was
// taken and the window chosen for the last frame.
class ScreenView {
 public:
  // Chooses the window for a frame of the grid on a terminal of these rows;
  // returns its first grid row.
  int update(const CellGrid& grid, int terminalRows);
  // A key or click was taken: later changes count from this frame.
  void inputTaken();
  // First grid row of the last frame's window.
  int top() const { return top_; }
  // Terminal row (0-based) of a grid row, or -1 when it is out of view.
  int terminalRow(int gridRow, int terminalRows) const;
  // Grid row of a terminal row.
  int gridRow(int terminalRow) const { return terminalRow + top_; }
  // Forget everything (a repaint from scratch).
  void reset();

 private:
  std::vector<std::uint8_t> shown_;  // active page of the last frame
  std::vector<std::uint8_t> atKey_;  // the frame shown when the last key came
  int rows_ = 0;
  int top_ = 0;
};

}  // namespace vwk
