// The painted screen of a form or a help screen: 80 x 25 cells, each a code
// page 437 character in the low byte and its attribute in the high byte, as
// a screen library stores them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vwk::designer {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kCells = kRows * kColumns;
// A new screen: blanks in light grey on black.
inline constexpr int kBlankAttr = 0x07;

struct Rect {
  int top = 1, left = 1, bottom = 1, right = 1;  // 1-based, inclusive
  bool contains(int row, int col) const {
    return row >= top && row <= bottom && col >= left && col <= right;
  }
  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
  // The rectangle spanned by two corners given in any order.
  static Rect Span(int r1, int c1, int r2, int c2);
  bool operator==(const Rect&) const = default;
};

class Canvas {
 public:
  Canvas();
  std::uint8_t ch(int row, int col) const { return cell(row, col) & 0xFF; }
  std::uint8_t attr(int row, int col) const { return cell(row, col) >> 8; }
  std::uint16_t cell(int row, int col) const { return cells_[index(row, col)]; }
  void setCell(int row, int col, std::uint16_t value) { cells_[index(row, col)] = value; }
  void setCh(int row, int col, std::uint8_t c) {
    cells_[index(row, col)] = static_cast<std::uint16_t>((cells_[index(row, col)] & 0xFF00) | c);
  }
  void setAttr(int row, int col, std::uint8_t a) {
    cells_[index(row, col)] =
        static_cast<std::uint16_t>((cells_[index(row, col)] & 0x00FF) | (a << 8));
  }
  static bool inside(int row, int col) {
    return row >= 1 && row <= kRows && col >= 1 && col <= kColumns;
  }
  // The characters of a row (code page 437), 80 of them.
  std::string rowText(int row) const;
  const std::array<std::uint16_t, kCells>& cells() const { return cells_; }
  // From screen library cells starting at a byte offset of the screen; cells
  // outside the image keep the blank.
  static Canvas FromImage(int offset, const std::vector<std::uint16_t>& data);
  bool operator==(const Canvas&) const = default;

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kColumns + (col - 1));
  }
  std::array<std::uint16_t, kCells> cells_;
};

}  // namespace vwk::designer
