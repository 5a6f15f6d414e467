// Which field the cursor goes to on Up and Down: the rows of the form's
// fields, numbered row by row from left to right.
#pragma once

#include <span>

namespace vwk {

struct FieldPlace {
  int row = 0;
  int first = 0;  // first column
  int last = 0;   // last column
};

// fields[0] is field 1. current is 1-based, x the cursor column. The result
// is a field number 1..N.
// Up: the first field of the row above whose last column is at or right of
// x, or that row's last field; from the first row, the last row.
int FieldAbove(std::span<const FieldPlace> fields, int current, int x);
// Down: the last field of the row below whose first column is at or left of
// x, or that row's first field; from the last row, the first row.
int FieldBelow(std::span<const FieldPlace> fields, int current, int x);
// The field whose cells hold (row, column), or 0 (a click on the form).
int FieldAt(std::span<const FieldPlace> fields, int row, int column);

}  // namespace vwk
