// Which grid rows a terminal shorter than the grid shows.
//
// The programs draw on a grid of 25 (or 43/50) rows and never learn that the
// terminal is shorter. A terminal one or two rows short leaves out rows that
// carry nothing: a row identical to the row above it, characters and
// attributes alike (a blank row, the empty inside of a frame), or a row blank
// but for its first and last cells (a frame's sides). The first row
// (the menu bar), the last row (key legend, messages, questions) and the
// cursor's row are never left out. Rows are taken from the side opposite the
// cursor first: from the bottom while the cursor is in the upper half of the
// grid (or hidden), from the top otherwise.
//
// The choice holds while it still works: rows left out in the last frame stay
// out as long as they still carry nothing and the cursor is not on
// them, so typing into a field never moves the picture; only rows that no
// longer qualify are replaced.
//
// When the screen has too few such rows, the rest is a sliding window over
// the rows that remain: the upper part, or the lower part while the cursor is
// there or the last row has changed since the last key (a message, a prompt,
// a question). The window moves only when the screen changes or the cursor
// asks for it. Every row is reachable: the cursor's row is always in view and
// the last row comes into view whenever it changes.
//
// A terminal narrower than the grid, or more than two rows short, cannot show
// the screen: it gets a notice instead, on which q, Esc or Ctrl+C end the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cell_grid.h"

namespace vwk {

// What decides the sliding window over the rows that remain (row numbers
// count those rows only).
struct ViewFacts {
  int gridRows = 25;
  int terminalRows = 25;
  int previousTop = 0;  // 0-based first row shown last time
  bool cursorShown = false;
  int cursorRow = 0;              // 0-based
  bool lastRowChanged = false;    // since the last key
  bool otherRowsChanged = false;  // any other row, since the last key
};

// 0-based row shown on the terminal's first row.
int ChooseViewTop(const ViewFacts& facts);

// The view of one frame.
struct ViewChoice {
  std::vector<int> leftOut;  // grid rows left out as empty (ascending)
  int top = 0;               // first of the remaining rows shown (the window)
  std::vector<int> rows;     // grid row shown on each terminal row, ascending
};

// Everything the view of a frame depends on.
struct ViewInput {
  const std::uint8_t* page = nullptr;  // the active page: rows x 80 (char, attr)
  int gridRows = 25;
  int terminalRows = 25;
  bool cursorShown = false;
  int cursorRow = 0;  // 0-based grid row
  ViewChoice previous;
  bool lastRowChanged = false;    // since the last key
  bool otherRowsChanged = false;  // any other row, since the last key
};

// Rows that carry nothing (index 0 is never one): a row identical to the row
// above it, or one blank inside its first and last cells (the same blank
// character and attribute from the second cell to the second to last).
std::vector<bool> EmptyRows(const std::uint8_t* page, int gridRows);

// The view of a frame: a pure function of its input.
ViewChoice ChooseView(const ViewInput& in);

// The smallest terminal that can show a grid of these rows (two rows short).
int MinimumTerminalRows(int gridRows);
inline bool TerminalFits(int gridRows, int terminalRows, int terminalColumns) {
  return terminalRows >= MinimumTerminalRows(gridRows) && terminalColumns >= CellGrid::kColumns;
}

// The lines of the notice shown on a terminal too small for the grid,
// word-wrapped to its width, at most its height.
std::vector<std::string> SmallTerminalNotice(int gridRows, int terminalRows, int terminalColumns);

// A key that ends the program from the notice: q, Esc or Ctrl+C.
bool IsNoticeQuitKey(const std::string& key);

// Keeps the view of one terminal: the grid as shown when the last key was
// taken and the view chosen for the last frame.
class ScreenView {
 public:
  // Chooses the view for a frame of the grid on a terminal of these rows.
  const ViewChoice& update(const CellGrid& grid, int terminalRows);
  // A key or click was taken: later changes count from this frame.
  void inputTaken();
  // The grid rows of the last frame, by terminal row.
  const std::vector<int>& rows() const { return choice_.rows; }
  // Terminal row (0-based) of a grid row, or -1 when it is out of view.
  int terminalRow(int gridRow) const;
  // Grid row of a terminal row (rows beyond the view: counted on from its
  // last row).
  int gridRow(int terminalRow) const;
  // Forget everything (a repaint from scratch).
  void reset();

 private:
  std::vector<std::uint8_t> shown_;  // active page of the last frame
  std::vector<std::uint8_t> atKey_;  // the frame shown when the last key came
  int gridRows_ = 0;
  ViewChoice choice_;
};

}  // namespace vwk
