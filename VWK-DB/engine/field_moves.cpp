/*
 * Works out, from the field places alone, which field number a vertical move or a screen position
 * leads to. Both moves walk to the nearest field of another row and then along that row until a
 * column test against x stops them. They rely on field numbers running row by row, left to right.
 */
#include "VWK-DB/engine/field_moves.h"

namespace vwk {

namespace {

int Count(std::span<const FieldPlace> f) {
  return static_cast<int>(f.size());
}
const FieldPlace& At(std::span<const FieldPlace> f, int k) {
  return f[static_cast<std::size_t>(k - 1)];
}

}  // namespace

int FieldAbove(std::span<const FieldPlace> f, int current, int x) {
  const int n = Count(f);
  if (n == 0) return 1;
  if (current < 1 || current > n) current = 1;
  const int r = At(f, current).row;
  // Back past every field on the current row, wrapping from field 1 to the
  // last field; a form of one row stays on that row.
  int j = current;
  for (int steps = 0; steps < n && At(f, j).row == r; ++steps) j = j == 1 ? n : j - 1;
  const int t = At(f, j).row;
  int k = j;
  int steps = 0;
  while (At(f, k).row == t && k != 1 && At(f, k).last >= x) {
    --k;
    ++steps;
  }
  // The walk may have gone one field too far. With fields at columns 1-10 and 20-30 and x = 15, it
  // passes the second, stops on the first (10 < 15), and ++k returns to the second.
  if (At(f, k).row != t || (At(f, k).last < x && steps >= 1)) ++k;
  return k;
}

int FieldBelow(std::span<const FieldPlace> f, int current, int x) {
  const int n = Count(f);
  if (n == 0) return 1;
  if (current < 1 || current > n) current = 1;
  const int r = At(f, current).row;
  int j = current;
  for (int steps = 0; steps < n && At(f, j).row == r; ++steps) j = j == n ? 1 : j + 1;
  const int t = At(f, j).row;
  int k = j;
  int steps = 0;
  while (At(f, k).row == t && k != n && At(f, k).first <= x) {
    ++k;
    ++steps;
  }
  if (At(f, k).row != t || (At(f, k).first > x && steps >= 1)) --k;
  return k;
}

int FieldAt(std::span<const FieldPlace> fields, int row, int column) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldPlace& f = fields[i];
    if (f.row == row && column >= f.first && column <= f.last) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace vwk
