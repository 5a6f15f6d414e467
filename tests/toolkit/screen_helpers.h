// Small helpers for toolkit tests: write and read the cell grid of page 0.
#pragma once

#include <string>
#include <string_view>

#include "services/screen.h"
#include "tests/support/fake_device.h"

namespace vwk::test {

// Writes text with an attribute at (row, col), 1-based; the cursor stays.
inline void Put(Pc& pc, int row, int col, std::string_view text, int attr) {
  const int r = CSRLIN(pc);
  const int c = POS(pc);
  LOCATE(pc, row, col);
  PRINTATR(pc, text, attr);
  LOCATE(pc, r, c);
}

// The characters of columns left..right of a row.
inline std::string Text(const Pc& pc, int row, int left, int right) {
  std::string s;
  for (int c = left; c <= right; ++c)
    s.push_back(static_cast<char>(pc.screen.charAt(0, row - 1, c - 1)));
  return s;
}

inline int Attr(const Pc& pc, int row, int col) {
  return pc.screen.attrAt(0, row - 1, col - 1);
}
inline char Char(const Pc& pc, int row, int col) {
  return static_cast<char>(pc.screen.charAt(0, row - 1, col - 1));
}

// Fills page 0 with a pattern of characters and attributes, so that any cell
// a routine changes or restores wrongly shows.
inline void FillPattern(Pc& pc) {
  std::uint8_t* page = pc.screen.page(0);
  for (int i = 0; i < pc.screen.rows() * CellGrid::kColumns; ++i) {
    page[2 * i] = static_cast<std::uint8_t>('a' + i % 26);
    page[2 * i + 1] = static_cast<std::uint8_t>(1 + i % 7);
  }
}

inline std::string Page0(const Pc& pc) {
  const auto* p = pc.screen.page(0);
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(pc.screen.rows() * CellGrid::kRowBytes));
}

}  // namespace vwk::test
