/*
 * Checks how a grid of character cells is fitted onto a terminal with fewer rows, first by leaving
 * out rows that carry nothing and, when those run short, by a sliding window. Put and Grid fill a
 * CellGrid, Input turns it into the facts that ChooseView takes, and ExpectSound tests the result
 * against rules that hold for any screen before a table gives the exact rows. Grid rows are
 * indices from 0 in the code and numbers from 1 in most tables, so OneBased and ZeroBased stand
 * between the two. The last tests run ScreenView over several updates and cover the notice for
 * terminals that are too small.
 */
#include "platform/screen_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "platform/cp437.h"
#include "platform/headless_device.h"

namespace vwk {
namespace {

// Writes character and attribute pairs straight into the active page. One byte of text fills one
// cell, so frame characters are given as code page 437 bytes such as \xba, not as UTF-8. Nothing
// clips at the end of the row: the caller keeps col plus the text length within 80.
void Put(CellGrid& g, int row, int col, const std::string& text, std::uint8_t attr = 0x07) {
  std::uint8_t* p = g.page(g.activePage()) + row * CellGrid::kRowBytes + col * 2;
  for (char c : text) {
    *p++ = static_cast<std::uint8_t>(c);
    *p++ = attr;
  }
}

// The expected top is the index of the first grid row shown. With 25 rows on 24 it can only be 0
// (rows 1-24) or 1 (rows 2-25). A cursor on row 12 or so is visible either way and leaves the
// previous top alone, while one on row 1 or row 25 decides it.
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
  // The fixed seed gives the same 5000 trials on each run, so a trial number printed by a failure
  // can be found again.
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
      // The rows in view are top to top + 23. A cursor on index 24 therefore demands top 1, and
      // one on index 0 demands top 0.
      ASSERT_GE(f.cursorRow, top) << trial;
      ASSERT_LT(f.cursorRow, top + 24) << trial;
    }
    // Rows 1 and 25 cannot both fit into 24 lines. When the cursor is shown on row 1 it wins, and
    // this is the one case where a changed last row may stay hidden.
    if (f.lastRowChanged && !(f.cursorShown && f.cursorRow == 0)) {
      ASSERT_EQ(top, 1) << trial;
    }
  }
}

// Screens of the two programs as the headless driver dumped them at 80 x 25.
const std::map<std::string, ScreenDump>& Images() {
  // Built on the first call and kept until the program ends, so the file is read once and
  // references into the map stay valid across tests.
  static const std::map<std::string, ScreenDump> images = [] {
    std::map<std::string, ScreenDump> m;
    // The key is copied from d.name before the rest of the dump is moved, because a pair builds
    // its first member first. If two dumps share a name, emplace keeps the earlier one.
    for (ScreenDump& d :
         ReadScreenDumps(std::string(VWK_SOURCE_DIR) + "/tests/platform/screen_images.txt"))
      m.emplace(d.name, std::move(d));
    return m;
  }();
  return images;
}

// Rebuilds the live grid from a dump, so the view is chosen from the same cells, colours and
// cursor that the screen had.
CellGrid Grid(const ScreenDump& d) {
  CellGrid g;
  for (int r = 0; r < 25; ++r) {
    // Convert before counting: a frame character takes three bytes in UTF-8 but one in code page
    // 437, so only the converted string has one byte per column.
    const std::string cells = Utf8ToCp437(d.text.at(static_cast<std::size_t>(r)));
    EXPECT_EQ(cells.size(), 80u) << d.name << " row " << r + 1;
    // The size check above reports a short row but does not stop, so the second bound keeps the
    // loop inside the string.
    for (int c = 0; c < 80 && c < static_cast<int>(cells.size()); ++c) {
      std::uint8_t* p = g.page(g.activePage()) + r * CellGrid::kRowBytes + c * 2;
      p[0] = static_cast<std::uint8_t>(cells[static_cast<std::size_t>(c)]);
      p[1] = d.attrs.at(static_cast<std::size_t>(r)).at(static_cast<std::size_t>(c));
    }
  }
  // Dumps count the cursor from 1, the grid from 0.
  g.cursor() = {d.cursorRow - 1, d.cursorCol - 1};
  g.setCursorVisible(d.cursorShown);
  return g;
}

// Leaves previous and the two change flags at their defaults. A test that depends on an earlier
// view or on changed rows sets them itself afterwards.
ViewInput Input(const CellGrid& g, int terminalRows) {
  ViewInput in;
  in.page = g.page(g.activePage());
  in.gridRows = g.rows();
  in.terminalRows = terminalRows;
  in.cursorShown = g.cursorVisible();
  in.cursorRow = g.cursor().row;
  return in;
}

// 1-based rows, as a person reads them off the screen.
std::vector<int> OneBased(const std::vector<int>& rows) {
  std::vector<int> out;
  for (int r : rows) out.push_back(r + 1);
  return out;
}
std::vector<int> ZeroBased(const std::vector<int>& rows) {
  std::vector<int> out;
  for (int r : rows) out.push_back(r - 1);
  return out;
}

// What every view must give: rows 1 and 25 and the cursor's row in view,
// nothing but empty rows left out, rows in order, one per terminal row.
void ExpectSound(const CellGrid& g, const ViewInput& in, const ViewChoice& v,
                 const std::string& name) {
  const std::vector<bool> empty = EmptyRows(in.page, in.gridRows);
  // A wrong size returns from this helper only, and the calling test goes on. The checks of front
  // and back below rely on the size being right.
  ASSERT_EQ(static_cast<int>(v.rows.size()), std::min(in.terminalRows, in.gridRows)) << name;
  EXPECT_TRUE(std::is_sorted(v.rows.begin(), v.rows.end())) << name;
  // A row listed as left out must be empty and must not also be shown.
  for (int r : v.leftOut) {
    EXPECT_TRUE(empty[static_cast<std::size_t>(r)]) << name << ": row " << r + 1 << " carries text";
    EXPECT_EQ(std::count(v.rows.begin(), v.rows.end(), r), 0) << name;
  }
  // The counts add up only if nothing but empty rows was dropped, as with 2 left out and 23 shown
  // of 25. When a window also cuts rows off, say 1 left out and 23 shown, the sum is 24 and row 1
  // or row 25 may rightly be missing.
  if (v.leftOut.size() + v.rows.size() == static_cast<std::size_t>(in.gridRows)) {
    EXPECT_EQ(v.rows.front(), 0) << name << ": the menu bar row";
    EXPECT_EQ(v.rows.back(), in.gridRows - 1) << name << ": row 25";
  }
  if (g.cursorVisible()) {
    EXPECT_EQ(std::count(v.rows.begin(), v.rows.end(), g.cursor().row), 1)
        << name << ": the cursor's row";
  }
}

// A row counts as empty in two ways. Its inside may be blank in one colour between frame edges, as
// index 4 is although its colour differs from the row above, or it may repeat the row above in
// both characters and attributes, as index 8 and 11 do. A single letter (5), a single cell's
// colour (6) or a changed attribute on a frame edge (9) is enough to keep a row.
TEST(ScreenView, EmptyRowsAreRepeatsAndBlankInsides) {
  CellGrid g;
  Put(g, 0, 0, std::string(80, ' '), 0x70);                     // bar
  Put(g, 2, 0, "\xba" + std::string(78, ' ') + "\xba", 0x1e);   // frame inside
  Put(g, 3, 0, "\xba" + std::string(78, ' ') + "\xba", 0x1e);   // the same again
  Put(g, 4, 0, "\xba" + std::string(78, ' ') + "\xba", 0x1f);   // other colour
  Put(g, 5, 0, "\xba" + std::string(77, ' ') + "x\xba", 0x1e);  // one character
  Put(g, 6, 0, "\xba" + std::string(78, ' ') + "\xba", 0x1e);
  Put(g, 6, 40, " ", 0x70);                     // one cell's colour
  Put(g, 7, 0, std::string(80, '\xcd'), 0x1e);  // a frame's edge
  Put(g, 8, 0, std::string(80, '\xcd'), 0x1e);  // repeated
  Put(g, 9, 0, std::string(80, '\xcd'), 0x1f);  // attribute differs
  Put(g, 10, 0, "Label: ", 0x07);
  Put(g, 11, 0, "Label: ", 0x07);  // text repeated from the row above
  // Put writes to the active page, so reading page 0 relies on a new grid having that page active.
  // Index 1, 12 and 24 were not written and stand for untouched rows.
  const std::vector<bool> empty = EmptyRows(g.page(0), 25);
  const std::vector<std::pair<int, bool>> cases = {
      {0, false}, {1, true}, {2, true},  {3, true},   {4, true},  {5, false}, {6, false},
      {7, false}, {8, true}, {9, false}, {10, false}, {11, true}, {12, true}, {24, true},
  };
  for (const auto& [row, want] : cases)
    EXPECT_EQ(empty[static_cast<std::size_t>(row)], want) << "row " << row + 1;
}

// The views of real screens on terminals of 24 and 23 rows: which rows are
// left out (1-based), chosen from the side opposite the cursor.
TEST(ScreenView, RealScreensKeepTheBarTheLastRowAndTheCursor) {
  struct Case {
    const char* image;
    int terminalRows;
    std::vector<int> leftOut;
  };
  // As many rows are listed as the terminal is short. For each image the row left out at 24 is
  // also left out at 23, so the shorter terminal adds one row to the same choice.
  const Case cases[] = {
      {"main-menu", 24, {23}},
      {"main-menu", 23, {15, 23}},
      {"file-pull-down", 24, {23}},
      {"file-pull-down", 23, {15, 23}},
      {"form-pick-list", 24, {23}},
      {"form-pick-list", 23, {15, 23}},
      {"company-form", 24, {22}},
      {"company-form", 23, {21, 22}},
      {"company-delete-question", 24, {4}},
      {"company-delete-question", 23, {4, 6}},
      {"company-no-match", 24, {4}},
      {"company-no-match", 23, {4, 6}},
      {"contact-form", 24, {22}},
      {"contact-form", 23, {21, 22}},
      {"contact-printer-not-ready", 24, {22}},
      {"contact-printer-not-ready", 23, {21, 22}},
      {"calls-form", 24, {22}},
      {"calls-form", 23, {21, 22}},
      {"escrow-menu", 24, {24}},
      {"escrow-menu", 23, {23, 24}},
      {"escrow-transfer", 24, {24}},
      {"escrow-transfer", 23, {23, 24}},
      {"escrow-transfer-question", 24, {24}},
      {"escrow-transfer-question", 23, {23, 24}},
      {"escrow-route", 24, {24}},
      {"escrow-route", 23, {23, 24}},
      {"escrow-report", 24, {24}},
      {"escrow-report", 23, {23, 24}},
      {"escrow-report-file", 24, {2}},
      {"escrow-report-file", 23, {2, 3}},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.image) + " at " + std::to_string(c.terminalRows);
    // Stops with the image's name if the dump is missing, before at() would throw.
    ASSERT_EQ(Images().count(c.image), 1u) << c.image;
    const CellGrid g = Grid(Images().at(c.image));
    const ViewInput in = Input(g, c.terminalRows);
    const ViewChoice v = ChooseView(in);
    ExpectSound(g, in, v, name);
    EXPECT_EQ(OneBased(v.leftOut), c.leftOut) << name;
  }
}

// The choice holds while it works: rows left out last time stay out while
// they are still empty and the cursor is not on them; only the rows that no
// longer qualify are chosen again.
TEST(ScreenView, KeepsItsChoiceWhileItStillWorks) {
  struct Case {
    const char* name;
    const char* image;
    int terminalRows;
    std::vector<int> previous;  // 1-based rows left out last time
    int cursorRow;              // 1-based; 0 = as in the image
    std::vector<int> leftOut;
  };
  // With rows 21 and 22 out and the cursor moving to 22, row 22 must come back, 21 stays out and
  // row 4 takes the free place. The last two cases show that the previous list may stem from
  // another screen: its rows are tested again, and a number beyond the grid must not be used as an
  // index.
  const Case cases[] = {
      {"cursor moved down: the bottom rows stay out", "company-form", 23, {21, 22}, 20, {21, 22}},
      {"cursor onto a row left out", "company-form", 24, {22}, 22, {4}},
      {"one of two rows taken by the cursor", "company-form", 23, {21, 22}, 22, {4, 21}},
      {"a pull-down over row 3, row 9 still empty", "file-pull-down", 23, {3, 9}, 0, {9, 23}},
      {"a pull-down's shadow over row 8", "file-pull-down", 24, {8}, 0, {23}},
      {"a row left out before that is not empty here", "escrow-menu", 24, {11}, 0, {24}},
      {"a grid row beyond this screen is ignored", "escrow-menu", 24, {40}, 0, {24}},
  };
  for (const Case& c : cases) {
    CellGrid g = Grid(Images().at(c.image));
    // The cursor is switched on as well, since a hidden one puts no demand on the view.
    if (c.cursorRow > 0) {
      g.cursor() = {c.cursorRow - 1, 10};
      g.setCursorVisible(true);
    }
    ViewInput in = Input(g, c.terminalRows);
    in.previous.leftOut = ZeroBased(c.previous);
    const ViewChoice v = ChooseView(in);
    ExpectSound(g, in, v, c.name);
    EXPECT_EQ(OneBased(v.leftOut), c.leftOut) << c.name;
  }
}

// Too few empty rows: those there are are left out, and a window slides over
// the rest as it did on a screen without any.
TEST(ScreenView, FallsBackToAWindowOverTheRowsThatRemain) {
  CellGrid g;
  // The 25 texts all differ, so no row is blank or a repeat of the one above, and the only empty
  // row is the one a case blanks.
  for (int r = 0; r < 25; ++r) Put(g, r, 0, "Row " + std::to_string(r + 1), 0x07);
  struct Case {
    const char* name;
    int terminalRows;
    int blankRow;  // 1-based; 0 = none
    bool cursorShown;
    int cursorRow;  // 1-based
    bool lastRowChanged, otherRowsChanged;
    int firstShown, lastShown;  // 1-based
  };
  // In the last two cases, leaving out row 12 leaves 24 rows for 23 lines. The window then has one
  // step to slide: rows 2-25 or rows 1-24, both without row 12.
  const Case cases[] = {
      {"no empty row, row 25 new", 24, 0, false, 1, true, false, 2, 25},
      {"no empty row, a field typed", 24, 0, true, 6, false, true, 1, 24},
      {"no empty row, cursor on row 25", 24, 0, true, 25, false, true, 2, 25},
      {"two short, row 25 new", 23, 0, false, 1, true, false, 3, 25},
      {"two short, one empty row, row 25 new", 23, 12, false, 1, true, false, 2, 25},
      {"two short, one empty row, typing", 23, 12, true, 6, false, true, 1, 24},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that a row blanked for one is not still blank in the next.
    CellGrid s = g;
    if (c.blankRow > 0) Put(s, c.blankRow - 1, 0, std::string(80, ' '), 0x07);
    s.cursor() = {c.cursorRow - 1, 0};
    s.setCursorVisible(c.cursorShown);
    ViewInput in = Input(s, c.terminalRows);
    in.lastRowChanged = c.lastRowChanged;
    in.otherRowsChanged = c.otherRowsChanged;
    const ViewChoice v = ChooseView(in);
    ASSERT_EQ(static_cast<int>(v.rows.size()), c.terminalRows) << c.name;
    EXPECT_EQ(v.rows.front() + 1, c.firstShown) << c.name;
    EXPECT_EQ(v.rows.back() + 1, c.lastShown) << c.name;
    // Only the empty row is listed in leftOut. Rows cut off by the window are missing from rows
    // but not named here, so the two lists together need not cover the grid.
    if (c.blankRow > 0) {
      EXPECT_EQ(OneBased(v.leftOut), std::vector<int>{c.blankRow}) << c.name;
    }
    if (c.cursorShown) {
      EXPECT_EQ(std::count(v.rows.begin(), v.rows.end(), c.cursorRow - 1), 1) << c.name;
    }
  }
}

// A session through ScreenView: typing into a field and a question on row 25
// leave the view as it was; a terminal as tall as the grid shows every row.
TEST(ScreenView, HoldsStillFromKeyToKey) {
  CellGrid g = Grid(Images().at("company-form"));
  ScreenView v;
  // Kept as a copy, to compare with the views of the later updates.
  const std::vector<int> first = v.update(g, 24).rows;
  EXPECT_EQ(v.terminalRow(21), -1) << "row 22 left out";
  EXPECT_EQ(v.terminalRow(24), 23);
  EXPECT_EQ(v.gridRow(23), 24);
  // The row left out still counts beyond the view, so terminal index 30 gives grid index 31.
  EXPECT_EQ(v.gridRow(30), 31) << "beyond the view: counted on";
  v.inputTaken();
  Put(g, 4, 16, "42", 0x70);
  g.cursor() = {4, 18};
  EXPECT_EQ(v.update(g, 24).rows, first) << "typing";
  v.inputTaken();
  Put(g, 24, 17, "DELETE this Record!  Are you sure? (Y/N)", 0x70);
  // Row 25 is already on the last terminal line, so neither the new text nor the cursor there
  // gives a reason to move the picture.
  g.cursor() = {24, 57};
  EXPECT_EQ(v.update(g, 24).rows, first) << "a question";
  // Extra terminal lines add no rows: at 30 lines the view still ends with the grid's 25.
  EXPECT_EQ(v.update(g, 25).rows.size(), 25u);
  EXPECT_EQ(v.update(g, 30).rows.size(), 25u);
}

// Two rows fewer than the grid still fit, so the limit follows its height: 23 for 25 rows, 41 for
// 43. The width must be at least 80 whatever the height, as the case with 79 columns shows.
TEST(ScreenView, NoticeOnlyBelowTwoRowsShort) {
  struct Case {
    int gridRows, rows, cols;
    bool fits;
  };
  const Case cases[] = {
      {25, 25, 80, true},  {25, 24, 80, true},  {25, 23, 80, true},
      {25, 22, 80, false}, {25, 23, 79, false}, {25, 60, 200, true},
      {43, 41, 80, true},  {43, 40, 80, false}, {50, 48, 80, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TerminalFits(c.gridRows, c.rows, c.cols), c.fits)
        << c.gridRows << " rows on " << c.cols << "x" << c.rows;
}

TEST(ScreenView, NoticeWrapsToTheTerminal) {
  // The arguments are grid rows, terminal rows, then columns, while the text names columns first:
  // 20 and 200 read as "200 x 20". The 23 asked for is the 25 grid rows less two.
  const std::vector<std::string> wide = SmallTerminalNotice(25, 20, 200);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0],
            "Please make this window at least 80 x 23 characters (it is 200 x 20), or press q "
            "to quit.");
  const std::vector<std::string> narrow = SmallTerminalNotice(25, 30, 20);
  ASSERT_GT(narrow.size(), 3u);
  // Joining the lines with single blanks must give the whole sentence back, which proves that
  // wrapping breaks only between words and loses none.
  std::string joined;
  for (const std::string& line : narrow) {
    EXPECT_LE(line.size(), 20u) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, wide[0].substr(0, wide[0].find("200")) + "20 x 30), or press q to quit.");
  EXPECT_EQ(SmallTerminalNotice(25, 2, 20).size(), 2u) << "no more lines than rows";
}

TEST(ScreenView, QuitKeysOfTheNotice) {
  // Besides the letter in either case, Esc (\x1b) and Ctrl-C (\x03) quit; Enter and Ctrl-D (\x04)
  // do not.
  for (const char* key : {"q", "Q", "\x1b", "\x03"}) EXPECT_TRUE(IsNoticeQuitKey(key)) << key;
  for (const char* key : {"x", "\r", " ", "\x04"}) EXPECT_FALSE(IsNoticeQuitKey(key)) << key;
  // Built from a character list because a plain literal would end at the zero byte and pass an
  // empty key instead of these two bytes.
  EXPECT_FALSE(IsNoticeQuitKey(std::string{'\0', 'D'})) << "F10";
}

}  // namespace
}  // namespace vwk
