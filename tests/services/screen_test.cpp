/*
 * Checks the text screen services by calling them on a Pc over a fake device, then looking at the
 * cells, buffers, cursor or returned values they leave. A cell is two bytes in page memory,
 * character first and attribute second, and a row is 160 bytes. Positions come in three forms that
 * must not be mixed: 1-based rows and columns in the box calls and the fixture's helpers, 0-based
 * ones in CursorPos, charAt and attrAt, and byte offsets in the buffer moves. Calls that print
 * start at a page's cursor, so a test sets the cursor before printing and after switching the
 * active page.
 */
#include "services/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/devices.h"
#include "tests/support/fake_device.h"

namespace vwk {
namespace {

// GoogleTest builds a new fixture for each test, so pages, cursors, mouse state and the active
// page start afresh and the tests may run in any order.
class ScreenTest : public ::testing::Test {
 protected:
  test::TestPc t;
  // An alias into t, which is declared first and so is already constructed when this is bound.
  Pc& pc = t.pc;

  // Characters of a 1-based row, columns from..to.
  std::string Text(int row, int from = 1, int to = 80, int page = 0) const {
    std::string s;
    for (int c = from; c <= to; ++c)
      s.push_back(static_cast<char>(pc.screen.charAt(page, row - 1, c - 1)));
    return s;
  }
  int Attr(int row, int col, int page = 0) const {
    return pc.screen.attrAt(page, row - 1, col - 1);
  }
  // Sets the cursor that cursor() gives without a page number. After setActivePage this must be
  // called again, since the page switched to has its own cursor.
  void At(int row, int col) { pc.screen.cursor() = CursorPos{row - 1, col - 1}; }
  // Fills page 0 with a pattern of characters and attributes.
  void Pattern() {
    // Neighbouring cells differ in both bytes, so a copy that is one cell or one row off shows up.
    // Row 6, column 40 is r = 5, c = 39: the character is 'A' + 44 % 26 = 'S' and the attribute is
    // 35 + 39 = 74.
    for (int r = 0; r < pc.screen.rows(); ++r) {
      for (int c = 0; c < 80; ++c) {
        std::uint8_t* cell = pc.screen.page(0) + r * 160 + c * 2;
        cell[0] = static_cast<std::uint8_t>('A' + (r + c) % 26);
        cell[1] = static_cast<std::uint8_t>((r * 7 + c) & 0x7F);
      }
    }
  }
};

TEST_F(ScreenTest, KeepAttributeWritesCharactersOnlyAndPaintboxColoursOnly) {
  PAINTBOX(pc, 3, 10, 3, 14, 0x1E);
  At(3, 10);
  PRINTATR(pc, "Hello", kKeepAttr);
  EXPECT_EQ(Text(3, 10, 14), "Hello");
  for (int c = 10; c <= 14; ++c) EXPECT_EQ(Attr(3, c), 0x1E);

  PAINTBOX(pc, 3, 10, 3, 14, 0x70);
  EXPECT_EQ(Text(3, 10, 14), "Hello");
  for (int c = 10; c <= 14; ++c) EXPECT_EQ(Attr(3, c), 0x70);
  EXPECT_EQ(Attr(3, 9), 0x07);
  EXPECT_EQ(Attr(3, 15), 0x07);
}

TEST_F(ScreenTest, PrintatrContinuesOnNextRowAndKeepsCursor) {
  At(4, 78);
  PRINTATR(pc, "ABCDEF", 0x4F);
  EXPECT_EQ(Text(4, 78, 80), "ABC");
  EXPECT_EQ(Text(5, 1, 3), "DEF");
  EXPECT_EQ(Attr(5, 3), 0x4F);
  EXPECT_EQ(Attr(5, 4), 0x07);
  // The cursor is 0-based: row 3, column 77 is still the row 4, column 78 set above, although the
  // text ran on to the next row.
  EXPECT_EQ(pc.screen.cursor().row, 3);
  EXPECT_EQ(pc.screen.cursor().col, 77);
}

TEST_F(ScreenTest, WritesPastThePageAreSkipped) {
  pc.screen.page(1)[0] = 'Z';
  At(25, 71);
  // The start is byte 24 * 160 + 140 = 3980. Ten cells reach the end of the visible page at 4000,
  // 48 more fill its memory up to 4096, and the other 442 characters must be dropped.
  PRINTATR(pc, std::string(500, 'x'), 0x12);
  EXPECT_EQ(Text(25, 71, 80), std::string(10, 'x'));
  EXPECT_EQ(pc.screen.page(1)[0], 'Z');  // the next page is not touched
  pc.screen.setActivePage(3);
  pc.screen.cursor() = CursorPos{24, 0};
  PRINTATR(pc, std::string(1000, 'y'), 0x12);  // last page: nothing beyond memory
  EXPECT_EQ(pc.screen.charAt(3, 24, 79), 'y');

  // Huge rectangles and coordinates outside the screen are skipped.
  PAINTBOX(pc, -300, -300, 300, 300, 0x55);
  PAINTBOX(pc, 26, 1, 400, 80, 0x66);
  std::vector<std::int16_t> box(10);
  // The rectangle is 4 by 4, so 16 cells are asked for with a buffer of 10, on top of a corner
  // that lies off the screen.
  SAVEBOX(pc, 24, 79, 27, 82, box);
  RESTBOX(pc, 24, 79, 27, 82, box);
  // Row 25 from column 79, then the rest of the page's memory (48 cells).
  std::string text(60, '?');
  READSCRN(pc, 25, 79, text);
  EXPECT_EQ(text, std::string(50, 'x') + std::string(10, '?'));
}

TEST_F(ScreenTest, EmptyTextWritesNothing) {
  At(1, 1);
  PRINTATR(pc, "", 0x70);
  PRINTPG(pc, "", 0x70, -1);
  EXPECT_EQ(Attr(1, 1), 0x07);
  std::string empty;
  // The length of the string passed in is the number of cells to read, so an empty one asks for
  // none.
  READSCRN(pc, 1, 1, empty);
  EXPECT_TRUE(empty.empty());
}

TEST_F(ScreenTest, PrintpgWritesAtThatPagesCursor) {
  pc.screen.cursor(2) = CursorPos{9, 4};
  PRINTPG(pc, "page2", 0x31, 2);
  EXPECT_EQ(Text(10, 5, 9, 2), "page2");
  EXPECT_EQ(Attr(10, 5, 2), 0x31);
  EXPECT_EQ(Text(10, 5, 9, 0), "     ");
  pc.screen.setActivePage(1);
  pc.screen.cursor(1) = CursorPos{0, 0};
  // Page -1 means the active page, here page 1, and the text starts at that page's own cursor.
  PRINTPG(pc, "act", kKeepAttr, -1);
  EXPECT_EQ(Text(1, 1, 3, 1), "act");
  PRINTPG(pc, "bad", 0x31, 7);  // no such page
  PRINTPG(pc, "bad", 0x31, -2);
}

TEST_F(ScreenTest, ClearToEndOfLine) {
  struct Case {
    int col;
    int attr;
    int firstBlank;
    int expectAttr;
  };
  // An expectAttr of -1 says that the attributes must still be the pattern's. Columns 1 and 80 are
  // the two extremes: a whole row blanked, and a single cell.
  const Case cases[] = {{1, 0x17, 1, 0x17}, {80, 0x17, 80, 0x17}, {40, kKeepAttr, 40, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    Pattern();
    At(6, c.col);
    CLEAREOL(pc, c.attr);
    for (int col = 1; col <= 80; ++col) {
      // Recomputes Pattern's formula for row index 5 instead of keeping a copy of the page, so the
      // two must be changed together.
      const std::uint8_t before = static_cast<std::uint8_t>('A' + (5 + col - 1) % 26);
      const int beforeAttr = (5 * 7 + col - 1) & 0x7F;
      if (col < c.firstBlank) {
        EXPECT_EQ(pc.screen.charAt(0, 5, col - 1), before);
        EXPECT_EQ(Attr(6, col), beforeAttr);
      } else {
        EXPECT_EQ(pc.screen.charAt(0, 5, col - 1), ' ');
        EXPECT_EQ(Attr(6, col), c.expectAttr < 0 ? beforeAttr : c.expectAttr);
      }
    }
    EXPECT_EQ(Text(7, 1, 1), std::string(1, static_cast<char>('A' + 6 % 26)));  // next row kept
    EXPECT_EQ(pc.screen.cursor().col, c.col - 1);
  }
}

TEST_F(ScreenTest, PaintboxCountsModulo256) {
  struct Case {
    int top, left, bottom, right;
    int cells;  // cells recoloured
  };
  const Case cases[] = {
      {5, 5, 5, 5, 1},    // one cell
      {2, 3, 4, 6, 12},   // 3 rows x 4 columns
      {1, 1, 1, 256, 0},  // 256 columns count as 0
      {1, 1, 1, 257, 1},  // 257 count as 1
      {3, 1, 2, 80, 0},   // bottom above top: count 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.right);
    // Cells painted by the case before would otherwise be counted again.
    pc.screen.clear();
    PAINTBOX(pc, c.top, c.left, c.bottom, c.right, 0x2A);
    int painted = 0;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) painted += Attr(r, col) == 0x2A;
    EXPECT_EQ(painted, c.cells);
  }
}

TEST_F(ScreenTest, PaintboxWrapsPastTheRightEdge) {
  PAINTBOX(pc, 2, 79, 2, 82, 0x2A);  // columns 81, 82 are row 3's first cells
  EXPECT_EQ(Attr(2, 79), 0x2A);
  EXPECT_EQ(Attr(2, 80), 0x2A);
  EXPECT_EQ(Attr(3, 1), 0x2A);
  EXPECT_EQ(Attr(3, 2), 0x2A);
  EXPECT_EQ(Attr(3, 3), 0x07);
}

TEST_F(ScreenTest, SaveboxRestboxRestoreTheRectangleExactly) {
  Pattern();
  std::vector<std::int16_t> buffer(4 * 10, 0);
  SAVEBOX(pc, 3, 20, 6, 29, buffer);
  // Row by row, character in the low byte.
  EXPECT_EQ(buffer[0] & 0xFF, pc.screen.charAt(0, 2, 19));
  EXPECT_EQ((buffer[0] >> 8) & 0xFF, pc.screen.attrAt(0, 2, 19));
  EXPECT_EQ(buffer[10] & 0xFF, pc.screen.charAt(0, 3, 19));
  // The 4000 bytes are the 25 visible rows of 80 cells, taken before the page is overwritten.
  const std::vector<std::uint8_t> before(pc.screen.page(0), pc.screen.page(0) + 4000);

  At(3, 20);
  // 200 characters from row 3, column 20 end in row 5, so in row 6 just the colours change,
  // through the PAINTBOX below.
  PRINTATR(pc, std::string(200, '#'), 0x4E);
  PAINTBOX(pc, 1, 1, 25, 80, 0x61);
  RESTBOX(pc, 3, 20, 6, 29, buffer);
  for (int r = 3; r <= 6; ++r) {
    for (int c = 20; c <= 29; ++c) {
      const std::size_t at = static_cast<std::size_t>((r - 1) * 160 + (c - 1) * 2);
      EXPECT_EQ(pc.screen.page(0)[at], before[at]);
      EXPECT_EQ(pc.screen.page(0)[at + 1], before[at + 1]);
    }
  }
  // Row 7 lies just under the rectangle and must keep the new colour, which shows that RESTBOX
  // stops at row 6.
  EXPECT_EQ(Attr(7, 20), 0x61);

  // A buffer shorter than the rectangle: only its cells are used.
  std::vector<std::int16_t> small(3, 0x4141);
  RESTBOX(pc, 10, 1, 12, 80, small);
  EXPECT_EQ(Text(10, 1, 4), std::string("AAA") + static_cast<char>(pc.screen.charAt(0, 9, 3)));
  SAVEBOX(pc, 1, 1, 25, 80, small);
}

TEST_F(ScreenTest, WholeScreenSaveAndPartialRestore) {
  Pattern();
  std::vector<std::int16_t> saved(2000);
  SCRTOBUF(pc, 0, saved, 0, 2000, false);
  const std::vector<std::uint8_t> before(pc.screen.page(0), pc.screen.page(0) + 4000);
  pc.screen.clear();
  const int a = 5, b = 8;
  // The buffer position and the count are in cells, but the screen position is in bytes. Rows 5 to
  // 8 are elements 320 to 639, going to byte offset 640.
  BUFTOSCR(pc, saved, static_cast<std::size_t>((a - 1) * 80), (a - 1) * 160, (b - a + 1) * 80,
           false);
  for (int r = 1; r <= 25; ++r) {
    const bool restored = r >= a && r <= b;
    const std::size_t at = static_cast<std::size_t>((r - 1) * 160);
    EXPECT_EQ(pc.screen.page(0)[at], restored ? before[at] : ' ') << r;
    EXPECT_EQ(pc.screen.page(0)[at + 1], restored ? before[at + 1] : 0x07) << r;
  }
}

TEST_F(ScreenTest, CopiesReadFromPageZeroAndRunBackward) {
  At(1, 1);
  PRINTATR(pc, "ABCDE", 0x1F);
  // With page 1 active, the results below can come out right only if the copies use page 0.
  pc.screen.setActivePage(1);
  std::vector<std::int16_t> buf(5);
  SCRTOBUF(pc, 8, buf, 4, 5, true);  // cells E, D, C, B, A into buf[4..0]
  std::string got;
  for (auto w : buf) got.push_back(static_cast<char>(w & 0xFF));
  EXPECT_EQ(got, "ABCDE");
  EXPECT_EQ((buf[0] >> 8) & 0xFF, 0x1F);

  // Starts at the last element and the fifth cell of row 2 (byte 168) and steps both down, so the
  // text lands in reading order.
  BUFTOSCR(pc, buf, 4, 160 + 8, 5, true);
  EXPECT_EQ(Text(2, 1, 5), "ABCDE");
  EXPECT_EQ(Attr(2, 1), 0x1F);

  // Out of range on either side: skipped.
  SCRTOBUF(pc, 0, buf, 3, 5, false);  // only buf[3], buf[4] exist
  EXPECT_EQ(buf[3] & 0xFF, 'A');
  EXPECT_EQ(buf[4] & 0xFF, 'B');
  // buf now holds A, B, C, A, B. Elements 0 and 1 fall on offsets -4 and -2 and are dropped, yet
  // still use up their places, so C, A, B land on the first three cells and the D stays.
  BUFTOSCR(pc, buf, 0, -4, 5, false);  // two cells before the screen are skipped
  EXPECT_EQ(Text(1, 1, 4), "CABD");
  BUFTOSCR(pc, buf, 2, 3998, 5, false);
  EXPECT_EQ(Text(25, 80, 80), "C");
  BUFTOSCR(pc, buf, 0, 0, 5, true);  // backward from element 0: one cell
  EXPECT_EQ(Text(1, 1, 4), "AABD");
  BUFTOSCR(pc, buf, 4, 4, 5, true);  // elements 4, 3, 2 to offsets 4, 2, 0
  EXPECT_EQ(Text(1, 1, 4), "CABD");
}

TEST_F(ScreenTest, OverlappingMovesShiftCellsAsTheFieldEditorNeeds) {
  struct Case {
    int from, to, count;
    bool backward;
    const char* expect;
  };
  // from and to are byte offsets, two per cell. In the first case D moves from 6 to 8, then C, B
  // and A follow, each read before it is overwritten. The third case has the same overlap run
  // forward, so each step reads the A just written.
  const Case cases[] = {
      {6, 8, 4, true, "AABCDF"},   // cells 1-4 one place right, last cell first
      {2, 0, 4, false, "BCDEEF"},  // cells 2-5 one place left, first cell first
      {0, 2, 4, false, "AAAAAF"},  // forward copy rightwards smears the first cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    At(1, 1);
    PRINTATR(pc, "ABCDEF", 0x07);
    SCRTOSCR(pc, c.from, c.to, c.count, c.backward);
    EXPECT_EQ(Text(1, 1, 6), c.expect);
  }
}

TEST_F(ScreenTest, ReadscrnReadsPageZeroWhateverPageIsActive) {
  At(7, 30);
  PRINTATR(pc, "Hello", 0x70);
  pc.screen.setActivePage(2);
  At(7, 30);
  PRINTATR(pc, "Other", 0x70);
  std::string text = "?????";
  READSCRN(pc, 7, 30, text);
  EXPECT_EQ(text, "Hello");
  std::string tail(52, 'x');
  READSCRN(pc, 25, 79, tail);  // 50 cells up to the end of the page, the rest is kept
  EXPECT_EQ(tail, std::string(50, ' ') + "xx");
}

TEST_F(ScreenTest, PrintwinShowsSlicesPaddedToWidth) {
  const std::vector<std::string> lines = {"unused", "Alpha", "Be", "", "Gamma ray"};
  At(10, 5);
  // The arguments after lines are first element, number of rows, first character (1-based), width,
  // attribute and page. The window covers columns 5 to 8, so the fifth character in the checks
  // below is an untouched blank.
  PRINTWIN(pc, lines, 1, 5, 2, 4, 0x1E, -1);  // elements 1..5; 5 is past the array
  EXPECT_EQ(Text(10, 5, 9), "lpha ");         // 4 characters from position 2
  EXPECT_EQ(Text(11, 5, 9), "e    ");
  EXPECT_EQ(Text(12, 5, 9), "     ");
  EXPECT_EQ(Text(13, 5, 9), "amma ");
  EXPECT_EQ(Text(14, 5, 9), "     ");
  EXPECT_EQ(Attr(12, 8), 0x1E);
  EXPECT_EQ(Attr(12, 9), 0x07);
  EXPECT_EQ(pc.screen.cursor().row, 9);
  EXPECT_EQ(pc.screen.cursor().col, 4);

  // First character beyond the line: a blank row; 255 keeps the colours.
  At(20, 1);
  PRINTWIN(pc, lines, 1, 1, 9, 3, kKeepAttr, 0);
  EXPECT_EQ(Text(20, 1, 4), "    ");
  EXPECT_EQ(Attr(20, 1), 0x07);

  // Another page, at that page's cursor.
  pc.screen.cursor(1) = CursorPos{0, 0};
  PRINTWIN(pc, lines, 4, 1, 1, 12, 0x20, 1);
  EXPECT_EQ(Text(1, 1, 12, 1), "Gamma ray   ");
}

TEST_F(ScreenTest, AttributesSplitAndJoin) {
  const SplitAttr s = SPLITATR(0x9E);
  // 0x9E has low four bits 14, background bits 1 and the top bit set. The top bit counts as 16 in
  // the foreground, giving 14 + 16 = 30.
  EXPECT_EQ(s.foreground, 30);
  EXPECT_EQ(s.background, 1);
  EXPECT_EQ(MAKEATTR(30, 1), 0x9E);
  // Every byte value must survive the split and join, so no bit is lost or shared between the two
  // parts.
  for (int a = 0; a < 256; ++a) {
    const SplitAttr p = SPLITATR(a);
    EXPECT_EQ(MAKEATTR(p.foreground, p.background), a);
  }
}

TEST_F(ScreenTest, DisplayTypeIsDetectedOnceFromTheTerminal) {
  struct Case {
    bool colour;
    int type;
    int mode;
  };
  for (const Case c : {Case{true, 3, 3}, Case{false, 1, 7}}) {
    // A new Pc for each case, because the detected type is kept once found.
    test::TestPc tp;
    tp.device.isColour = c.colour;
    EXPECT_EQ(DISPTYPE(tp.pc), c.type);
    // The device now reports the opposite, so the second call gives the same type only if the
    // first answer was kept.
    tp.device.isColour = !c.colour;
    EXPECT_EQ(DISPTYPE(tp.pc), c.type);
    const VideoInfo v = VIDINFO(tp.pc);
    EXPECT_EQ(v.mode, c.mode);
    EXPECT_EQ(v.columns, 80);
    EXPECT_EQ(v.rows, 25);
    EXPECT_EQ(v.pageSize, 4096);
  }
  pc.screen.setRows(50);
  pc.screen.setActivePage(2);
  const VideoInfo v = VIDINFO(pc);
  EXPECT_EQ(v.rows, 50);
  EXPECT_EQ(v.page, 2);
  EXPECT_EQ(v.pageSize, pc.screen.pageSize());
}

TEST_F(ScreenTest, WritesLeaveThePointerHiddenLevelBalanced) {
  ASSERT_EQ(MOUSERST(pc), -1);
  MOUSESHO(pc);
  // The final check means something only if the level is 0 here, hence an ASSERT. Any hiding done
  // by the six calls below must be undone by the time they return.
  ASSERT_EQ(pc.mouse.hideLevel, 0);
  At(1, 1);
  PRINTATR(pc, "x", 7);
  PAINTBOX(pc, 1, 1, 2, 2, 7);
  std::vector<std::int16_t> buf(4);
  SAVEBOX(pc, 1, 1, 2, 2, buf);
  RESTBOX(pc, 1, 1, 2, 2, buf);
  SCRTOBUF(pc, 0, buf, 0, 4, false);
  BUFTOSCR(pc, buf, 0, 0, 4, false);
  EXPECT_EQ(pc.mouse.hideLevel, 0);
}

}  // namespace
}  // namespace vwk
