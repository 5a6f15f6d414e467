// Lines drawn with the pen join where they meet or cross: the junction is the
// character of every arm that reaches the cell.
#include "Vform/model/box_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vwk::designer {
namespace {

// The canvas rows top..top+n-1, columns left..left+width-1, as code page
// 437 text.
std::vector<std::string> Cut(const Canvas& c, int top, int left, int n, int width) {
  std::vector<std::string> out;
  for (int r = top; r < top + n; ++r) out.push_back(c.rowText(r).substr(left - 1, width));
  return out;
}

std::string Cp(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

TEST(BoxChar, EveryJunctionOfTheCodePageHasItsArms) {
  struct Case {
    Arms arms;
    int ch;
    bool exact = true;  // the character has exactly these arms
  } cases[] = {
      {{1, 1, 0, 0}, 179},
      {{0, 0, 2, 2}, 205},
      {{0, 1, 0, 1}, 218},
      {{2, 0, 2, 0}, 188},
      {{2, 2, 0, 1}, 199},
      {{1, 1, 2, 2}, 216},
      {{2, 2, 1, 1}, 215},
      {{0, 2, 1, 1}, 210},
      {{1, 0, 2, 2}, 207},
      {{2, 2, 2, 2}, 206},
      {{1, 1, 1, 1}, 197},
      // A line's end is the straight piece.
      {{0, 0, 0, 1}, 196, false},
      {{2, 0, 0, 0}, 186, false},
      // A line that changes weight in the cell takes its heavier arm.
      {{1, 2, 0, 0}, 186, false},
      {{0, 1, 1, 2}, 209, false},
      {{0, 0, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoxChar(c.arms), c.ch) << c.arms.up << c.arms.down << c.arms.left << c.arms.right;
    if (c.exact) {
      EXPECT_EQ(ArmsOf(static_cast<std::uint8_t>(c.ch)), c.arms) << c.ch;
    }
  }
  EXPECT_FALSE(ArmsOf('A'));
}

TEST(PenStep, LinesTurnMeetAndCross) {
  struct Case {
    const char* name;
    std::vector<std::pair<Direction, LineStyle>> steps;  // from (3, 3)
    std::vector<std::string> expected;                   // rows 2-4, columns 2-5
  };
  using D = Direction;
  const LineStyle s = LineStyle::kSingle, d = LineStyle::kDouble;
  const std::string blank = "    ";
  const Case cases[] = {
      {"a corner",
       {{D::kRight, s}, {D::kRight, s}, {D::kDown, s}},
       {blank, " " + Cp({196, 196, 191}), "   " + Cp({179})}},
      {"a double corner up",
       {{D::kRight, d}, {D::kUp, d}},
       {"  " + Cp({186}) + " ", " " + Cp({205, 188}) + " ", blank}},
      {"a single line into a double one",
       {{D::kRight, d}, {D::kRight, d}, {D::kLeft, d}, {D::kDown, s}},
       {blank, " " + Cp({205, 209, 205}), "  " + Cp({179}) + " "}},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    int row = 3, col = 3;
    for (const auto& [dir, style] : c.steps) {
      ASSERT_TRUE(PenStep(canvas, row, col, dir, style)) << c.name;
      row += dir == D::kUp ? -1 : dir == D::kDown ? 1 : 0;
      col += dir == D::kLeft ? -1 : dir == D::kRight ? 1 : 0;
    }
    EXPECT_EQ(Cut(canvas, 2, 2, 3, 4), c.expected) << c.name;
  }
}

TEST(PenStep, ACrossingLineMakesTheCrossAndTheEdgeStopsThePen) {
  Canvas canvas;
  for (int c = 1; c < 5; ++c) PenStep(canvas, 3, c, Direction::kRight, LineStyle::kSingle);
  for (int r = 1; r < 5; ++r) PenStep(canvas, r, 3, Direction::kDown, LineStyle::kDouble);
  EXPECT_EQ(canvas.ch(3, 3), 215);  // ╫
  EXPECT_EQ(canvas.ch(1, 3), 186);
  EXPECT_EQ(canvas.ch(3, 1), 196);
  EXPECT_FALSE(PenStep(canvas, 1, 3, Direction::kUp, LineStyle::kSingle));
  EXPECT_FALSE(PenStep(canvas, 3, 80, Direction::kRight, LineStyle::kSingle));
  EXPECT_EQ(canvas.ch(1, 3), 186);
}

TEST(DrawBox, ABoxOverAnotherJoinsItsEdges) {
  Canvas canvas;
  DrawBox(canvas, {2, 2, 5, 10}, LineStyle::kDouble);
  // A single rule across the box, ends on the double sides: ╟───╢.
  for (int c = 2; c < 10; ++c) PenStep(canvas, 4, c, Direction::kRight, LineStyle::kSingle);
  EXPECT_EQ(canvas.ch(2, 2), 201);
  EXPECT_EQ(canvas.ch(2, 10), 187);
  EXPECT_EQ(canvas.ch(5, 2), 200);
  EXPECT_EQ(canvas.ch(5, 10), 188);
  EXPECT_EQ(canvas.ch(4, 2), 199);
  EXPECT_EQ(canvas.ch(4, 10), 182);
  EXPECT_EQ(canvas.ch(4, 5), 196);
  EXPECT_EQ(canvas.ch(3, 2), 186);
  EXPECT_EQ(canvas.ch(3, 5), ' ');
}

}  // namespace
}  // namespace vwk::designer
