// The value lists of a form's CHOICE fields: a table of texts with bounds
// 0..hi1 x 0..hi2 (row 0 names the field, rows 1.. hold the linked records'
// values). Texts live in one arena and each cell is an offset and a length,
// so a 32,765-row list takes its bytes and eight more per cell, not a string
// object per cell. A column's rows 1.. take no memory until one is set, and
// may name the linked form its rows are read from when first asked for.
// Out-of-range access throws DosError 9.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

class LookupTable {
 public:
  // Where the rows 1.. of a column come from: a field of the records of the
  // form open in a slot. Slot 0: nowhere.
  struct Source {
    int slot = 0;
    int field = 0;
  };

  LookupTable() = default;
  LookupTable(int hi1, int hi2) { resize(hi1, hi2); }

  // Discards the contents and sources and sets new bounds; every cell is
  // empty.
  void resize(int hi1, int hi2);
  int hi1() const { return n1_ - 1; }
  int hi2() const { return n2_ - 1; }

  std::string_view operator()(int i, int j) const;
  // Room for this many more bytes of text, so that filling a column does not
  // grow the arena step by step.
  void reserveMore(std::size_t bytes) { arena_.reserve(arena_.size() + bytes); }
  // Sets a cell (setting it again leaves the old text unused in the arena).
  void set(int i, int j, std::string_view text);

  // Column j is to be read from `source` the first time it is needed.
  void setSource(int j, Source source);
  // The source of column j while its rows have not been read; nullptr once
  // they have (or when it has none).
  const Source* pendingSource(int j) const;
  // The rows of column j have been read from its source.
  void sourceRead(int j);

 private:
  struct Cell {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  void check(int i, int j) const;

  int n1_ = 0;
  int n2_ = 0;
  std::vector<Cell> heads_;                 // row 0 of each column
  std::vector<std::vector<Cell>> columns_;  // rows 1.. of each column: none or n1_ cells
  std::vector<Source> sources_;             // per column; slot 0 once read
  std::string arena_;
};

}  // namespace vwk
