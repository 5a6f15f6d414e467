// The text screen: pages of character/attribute cells, 80 columns by 25, 43
// or 50 rows, with a cursor per page. The programs draw into it; a Display
// presents the active page.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vwk {

struct CursorPos {
  int row = 0;  // 0-based
  int col = 0;  // 0-based
};

class CellGrid {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kPages = 4;
  static constexpr int kRowBytes = kColumns * 2;

  explicit CellGrid(int rows = 25);

  int rows() const { return rows_; }
  int columns() const { return kColumns; }
  // Bytes per page (whole 256-byte units, 4096 for 25 rows).
  int pageSize() const { return pageSize_; }
  // Changes the row count (25, 43 or 50); every page is cleared.
  void setRows(int rows);

  int activePage() const { return activePage_; }
  void setActivePage(int page);

  // Cells of a page: character byte then attribute byte, row by row.
  std::uint8_t* page(int p) { return cells_.data() + static_cast<std::size_t>(p) * pageSize_; }
  const std::uint8_t* page(int p) const {
    return cells_.data() + static_cast<std::size_t>(p) * pageSize_;
  }
  // All pages as one block (page p starts at p * pageSize()).
  std::uint8_t* memory() { return cells_.data(); }
  std::size_t memorySize() const { return cells_.size(); }

  std::uint8_t charAt(int page, int row, int col) const;  // 0-based row and column
  std::uint8_t attrAt(int page, int row, int col) const;

  CursorPos& cursor(int page) { return cursors_[static_cast<std::size_t>(page)]; }
  const CursorPos& cursor(int page) const { return cursors_[static_cast<std::size_t>(page)]; }
  CursorPos& cursor() { return cursor(activePage_); }
  const CursorPos& cursor() const { return cursor(activePage_); }

  // Cursor appearance (shared by all pages, as on the PC).
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorVisible(bool v) { cursorVisible_ = v; }
  // Scan lines of the cursor; a start line at least 2 lines above the stop line
  // reads as a block (insert), otherwise an underline.
  int cursorStart() const { return cursorStart_; }
  int cursorStop() const { return cursorStop_; }
  void setCursorShape(int start, int stop) {
    cursorStart_ = start;
    cursorStop_ = stop;
  }
  bool cursorIsBlock() const { return cursorStop_ - cursorStart_ >= 2; }

  // Clears every page to blanks in attribute 07h.
  void clear();

 private:
  int rows_;
  int pageSize_;
  int activePage_ = 0;
  std::vector<std::uint8_t> cells_;
  std::array<CursorPos, kPages> cursors_{};
  bool cursorVisible_ = true;
  int cursorStart_ = 6;
  int cursorStop_ = 7;
};

}  // namespace vwk
