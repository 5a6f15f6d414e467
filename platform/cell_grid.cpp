/*
 * Lays out the pages in one byte block whose size follows the row count; the constructor goes
 * through setRows, so a new grid and a resized one start in the same blank state.
 */
#include "platform/cell_grid.h"

namespace vwk {

namespace {
int PageSizeFor(int rows) {
  const int bytes = rows * CellGrid::kRowBytes;
  // Integer division rounds up to whole 256-byte units: 25 rows need 4000 bytes and get 4096, 50
  // rows need 8000 and get 8192.
  return (bytes + 255) / 256 * 256;
}
}  // namespace

CellGrid::CellGrid(int rows) : rows_(0), pageSize_(0) {
  setRows(rows);
}

void CellGrid::setRows(int rows) {
  if (rows != 43 && rows != 50) rows = 25;
  rows_ = rows;
  pageSize_ = PageSizeFor(rows);
  // This may move the storage, so pointers taken earlier from page() or memory() must be fetched
  // again.
  cells_.assign(static_cast<std::size_t>(pageSize_) * kPages, 0);
  cursors_ = {};
  activePage_ = 0;
  clear();
}

void CellGrid::setActivePage(int page) {
  if (page >= 0 && page < kPages) activePage_ = page;
}

std::uint8_t CellGrid::charAt(int p, int row, int col) const {
  return page(p)[static_cast<std::size_t>(row * kRowBytes + col * 2)];
}

std::uint8_t CellGrid::attrAt(int p, int row, int col) const {
  return page(p)[static_cast<std::size_t>(row * kRowBytes + col * 2 + 1)];
}

void CellGrid::clear() {
  for (std::size_t i = 0; i + 1 < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = 0x07;
  }
}

}  // namespace vwk
