#include <gtest/gtest.h>

#include <string>

#include "services/devices.h"
#include "services/screen.h"
#include "tests/support/fake_device.h"

namespace vwk {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  test::TestPc t;
  Pc& pc = t.pc;

  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(pc.screen.charAt(0, row - 1, c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  int Attr(int row, int col) const { return pc.screen.attrAt(0, row - 1, col - 1); }
  // Labels every row of the screen with its number.
  void LabelRows() {
    CLS(pc);
    for (int r = 1; r <= 25; ++r) {
      LOCATE(pc, r, 1);
      PRINT(pc, "row" + std::to_string(r), false);
    }
  }
};

TEST_F(ConsoleTest, LocateAndReadBackTheCursor) {
  struct Case {
    int row, col;
    int gotRow, gotCol;
  };
  const Case cases[] = {
      {1, 1, 1, 1}, {25, 80, 25, 80}, {12, 40, 12, 40}, {0, 0, 1, 1}, {99, 99, 25, 80}};
  for (const Case& c : cases) {
    LOCATE(pc, c.row, c.col);
    EXPECT_EQ(CSRLIN(pc), c.gotRow);
    EXPECT_EQ(POS(pc), c.gotCol);
  }
  pc.screen.setActivePage(1);
  LOCATE(pc, 3, 4);
  EXPECT_EQ(pc.screen.cursor(1).row, 2);
  EXPECT_EQ(pc.screen.cursor(0).row, 24);
}

TEST_F(ConsoleTest, PrintWritesInTheCurrentColoursAndEndsTheLine) {
  COLOR(pc, 30, 1);
  LOCATE(pc, 3, 5);
  PRINT(pc, "Hi");
  EXPECT_EQ(Row(3), "    Hi");
  EXPECT_EQ(Attr(3, 5), 0x9E);
  EXPECT_EQ(Attr(3, 7), 0x07);
  EXPECT_EQ(CSRLIN(pc), 4);
  EXPECT_EQ(POS(pc), 1);

  COLOR(pc, 7, 0);
  PRINT(pc, "a", false);
  PRINT(pc, "b", false);
  EXPECT_EQ(Row(4), "ab");
  EXPECT_EQ(POS(pc), 3);
  PRINT(pc, "one\r\ntwo\nthree\rfour");  // CR LF counts once
  EXPECT_EQ(Row(4), "abone");
  EXPECT_EQ(Row(5), "two");
  EXPECT_EQ(Row(6), "three");
  EXPECT_EQ(Row(7), "four");
  EXPECT_EQ(CSRLIN(pc), 8);
}

TEST_F(ConsoleTest, LongTextWrapsAtColumn80) {
  LOCATE(pc, 2, 1);
  PRINT(pc, std::string(85, 'w'));
  EXPECT_EQ(Row(2), std::string(80, 'w'));
  EXPECT_EQ(Row(3), "wwwww");
  EXPECT_EQ(CSRLIN(pc), 4);

  // A full line followed by the line end takes one row, not two.
  LOCATE(pc, 10, 1);
  PRINT(pc, std::string(80, 'f'));
  EXPECT_EQ(CSRLIN(pc), 11);
  EXPECT_EQ(POS(pc), 1);
  PRINT(pc, "next");
  EXPECT_EQ(Row(11), "next");

  // The last cell of the screen fills without scrolling until more follows.
  LabelRows();
  LOCATE(pc, 25, 80);
  PRINT(pc, "Z", false);
  EXPECT_EQ(Row(1), "row1");
  EXPECT_EQ(pc.screen.charAt(0, 24, 79), 'Z');
  EXPECT_EQ(CSRLIN(pc), 25);
  PRINT(pc, "q", false);
  EXPECT_EQ(Row(1), "row2");
  EXPECT_EQ(Row(24), "row25" + std::string(74, ' ') + "Z");
  EXPECT_EQ(Row(25), "q");
}

TEST_F(ConsoleTest, ScrollingStaysInsideTheTextWindow) {
  LabelRows();
  COLOR(pc, 14, 4);
  VIEWPRINT(pc, 5, 10);
  LOCATE(pc, 9, 1);
  PRINT(pc, "a");
  PRINT(pc, "b");  // on row 10, the window's last row
  EXPECT_EQ(CSRLIN(pc), 10);
  EXPECT_EQ(Row(4), "row4");
  EXPECT_EQ(Row(5), "row6");
  EXPECT_EQ(Row(8), "aow9");
  EXPECT_EQ(Row(9), "bow10");
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(Attr(10, 1), MAKEATTR(14, 4));
  EXPECT_EQ(Row(11), "row11");
  EXPECT_EQ(Row(25), "row25");

  CLS(pc);
  EXPECT_EQ(CSRLIN(pc), 5);
  EXPECT_EQ(POS(pc), 1);
  for (int r = 5; r <= 10; ++r) EXPECT_EQ(Row(r), "") << r;
  EXPECT_EQ(Attr(7, 40), 0x4E);
  EXPECT_EQ(Row(4), "row4");
  EXPECT_EQ(Row(11), "row11");

  VIEWPRINT(pc, 3, 2);  // not a window: ignored
  EXPECT_EQ(pc.console.viewTop, 5);
  VIEWPRINT(pc);
  CLS(pc);
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(25), "");
  EXPECT_EQ(CSRLIN(pc), 1);
}

TEST_F(ConsoleTest, OutputBelowTheWindowDoesNotScrollOtherRows) {
  LabelRows();
  VIEWPRINT(pc, 1, 24);
  LOCATE(pc, 25, 1);
  PRINT(pc, "status");
  EXPECT_EQ(Row(25), "status");
  EXPECT_EQ(CSRLIN(pc), 24);
  EXPECT_EQ(Row(1), "row2");
}

TEST_F(ConsoleTest, CursorShape) {
  CURSOR(pc, false);
  EXPECT_FALSE(pc.screen.cursorVisible());
  CURSOR(pc, true, 0, 7);
  EXPECT_TRUE(pc.screen.cursorVisible());
  EXPECT_TRUE(pc.screen.cursorIsBlock());
  CURSOR(pc, true, 6, 7);
  EXPECT_FALSE(pc.screen.cursorIsBlock());
}

TEST_F(ConsoleTest, LineInputEchoesAndEdits) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int maxLength;
    std::string result;
    std::string shown;
  };
  const std::string bs = "\b";
  const Case cases[] = {
      {"plain", {"a", "b", "c", "\r"}, 255, "abc", "abc"},
      {"backspace", {"a", "b", "c", bs, "d", "\r"}, 255, "abd", "abd"},
      {"backspace to empty", {"x", bs, bs, "y", "\r"}, 255, "y", "y"},
      {"extended keys ignored",
       {"a", ExtendedKey(scan::kLeft), "\x1b", "b", "\r"},
       255,
       "ab",
       "ab"},
      {"limit", {"1", "2", "3", "4", "\r"}, 3, "123", "123"},
      {"high codes", {"\x82", "\xfe", "\xff", "\r"}, 255, "\x82\xfe", "\x82\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestPc tp;
    for (const auto& k : c.keys) tp.device.keys({k});
    LOCATE(tp.pc, 5, 10);
    const std::string got = LINEINPUT(tp.pc, c.maxLength);
    EXPECT_EQ(got, c.result);
    std::string row;
    for (int col = 9; col < 9 + static_cast<int>(c.shown.size()) + 2; ++col)
      row.push_back(static_cast<char>(tp.pc.screen.charAt(0, 4, col)));
    EXPECT_EQ(row, c.shown + "  ");
    EXPECT_EQ(CSRLIN(tp.pc), 6);
    EXPECT_EQ(POS(tp.pc), 1);
  }
}

// Pasted text is typed into the line, blanks and code page 437 letters
// included; the line takes no paste after it ends.
TEST_F(ConsoleTest, LineInputTakesPastedText) {
  LOCATE(pc, 5, 1);
  for (char ch : std::string("../d\x82j\x85/rep 1.txt")) {
    InputEvent e;
    e.key = std::string(1, ch);
    e.pasted = true;
    t.device.events.push_back(e);
  }
  t.device.type("\r");
  EXPECT_EQ(LINEINPUT(pc), "../d\x82j\x85/rep 1.txt");
  EXPECT_FALSE(pc.acceptPaste);
}

TEST_F(ConsoleTest, LineInputBackspacesAcrossTheRowEnd) {
  LOCATE(pc, 5, 79);
  t.device.type("abc\b\b\bz\r");
  EXPECT_EQ(LINEINPUT(pc), "z");
  EXPECT_EQ(Row(5), std::string(78, ' ') + "z");
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(CSRLIN(pc), 6);
}

}  // namespace
}  // namespace vwk
