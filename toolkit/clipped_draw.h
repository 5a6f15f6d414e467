// Drawing helpers of the menus that keep every write on the screen.
#pragma once

#include <algorithm>
#include <string_view>

#include "services/pc.h"
#include "services/screen.h"

namespace vwk {

// Writes text at (row, col) cut at column 80; the cursor stays.
inline void PutAt(Pc& pc, int row, int col, std::string_view text, int attr) {
  constexpr int kColumns = CellGrid::kColumns;
  if (row < 1 || row > pc.screen.rows() || col < 1 || col > kColumns) return;
  text = text.substr(0, static_cast<std::size_t>(kColumns - col + 1));
  const int curRow = CSRLIN(pc);
  const int curCol = POS(pc);
  LOCATE(pc, row, col);
  PRINTATR(pc, text, attr);
  LOCATE(pc, curRow, curCol);
}

// PAINTBOX clipped to the screen.
inline void Paint(Pc& pc, int top, int left, int bottom, int right, int attr) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, pc.screen.rows());
  right = std::min(right, CellGrid::kColumns);
  if (top <= bottom && left <= right) PAINTBOX(pc, top, left, bottom, right, attr);
}

}  // namespace vwk
