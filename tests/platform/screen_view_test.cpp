#include "platform/screen_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vwk {
namespace {

void Put(CellGrid& g, int row, int col, const std::string& text, std::uint8_t attr = 0x07) {
  std::uint8_t* p = g.page(g.activePage()) + row * CellGrid::kRowBytes + col * 2;
  for (char c : text) {
    *p++ = static_cast<std::uint8_t>(c);
    *p++ = attr;
  }
}

TEST(ScreenView, ChoosesTheWindowFromCursorAndChanges) {
  struct Case {
    const char* name;
    ViewFacts facts;
    int top;
  };
  // gridRows, terminalRows, previousTop, cursorShown, cursorRow, lastRowChanged,
  // otherRowsChanged
  const Case cases[] = {
      {"nothing changed keeps rows 1-24", {25, 24, 0, false, 0, false, false}, 0},
      {"nothing changed keeps rows 2-25", {25, 24, 1, false, 0, false, false}, 1},
      {"row 25 changed shows it", {25, 24, 0, false, 0, true, false}, 1},
      {"row 25 changed wins over other rows", {25, 24, 0, false, 0, true, true}, 1},
      {"other rows changed show row 1 again", {25, 24, 1, false, 0, false, true}, 0},
      {"cursor on row 25", {25, 24, 0, true, 24, false, false}, 1},
      {"cursor on row 25 while other rows change", {25, 24, 0, true, 24, false, true}, 1},
      {"cursor on row 1 wins over a message", {25, 24, 1, true, 0, true, false}, 0},
      {"hidden cursor on row 25 does not count", {25, 24, 0, false, 24, false, false}, 0},
      {"cursor in the middle changes nothing", {25, 24, 1, true, 12, false, false}, 1},
      {"terminal as tall as the grid", {25, 25, 0, true, 24, true, false}, 0},
      {"terminal taller than the grid", {25, 30, 0, false, 0, true, false}, 0},
      {"a stale top is brought into range", {25, 25, 3, false, 0, false, false}, 0},
      {"43-row grid, cursor on the last row", {43, 42, 0, true, 42, false, false}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseViewTop(c.facts), c.top) << c.name;
}

// Whatever happens, the cursor's row is in view, and so is the last row
// whenever it changed since the last key: no row is out of reach.
TEST(ScreenView, NoRowIsOutOfReach) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 5000; ++trial) {
    ViewFacts f;
    f.gridRows = 25;
    f.terminalRows = 24;
    f.previousTop = static_cast<int>(rng() % 2);
    f.cursorShown = rng() % 2;
    f.cursorRow = static_cast<int>(rng() % 25);
    f.lastRowChanged = rng() % 2;
    f.otherRowsChanged = rng() % 2;
    const int top = ChooseViewTop(f);
    ASSERT_GE(top, 0);
    ASSERT_LE(top, 1);
    if (f.cursorShown) {
      ASSERT_GE(f.cursorRow, top) << trial;
      ASSERT_LT(f.cursorRow, top + 24) << trial;
    }
    if (f.lastRowChanged && !(f.cursorShown && f.cursorRow == 0)) {
      ASSERT_EQ(top, 1) << trial;
    }
  }
}

// A session: a message on row 25 comes into view, stays while keys change
// nothing, and goes once the key's effect is elsewhere.
TEST(ScreenView, FollowsTheScreenFromKeyToKey) {
  CellGrid g;
  g.setCursorVisible(false);
  ScreenView v;
  Put(g, 0, 0, " File  Report  Quit ", 0x70);
  EXPECT_EQ(v.update(g, 24), 0) << "a blank row 25 at the start";
  v.inputTaken();

  Put(g, 24, 1, "No Data Files in this Application", 0x70);
  EXPECT_EQ(v.update(g, 24), 1) << "a message appeared";
  EXPECT_EQ(v.update(g, 24), 1) << "a redraw without a key";
  Put(g, 0, 60, "10:30:01", 0x70);
  EXPECT_EQ(v.update(g, 24), 1) << "the clock ticks while the message is new";
  v.inputTaken();
  EXPECT_EQ(v.update(g, 24), 1) << "a key that changed nothing";
  v.inputTaken();
  Put(g, 3, 4, "Load Form...", 0x1f);
  EXPECT_EQ(v.update(g, 24), 0) << "the key changed the menu";
  EXPECT_EQ(v.terminalRow(0, 24), 0);
  EXPECT_EQ(v.terminalRow(24, 24), -1);

  v.inputTaken();
  g.setCursorVisible(true);
  g.cursor() = {24, 57};
  EXPECT_EQ(v.update(g, 24), 1) << "the cursor went to row 25";
  EXPECT_EQ(v.terminalRow(24, 24), 23);
  EXPECT_EQ(v.gridRow(0), 1);
  EXPECT_EQ(v.terminalRow(0, 24), -1);
}

TEST(ScreenView, NoticeOnlyBelowOneRowShort) {
  struct Case {
    int gridRows, rows, cols;
    bool fits;
  };
  const Case cases[] = {
      {25, 25, 80, true},  {25, 24, 80, true}, {25, 23, 80, false}, {25, 24, 79, false},
      {25, 60, 200, true}, {43, 42, 80, true}, {43, 41, 80, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalFits(c.gridRows, c.rows, c.cols), c.fits)
        << c.gridRows << " rows on " << c.cols << "x" << c.rows;
}

TEST(ScreenView, NoticeWrapsToTheTerminal) {
  const std::vector<std::string> wide = SmallTerminalNotice(25, 20, 200);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0],
            "Please make this window at least 80 x 24 characters (it is 200 x 20), or press q "
            "to quit.");
  const std::vector<std::string> narrow = SmallTerminalNotice(25, 30, 20);
  ASSERT_GT(narrow.size(), 3u);
  std::string joined;
  for (const std::string& line : narrow) {
    EXPECT_LE(line.size(), 20u) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, wide[0].substr(0, wide[0].find("200")) + "20 x 30), or press q to quit.");
  EXPECT_EQ(SmallTerminalNotice(25, 2, 20).size(), 2u) << "no more lines than rows";
}

TEST(ScreenView, QuitKeysOfTheNotice) {
  for (const char* key : {"q", "Q", "\x1b", "\x03"}) EXPECT_TRUE(IsNoticeQuitKey(key)) << key;
  for (const char* key : {"x", "\r", " ", "\x04"}) EXPECT_FALSE(IsNoticeQuitKey(key)) << key;
  EXPECT_FALSE(IsNoticeQuitKey(std::string{'\0', 'D'})) << "F10";
}

}  // namespace
}  // namespace vwk
