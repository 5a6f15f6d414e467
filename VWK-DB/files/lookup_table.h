// The value lists of a form's CHOICE fields: a table of texts with bounds
// 0..hi1 x 0..hi2 (row 0 names the field, rows 1.. hold the linked records'
// values). Texts live in one arena and each cell is an offset and a length,
// so a 32,765-row list takes its bytes and eight more per cell, not a string
// object per cell. Out-of-range access throws DosError 9.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

class LookupTable {
 public:
  LookupTable() = default;
  LookupTable(int hi1, int hi2) { resize(hi1, hi2); }

  // Discards the contents and sets new bounds; every cell is empty.
  void resize(int hi1, int hi2);
  int hi1() const { return n1_ - 1; }
  int hi2() const { return n2_ - 1; }

  std::string_view operator()(int i, int j) const {
    const Cell c = cells_[index(i, j)];
    return std::string_view(arena_).substr(c.offset, c.length);
  }
  // Room for this many bytes of text, so that filling the table does not
  // grow the arena step by step.
  void reserve(std::size_t bytes) { arena_.reserve(bytes); }
  // Sets a cell (setting it again leaves the old text unused in the arena).
  void set(int i, int j, std::string_view text);

 private:
  struct Cell {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  std::size_t index(int i, int j) const;

  int n1_ = 0;
  int n2_ = 0;
  std::vector<Cell> cells_;
  std::string arena_;
};

}  // namespace vwk
