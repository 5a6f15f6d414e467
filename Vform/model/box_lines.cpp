#include "Vform/model/box_lines.h"

#include <algorithm>
#include <array>

namespace vwk::designer {

namespace {

struct BoxEntry {
  std::uint8_t ch;
  Arms arms;
};

// Every box-drawing character of the code page with its arms.
constexpr std::array<BoxEntry, 40> kBoxChars{{
    {179, {1, 1, 0, 0}}, {196, {0, 0, 1, 1}}, {218, {0, 1, 0, 1}}, {191, {0, 1, 1, 0}},
    {192, {1, 0, 0, 1}}, {217, {1, 0, 1, 0}}, {195, {1, 1, 0, 1}}, {180, {1, 1, 1, 0}},
    {194, {0, 1, 1, 1}}, {193, {1, 0, 1, 1}}, {197, {1, 1, 1, 1}}, {186, {2, 2, 0, 0}},
    {205, {0, 0, 2, 2}}, {201, {0, 2, 0, 2}}, {187, {0, 2, 2, 0}}, {200, {2, 0, 0, 2}},
    {188, {2, 0, 2, 0}}, {204, {2, 2, 0, 2}}, {185, {2, 2, 2, 0}}, {203, {0, 2, 2, 2}},
    {202, {2, 0, 2, 2}}, {206, {2, 2, 2, 2}}, {213, {0, 1, 0, 2}}, {214, {0, 2, 0, 1}},
    {184, {0, 1, 2, 0}}, {183, {0, 2, 1, 0}}, {212, {1, 0, 0, 2}}, {211, {2, 0, 0, 1}},
    {190, {1, 0, 2, 0}}, {189, {2, 0, 1, 0}}, {198, {1, 1, 0, 2}}, {199, {2, 2, 0, 1}},
    {181, {1, 1, 2, 0}}, {182, {2, 2, 1, 0}}, {209, {0, 1, 2, 2}}, {210, {0, 2, 1, 1}},
    {207, {1, 0, 2, 2}}, {208, {2, 0, 1, 1}}, {216, {1, 1, 2, 2}}, {215, {2, 2, 1, 1}},
}};

// A pair of opposite arms the code page can draw: equal, or one of them
// missing.
void EvenPair(int& a, int& b) {
  if (a != 0 && b != 0 && a != b) a = b = std::max(a, b);
}

}  // namespace

Arms ConnectedArms(const Canvas& canvas, int row, int col) {
  const std::optional<Arms> base = ArmsOf(canvas.ch(row, col));
  if (!base) return {};
  auto joins = [&](int r, int c, int Arms::*back) {
    if (!Canvas::inside(r, c)) return false;
    const std::optional<Arms> n = ArmsOf(canvas.ch(r, c));
    return n && (*n).*back != 0;
  };
  Arms a;
  if (base->up && joins(row - 1, col, &Arms::down)) a.up = base->up;
  if (base->down && joins(row + 1, col, &Arms::up)) a.down = base->down;
  if (base->left && joins(row, col - 1, &Arms::right)) a.left = base->left;
  if (base->right && joins(row, col + 1, &Arms::left)) a.right = base->right;
  return a == Arms{} ? *base : a;
}

std::optional<Arms> ArmsOf(std::uint8_t ch) {
  for (const BoxEntry& e : kBoxChars)
    if (e.ch == ch) return e.arms;
  return std::nullopt;
}

std::uint8_t BoxChar(Arms a) {
  EvenPair(a.up, a.down);
  EvenPair(a.left, a.right);
  // A line's end (one arm alone) is drawn as the straight line.
  const int vertical = a.up + a.down;
  const int horizontal = a.left + a.right;
  if (vertical == 0 && horizontal == 0) return 0;
  if (horizontal == 0) a.up = a.down = std::max(a.up, a.down);
  if (vertical == 0) a.left = a.right = std::max(a.left, a.right);
  // Vertical arms all one weight, horizontal all one weight, here.
  const int v = std::max(a.up, a.down);
  const int h = std::max(a.left, a.right);
  if (a.up) a.up = v;
  if (a.down) a.down = v;
  if (a.left) a.left = h;
  if (a.right) a.right = h;
  for (const BoxEntry& e : kBoxChars)
    if (e.arms == a) return e.ch;
  return 0;
}

bool PenStep(Canvas& canvas, int row, int col, Direction d, LineStyle style) {
  const int dr = d == Direction::kUp ? -1 : d == Direction::kDown ? 1 : 0;
  const int dc = d == Direction::kLeft ? -1 : d == Direction::kRight ? 1 : 0;
  const int nr = row + dr, nc = col + dc;
  if (!Canvas::inside(row, col) || !Canvas::inside(nr, nc)) return false;
  const int w = static_cast<int>(style);
  Arms from = ConnectedArms(canvas, row, col);
  Arms to = ConnectedArms(canvas, nr, nc);
  switch (d) {
    case Direction::kUp:
      from.up = w;
      to.down = w;
      break;
    case Direction::kDown:
      from.down = w;
      to.up = w;
      break;
    case Direction::kLeft:
      from.left = w;
      to.right = w;
      break;
    case Direction::kRight:
      from.right = w;
      to.left = w;
      break;
  }
  canvas.setCh(row, col, BoxChar(from));
  canvas.setCh(nr, nc, BoxChar(to));
  return true;
}

void DrawBox(Canvas& canvas, const Rect& r, LineStyle style) {
  for (int c = r.left; c < r.right; ++c) {
    PenStep(canvas, r.top, c, Direction::kRight, style);
    PenStep(canvas, r.bottom, c, Direction::kRight, style);
  }
  for (int row = r.top; row < r.bottom; ++row) {
    PenStep(canvas, row, r.left, Direction::kDown, style);
    PenStep(canvas, row, r.right, Direction::kDown, style);
  }
}

}  // namespace vwk::designer
