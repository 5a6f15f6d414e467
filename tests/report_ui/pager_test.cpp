// The preview pager on plain lines: paging, sideways scrolling, the search
// and the keys that end it, over a scripted device.
#include "Vrpt/ui/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/devices.h"
#include "tests/support/fake_device.h"
#include "tests/toolkit/screen_helpers.h"
#include "toolkit/colour_set.h"

namespace vwk::report {
namespace {

using test::FakeDevice;
using test::Text;

// 100 lines "Line 001 ..."; line 40 is 200 columns wide and ends in "EDGE".
std::vector<std::string> Document() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 100; ++i) {
    char buf[32];
    // Three digits keep each prefix 8 characters long, so text added to a line starts at the same
    // column.
    std::snprintf(buf, sizeof buf, "Line %03d", i);
    lines.emplace_back(buf);
  }
  // 8 + 188 + 4 = 200 characters, with "EDGE" at columns 196 to 199 counted from 0.
  lines[39] = std::string("Line 040") + std::string(188, '.') + "EDGE";
  lines[60] += " Smith";
  // Two matches in one line, at columns 9 and 19, in different case.
  lines[70] += " SMITH and smith";
  return lines;
}

// The device, screen and pager state last for a whole test, so a second Run goes on from where the
// first one ended.
class PagerTest : public ::testing::Test {
 protected:
  // Runs the pager over the keys (Esc added); the action that ended it.
  PagerAction Run(const std::vector<std::string>& keys, bool addEsc = true) {
    // All keys are queued before the pager starts, so the last one has to end it.
    for (const std::string& k : keys) device.keys({k});
    if (addEsc) device.keys({"\x1b"});
    return RunPager(pc, colours, "Preview: TEST", lines, state);
  }
  static std::string Ext(int scan) { return ExtendedKey(scan); }

  FakeDevice device;
  HostFiles files;
  // Built from device and files, which must stay declared above it because members are initialised
  // in that order.
  Pc pc{device, files};
  ColourSet colours = ColourDisplaySet(3);
  std::vector<std::string> lines = Document();
  PagerState state;
};

TEST_F(PagerTest, PagesAndScrollsSideways) {
  const struct {
    const char* what;
    std::vector<std::string> keys;
    int top, left;
    const char* row2;  // its first characters
  } cases[] = {
      {"start", {}, 0, 0, "Line 001"},
      {"PgDn", {Ext(scan::kPgDn)}, 23, 0, "Line 024"},
      {"PgDn past the end stops at the last page, whole screenfuls from the top",
       {Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kPgDn)},
       92,
       0,
       "Line 093"},
      {"Down after the last page stays",
       {Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kDown)},
       92,
       0,
       "Line 093"},
      {"Down at the last screenful stays", {Ext(scan::kEnd), Ext(scan::kDown)}, 77, 0, "Line 078"},
      {"PgDn PgUp", {Ext(scan::kPgDn), Ext(scan::kPgUp)}, 0, 0, "Line 001"},
      {"Up at the top stays", {Ext(scan::kUp)}, 0, 0, "Line 001"},
      {"Down twice", {Ext(scan::kDown), Ext(scan::kDown)}, 2, 0, "Line 003"},
      {"End", {Ext(scan::kEnd)}, 77, 0, "Line 078"},
      {"End then Home", {Ext(scan::kEnd), Ext(scan::kRight), Ext(scan::kHome)}, 0, 0, "Line 001"},
      {"Right", {Ext(scan::kRight)}, 0, 20, "        "},
      {"Right past the widest line stops at its last 80 columns",
       std::vector<std::string>(12, Ext(scan::kRight)), 0, 120, "        "},
      {"Left at the left edge stays", {Ext(scan::kLeft)}, 0, 0, "Line 001"},
      {"Ctrl+Right then Ctrl+Left",
       {Ext(scan::kCtrlRight), Ext(scan::kCtrlLeft)},
       0,
       0,
       "Line 001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state = {};
    EXPECT_EQ(Run(c.keys), PagerAction::kBack);
    EXPECT_EQ(state.top, c.top);
    EXPECT_EQ(state.left, c.left);
    EXPECT_EQ(Text(pc, 2, 1, 8), c.row2);
    EXPECT_NE(Text(pc, 1, 1, 80).find("Line " + std::to_string(c.top + 1) + " of 100"),
              std::string::npos);
  }
}

// Positive notches go down. Two make 6 lines; then -1 and -5 would end below 0 and stop at 0; from
// 75, four notches would give 87 and stop at 77.
TEST_F(PagerTest, WheelScrollsThreeLinesANotchWithinTheDocument) {
  MOUSERST(pc);
  const auto wheel = [&](int notches) {
    // Queued ahead of the Esc that Run adds, so the pager handles the wheel before it ends.
    device.events.push_back({InputEvent::Kind::kMouse, {}, false, 5, 5, 0, notches, false});
  };
  wheel(1);
  wheel(1);
  Run({});
  EXPECT_EQ(state.top, 6);
  EXPECT_EQ(Text(pc, 2, 1, 8), "Line 007");
  wheel(-1);
  wheel(-5);
  Run({});
  EXPECT_EQ(state.top, 0);
  state.top = 75;
  wheel(4);
  Run({});
  EXPECT_EQ(state.top, 77);
}

TEST_F(PagerTest, WideLineShowsItsEndAtTheRightEdge) {
  // Ctrl+Right goes to column offset 120, which puts "EDGE" at screen columns 196 - 120 + 1 = 77
  // to 80.
  state.top = 30;
  Run({Ext(scan::kCtrlRight)});
  // Line 40 is on row 11 (line 31 on row 2); its last four columns end the row.
  EXPECT_EQ(Text(pc, 11, 77, 80), "EDGE");
  EXPECT_NE(Text(pc, 1, 1, 80).find("Column 121"), std::string::npos);
}

// The place is where the search starts, itself included, and it does not wrap round to the top. A
// start beyond the line's end goes on with the next line, and an empty text is never found.
TEST(FindText, FindsWithoutRegardToCaseFromAPlace) {
  const std::vector<std::string> lines = {"alpha", "Beta gamma beta", "", "BETA"};
  const struct {
    const char* text;
    int line, column;
    bool found;
    int foundLine, foundColumn;
  } cases[] = {
      {"beta", 0, 0, true, 1, 0},     {"beta", 1, 1, true, 1, 11}, {"beta", 1, 12, true, 3, 0},
      {"beta", 3, 1, false, 3, 1},    {"GAMMA", 0, 0, true, 1, 5}, {"", 0, 0, false, 0, 0},
      {"alpha", 0, 99, false, 0, 99}, {"zeta", 0, 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.line));
    // Passed by reference: a match moves them to its start, and a failed search leaves them as
    // they were.
    int line = c.line, column = c.column;
    EXPECT_EQ(FindText(lines, c.text, line, column), c.found);
    EXPECT_EQ(line, c.foundLine);
    EXPECT_EQ(column, c.foundColumn);
  }
}

TEST_F(PagerTest, FindShowsTheMatchAndNextGoesOn) {
  // F, the text, Enter: the match comes into view, highlighted.
  Run({"F", "s", "m", "i", "t", "h", "\r"});
  EXPECT_EQ(state.matchLine, 60);
  EXPECT_EQ(state.matchColumn, 9);
  EXPECT_EQ(state.top, 60);
  EXPECT_EQ(Text(pc, 2, 10, 14), "Smith");
  EXPECT_EQ(test::Attr(pc, 2, 10), colours.MenuHiliteColour);
  // Column 15 is the first one after the match, so the highlight covers no more than the five
  // letters.
  EXPECT_EQ(test::Attr(pc, 2, 15), colours.TextColour);

  // N twice: the two matches of line 71, then no further one.
  Run({"n"});
  EXPECT_EQ(state.matchLine, 70);
  EXPECT_EQ(state.matchColumn, 9);
  Run({"N"});
  EXPECT_EQ(state.matchColumn, 19);
  EXPECT_TRUE(device.music.empty());
  // F3 repeats the search as N does. With no match left it keeps the old one, sounds and says so.
  Run({Ext(scan::kF3)});
  EXPECT_EQ(state.matchColumn, 19);
  EXPECT_EQ(device.music, std::vector<std::string>{"L64O3AFA"});
  EXPECT_EQ(Text(pc, 25, 2, 28), "No further match for: smith");
}

TEST_F(PagerTest, FindOffTheScreenScrollsSideways) {
  Run({"F", "e", "d", "g", "e", "\r"});
  EXPECT_EQ(state.matchLine, 39);
  EXPECT_GT(state.left, 0);
  // Document lines start on screen row 2 and columns on 1, hence the + 2 and + 1.
  const int row = state.matchLine - state.top + 2;
  const int col = state.matchColumn - state.left + 1;
  EXPECT_EQ(Text(pc, row, col, col + 3), "EDGE");
}

TEST_F(PagerTest, TextNotFoundIsSaidAndNothingMoves) {
  state.top = 5;
  Run({"F", "z", "z", "\r"});
  EXPECT_EQ(state.top, 5);
  EXPECT_EQ(state.matchLine, -1);
  // The two blanks at the end check that nothing else stands behind the message.
  EXPECT_EQ(Text(pc, 25, 2, 16), "Not found: zz  ");
  EXPECT_EQ(device.music.size(), 1u);
}

// No Esc is added, so the key itself must end the pager, in either case of the letter. The empty
// queue shows that both keys were read.
TEST_F(PagerTest, OutputKeysEndThePagerWhereItWas) {
  const struct {
    std::string key;
    PagerAction action;
  } cases[] = {{"t", PagerAction::kTextFile},
               {"P", PagerAction::kPrinter},
               {"c", PagerAction::kCsv},
               {"H", PagerAction::kHtml},
               {"\x1b", PagerAction::kBack}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    state = {};
    EXPECT_EQ(Run({Ext(scan::kPgDn), c.key}, false), c.action);
    EXPECT_EQ(state.top, 23);
    EXPECT_TRUE(device.events.empty());
  }
}

// With no lines the last top would be negative, so PgDn and End must leave it at 0.
TEST_F(PagerTest, EmptyDocumentSaysSo) {
  lines.clear();
  Run({Ext(scan::kPgDn), Ext(scan::kEnd)});
  EXPECT_EQ(state.top, 0);
  EXPECT_NE(Text(pc, 1, 1, 80).find("No lines"), std::string::npos);
}

}  // namespace
}  // namespace vwk::report
