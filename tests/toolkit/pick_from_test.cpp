#include "toolkit/pick_from.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/devices.h"
#include "services/screen.h"
#include "tests/support/fake_device.h"
#include "tests/toolkit/screen_helpers.h"

namespace vwk {
namespace {

// The width offered at each column: the longest item while it fits, then
// what the box and its shadow leave beside the column, down to one character
// at the right edge (where an unsigned limit once wrapped and let the list run
// off the screen).
TEST(PickWidth, LimitedByTheColumn) {
  const std::vector<std::string> wide = {std::string(60, 'w'), "short"};
  const std::vector<std::string> narrow = {"ab", "abcd"};
  struct Case {
    int col;
    const std::vector<std::string>* items;
    std::size_t width;
  };
  const Case cases[] = {
      {1, &wide, 60},   {10, &wide, 60},  {15, &wide, 60},  {16, &wide, 59}, {40, &wide, 35},
      {70, &wide, 5},   {74, &wide, 1},   {75, &wide, 1},   {76, &wide, 1},  {77, &wide, 1},
      {78, &wide, 1},   {79, &wide, 1},   {80, &wide, 1},   {1, &narrow, 4}, {70, &narrow, 4},
      {72, &narrow, 3}, {76, &narrow, 1}, {80, &narrow, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PickWidth(*c.items, c.col), c.width) << "column " << c.col;
  }
  EXPECT_EQ(PickWidth({""}, 10), 1u);
}

// A list opened at or near the right edge still offers its items and hands
// back the one chosen.
TEST(PickFrom, ChoosesNearTheRightEdge) {
  for (const int col : {70, 76, 78, 80}) {
    test::TestPc t;
    VertMenuState state;
    int choice = 1;
    t.device.keys({ExtendedKey(scan::kDown), "\r"});
    EXPECT_TRUE(
        PickFrom(t.pc, ColourDisplaySet(3), {"first item", "second item"}, choice, 3, col, state))
        << "column " << col;
    EXPECT_EQ(choice, 2) << "column " << col;
  }
}

// F1 asks for help and offers the list again; Esc then cancels it.
TEST(PickFrom, HelpThenEscape) {
  test::TestPc t;
  VertMenuState state;
  int choice = 1;
  int helped = 0;
  t.device.keys({ExtendedKey(scan::kF1), "\x1b"});
  EXPECT_FALSE(
      PickFrom(t.pc, ColourDisplaySet(3), {"one", "two"}, choice, 3, 10, state, [&] { ++helped; }));
  EXPECT_EQ(helped, 1);
  EXPECT_FALSE(PickFrom(t.pc, ColourDisplaySet(3), {}, choice, 3, 10, state));
}

}  // namespace
}  // namespace vwk
