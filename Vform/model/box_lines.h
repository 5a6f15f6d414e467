// Lines and boxes of code page 437's box characters. Each box character is
// four arms (up, down, left, right), each none, single or double; drawing a
// line adds arms to the cells it passes, so lines that meet or cross become
// the junction character of all their arms together.
#pragma once

#include <cstdint>
#include <optional>

#include "Vform/model/canvas.h"

namespace vwk::designer {

enum class LineStyle { kSingle = 1, kDouble = 2 };
enum class Direction { kUp, kDown, kLeft, kRight };

struct Arms {
  int up = 0, down = 0, left = 0, right = 0;  // 0 none, 1 single, 2 double
  bool operator==(const Arms&) const = default;
};

// The arms of a character; nothing for a character that is no box part.
std::optional<Arms> ArmsOf(std::uint8_t ch);
// The box character closest to these arms (the code page has no character
// for a line that changes weight as it passes through a cell: such a
// vertical or horizontal pair takes its heavier arm); 0 for no arms.
std::uint8_t BoxChar(Arms arms);

// The arms of the character at a cell that join a neighbour (a line's end
// drawn as a straight piece has only the arm towards its line); all its arms
// when none joins.
Arms ConnectedArms(const Canvas& canvas, int row, int col);

// One step of the pen from (row, col) in a direction: the cell left and the
// cell entered get the arms that join them. Returns false (nothing drawn)
// when the step leaves the screen.
bool PenStep(Canvas& canvas, int row, int col, Direction d, LineStyle style);
// A box along the edges of a rectangle, joined to the lines it meets.
void DrawBox(Canvas& canvas, const Rect& r, LineStyle style);

}  // namespace vwk::designer
