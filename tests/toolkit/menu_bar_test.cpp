/*
 * Exercises the menu bar as a state machine that its caller drives through the mode value: kOpen
 * draws the bar and the pull-down, kPoll handles what has arrived and returns at once, kDone
 * reports a choice or Esc, and kClose puts the screen back. kModal does the whole run in one call.
 * Between calls the menu, item, key and mode stay with the caller, and the saved screen stays in a
 * MenuBarState, so the same variables have to be passed each time. The tests compare cells and
 * attributes with a snapshot of the patterned screen taken before the menu opened.
 */
#include "toolkit/menu_bar.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/devices.h"
#include "services/screen.h"
#include "tests/support/fake_device.h"
#include "tests/toolkit/screen_helpers.h"

namespace vwk {
namespace {

using test::Attr;
using test::Char;
using test::Text;

const std::string kUp = ExtendedKey(72), kDown = ExtendedKey(80), kLeft = ExtendedKey(75),
                  kRight = ExtendedKey(77), kHome = ExtendedKey(71), kEnd = ExtendedKey(79);

// Holds the menu, the screen and the caller-side variables that MENUBAR reads and updates, so a
// test can open the menu and then send it one key at a time.
class MenuBarTest : public ::testing::Test {
 protected:
  // Row 0 holds the titles and the rows below hold each menu's items, with "-" as a separator.
  // Only menu 1 has items, which leaves 2 and 3 for the cases without a pull-down. The pattern has
  // to be drawn before the snapshot, so that a cell not restored shows up as a difference.
  MenuBarTest() : text(5, 3), off(5, 3) {
    text(0, 0) = "\xF0";
    text(0, 1) = " File ";
    text(0, 2) = " Report ";
    text(0, 3) = " Quit ";
    text(1, 1) = "Load Application...";
    text(2, 1) = "Load Form...";
    text(3, 1) = "-";
    text(4, 1) = "Change Directory...";
    text(5, 1) = "Shell to OS";
    test::FillPattern(t.pc);
    before = test::Page0(t.pc);
  }

  // Starts on item 1 whatever an earlier run left behind. After the call mode is kPoll, ready for
  // Poll.
  void Open(int startMenu = 1) {
    menu = startMenu;
    item = 1;
    mode = menu_mode::kOpen;
    MENUBAR(t.pc, text, off, menu, item, key, mode, colours, state);
  }
  // Makes one call with at most one new key; an empty string stands for a poll where nothing was
  // typed.
  void Poll(const std::string& k) {
    if (!k.empty()) t.device.keys({k});
    MENUBAR(t.pc, text, off, menu, item, key, mode, colours, state);
  }
  // The highlighted row of the File pull-down (0 = none).
  int HighlightedRow() {
    // Item n is drawn on row n + 2, below the bar and the top frame, so rows 3 to 7 cover the five
    // items. Column 5 is the first one inside the frame. The scan goes on after a hit so that a
    // highlight left behind on another row is noticed.
    int found = 0;
    for (int row = 3; row <= 7; ++row) {
      const int a = Attr(t.pc, row, 5);
      if (a == colours.MenuHiliteColour || a == colours.MenuHiliteOffColour) {
        EXPECT_EQ(found, 0) << "two highlighted rows";
        found = row;
      }
    }
    return found;
  }

  test::TestPc t;
  Array2D<std::string> text;
  // Any nonzero entry switches the item off; the tests use both -1 and 1.
  Array2D<std::int16_t> off;
  ColourSet colours = ColourDisplaySet(3);
  // Its save member holds the covered part of the screen while the menu is open and is empty again
  // after closing.
  MenuBarState state;
  int menu = 0, item = 1, mode = 0;
  std::string key;
  std::string before;
};

TEST_F(MenuBarTest, OpenDrawsBarTitleAndPullDown) {
  Open();
  EXPECT_EQ(mode, menu_mode::kPoll);
  EXPECT_EQ(Text(t.pc, 1, 1, 30), " \xF0   File    Report    Quit   ");
  for (int col = 1; col <= 80; ++col) {
    // The open title is lit one column beyond its text on both sides: " File " fills 5 to 10 and
    // the highlight 4 to 11. Its attribute is the bar's background as a bright foreground on
    // black: 0x30 / 16 + 8 = 11.
    const bool title = col >= 4 && col <= 11;
    EXPECT_EQ(Attr(t.pc, 1, col), title ? 0x30 / 16 + 8 : 0x30) << col;
  }
  // The longest item has 19 characters; a blank and a frame on each side make 23 columns, 4 to 26.
  EXPECT_EQ(Text(t.pc, 2, 4, 26), "\xD5" + std::string(21, '\xCD') + "\xB8");
  EXPECT_EQ(Text(t.pc, 3, 4, 26), "\xB3 Load Application... \xB3");
  EXPECT_EQ(Text(t.pc, 5, 4, 26), "\xC3" + std::string(21, '\xC4') + "\xB4");
  EXPECT_EQ(Text(t.pc, 7, 4, 26), "\xB3 Shell to OS         \xB3");
  EXPECT_EQ(Text(t.pc, 8, 4, 26), "\xC0" + std::string(21, '\xC4') + "\xD9");
  EXPECT_EQ(Attr(t.pc, 2, 4), colours.MenuFrameColour);
  EXPECT_EQ(Attr(t.pc, 4, 6), colours.MenuItemColour);
  EXPECT_EQ(HighlightedRow(), 3);
  EXPECT_EQ(Attr(t.pc, 3, 4), colours.MenuFrameColour);  // frames are not highlighted
  // Shadow: two columns right of the box from row 3, one row below it.
  for (int row = 1; row <= 10; ++row) {
    for (int col = 1; col <= 30; ++col) {
      const bool shadow =
          ((col == 27 || col == 28) && row >= 3 && row <= 8) || (row == 9 && col >= 6 && col <= 28);
      EXPECT_EQ(Attr(t.pc, row, col) == 8, shadow) << row << "," << col;
    }
  }
  EXPECT_FALSE(t.pc.screen.cursorVisible());
}

TEST_F(MenuBarTest, KeysMoveThroughItemsAndMenus) {
  Open();
  struct Step {
    std::string key;
    int menu, item;
  };
  // Arrows skip the separator (2 to 4) and wrap at both ends, as do the menus, where 0 follows 3.
  // A character moves to the next item that starts with it, ignoring case, and then wraps: "l"
  // from item 3 gives 1, and again gives 2. "-" does reach the separator.
  const Step steps[] = {
      {kDown, 1, 2},  {kDown, 1, 4},  {kDown, 1, 5}, {kDown, 1, 1}, {kUp, 1, 5},    {kUp, 1, 4},
      {kUp, 1, 2},    {kEnd, 1, 5},   {kHome, 1, 1}, {"-", 1, 3},   {"l", 1, 1},    {"l", 1, 2},
      {"L", 1, 1},    {"z", 1, 1},    {"s", 1, 5},   {"S", 1, 5},   {kRight, 2, 1}, {kDown, 2, 1},
      {kRight, 3, 1}, {kRight, 0, 1}, {kLeft, 3, 1}, {kLeft, 2, 1}, {kLeft, 1, 1},  {kDown, 1, 2},
  };
  for (const Step& s : steps) {
    Poll(s.key);
    EXPECT_EQ(menu, s.menu) << ScanCode(s.key) << s.key;
    EXPECT_EQ(item, s.item) << ScanCode(s.key) << s.key;
    EXPECT_EQ(mode, menu_mode::kPoll);
    EXPECT_EQ(key, s.key);
    if (menu == 1) {
      EXPECT_EQ(HighlightedRow(), item + 2);
    }
  }
}

TEST_F(MenuBarTest, MenuWithoutItemsShowsTitleOnly) {
  Open();
  Poll(kRight);  // Report: the File pull-down goes away
  // A row takes 160 bytes, 80 cells of two bytes each, so this compares the page from row 2 down
  // and leaves out the bar.
  EXPECT_EQ(test::Page0(t.pc).substr(160), before.substr(160));
  for (int col = 4; col <= 11; ++col) EXPECT_EQ(Attr(t.pc, 1, col), 0x30);
  for (int col = 12; col <= 21; ++col) EXPECT_EQ(Attr(t.pc, 1, col), 0x30 / 16 + 8);
  Poll(kUp);
  EXPECT_EQ(item, 1);
  Poll("\r");
  EXPECT_EQ(mode, menu_mode::kDone);
  EXPECT_EQ(key, "\r");
  EXPECT_EQ(menu, 2);
  EXPECT_EQ(item, 1);
}

// A disabled item can be highlighted, in its own colour, but Enter on it changes nothing: the mode
// stays kPoll and the saved screen is kept. Once the highlight has moved to an enabled item, Enter
// works.
TEST_F(MenuBarTest, DisabledItemIgnoresEnter) {
  off(2, 1) = -1;
  Open();
  Poll(kDown);
  EXPECT_EQ(Attr(t.pc, 4, 5), colours.MenuHiliteOffColour);
  Poll("\r");
  EXPECT_EQ(mode, menu_mode::kPoll);
  EXPECT_FALSE(state.save.empty());
  Poll(kUp);
  EXPECT_EQ(Attr(t.pc, 4, 5), colours.MenuItemOffColour);
  EXPECT_EQ(Attr(t.pc, 3, 5), colours.MenuHiliteColour);
  Poll("\r");
  EXPECT_EQ(mode, menu_mode::kDone);
  EXPECT_EQ(item, 1);
}

TEST_F(MenuBarTest, EscThenCloseRestoresScreen) {
  Open();
  Poll(kRight);
  Poll(kLeft);
  Poll(kDown);
  Poll("\x1b");
  EXPECT_EQ(mode, menu_mode::kDone);
  EXPECT_EQ(key, "\x1b");
  // Closing is a separate step for the caller: this call restores the page, bar included, and
  // frees the saved screen.
  mode = menu_mode::kClose;
  Poll("");
  EXPECT_EQ(mode, menu_mode::kClose);
  EXPECT_EQ(test::Page0(t.pc), before);
  EXPECT_TRUE(state.save.empty());
}

TEST_F(MenuBarTest, PollWithoutKeyReturnsAtOnce) {
  Open();
  Poll("");
  Poll("");
  EXPECT_EQ(key, "");
  EXPECT_EQ(mode, menu_mode::kPoll);
  // The device counts how often it was asked to wait; a poll must never block its caller.
  EXPECT_EQ(t.device.waits, 0);
}

// The caller may change item or menu between polls. The next call redraws to match, even without a
// key.
TEST_F(MenuBarTest, CallerChangesFollowOnPoll) {
  Open();
  item = 4;
  Poll("");
  EXPECT_EQ(HighlightedRow(), 6);
  menu = 3;
  Poll("");
  EXPECT_EQ(test::Page0(t.pc).substr(160), before.substr(160));
  EXPECT_EQ(Attr(t.pc, 1, 24), 0x30 / 16 + 8);
}

TEST_F(MenuBarTest, ModalRunsUntilChoiceAndRestores) {
  menu = 1;
  item = 1;
  mode = menu_mode::kModal;
  // "x" starts no item, so the highlight stays on item 2, where Down had put it, until Enter takes
  // it.
  t.device.keys({kDown, "x", "\r"});
  MENUBAR(t.pc, text, off, menu, item, key, mode, colours, state);
  EXPECT_EQ(mode, menu_mode::kModal);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(key, "\r");
  EXPECT_EQ(test::Page0(t.pc), before);
  EXPECT_TRUE(t.device.events.empty());
}

// Clicks on a modal menu bar: "c:ROW,COL" is a left click (1-based), other
// entries are keys. File's pull-down spans columns 4-26, items on rows 3-7.
TEST_F(MenuBarTest, ClicksOpenTitlesAndChooseItems) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    bool loadFormOff;
    std::string key;
    int menu, item;
  };
  // Row 6 is item 4, so one click chooses it and returns Enter. A click outside the menu returns
  // Esc. A title without items needs two clicks, the first to open it and the second to choose it,
  // with item 1 reported.
  const Case cases[] = {
      {"item chosen", {"c:6,8"}, false, "\r", 1, 4},
      {"separator ignored, outside closes", {"c:5,8", "c:15,40"}, false, "\x1b", 1, 1},
      {"frames ignored", {"c:2,10", "c:4,4", "c:5,26", "\x1b"}, false, "\x1b", 1, 1},
      {"title without items: second click chooses", {"c:1,24", "c:1,24"}, false, "\r", 3, 1},
      {"title opens its menu", {"c:1,15", "\x1b"}, false, "\x1b", 2, 1},
      {"disabled item only highlighted", {"c:4,8", "\x1b"}, true, "\x1b", 1, 2},
  };
  for (const Case& c : cases) {
    test::TestPc pc;
    MOUSERST(pc.pc);
    // Set for each case because the array belongs to the fixture and would carry the last case's
    // value over.
    off(2, 1) = c.loadFormOff ? 1 : 0;
    for (const std::string& in : c.input) {
      if (in.rfind("c:", 0) == 0) {
        // Reading stops at the comma, so "6,8" gives row 6 here, and the column comes from the
        // text after the comma.
        const int row = std::stoi(in.substr(2));
        const int col = std::stoi(in.substr(in.find(',') + 1));
        pc.device.mouseAt(row - 1, col - 1, 1);
        pc.device.mouseAt(row - 1, col - 1, 0);
      } else {
        pc.device.keys({in});
      }
    }
    MenuBarState st;
    int m = 1, i = 1, md = menu_mode::kModal;
    std::string k;
    MENUBAR(pc.pc, text, off, m, i, k, md, colours, st);
    EXPECT_EQ(k, c.key) << c.name;
    EXPECT_EQ(m, c.menu) << c.name;
    EXPECT_EQ(i, c.item) << c.name;
  }
}

// The same click outside that closes a modal menu with Esc is ignored when the menu is polled.
// Three empty polls give both the press and the release time to be handled.
TEST_F(MenuBarTest, PolledMenuLeavesAClickOutsideAlone) {
  MOUSERST(t.pc);
  Open();
  t.device.mouseAt(14, 39, 1);
  t.device.mouseAt(14, 39, 0);
  for (int k = 0; k < 3; ++k) Poll("");
  EXPECT_EQ(mode, menu_mode::kPoll) << "Esc would run the highlighted command";
  EXPECT_EQ(key, "");
}

// With Alt held, a letter only moves the highlight; the choice comes on the first poll that finds
// Alt up, and is reported as Enter. When the key matched no item, the release does nothing.
TEST_F(MenuBarTest, AltLetterChoosesOnRelease) {
  struct Case {
    std::string key;  // typed with Alt held
    int item;
    bool chosen;
  };
  const Case cases[] = {
      {ExtendedKey(31), 5, true},   // Alt+S: Shell to OS
      {"c", 4, true},               // a letter reported with Alt
      {ExtendedKey(44), 1, false},  // Alt+Z: no item
      {ExtendedKey(59), 1, false},  // Alt+F1: not a letter
  };
  for (const Case& c : cases) {
    // A fresh state keeps the Alt handling of one case from reaching the next.
    state = MenuBarState{};
    Open();
    t.device.events.push_back({InputEvent::Kind::kKey, c.key, true, 0, 0, 0});
    Poll("");
    EXPECT_EQ(item, c.item);
    EXPECT_EQ(mode, menu_mode::kPoll);
    Poll("");  // Alt is up now
    EXPECT_EQ(mode, c.chosen ? menu_mode::kDone : menu_mode::kPoll);
    EXPECT_EQ(key, c.chosen ? "\r" : "");
    mode = menu_mode::kClose;
    Poll("");
  }
}

// The box is 18 columns wide and would run from 71 to 88, so it moves left to 63 to 80. That
// leaves no room for the shadow on the right, and only the row below the box, from column 65, is
// shaded.
TEST_F(MenuBarTest, PullDownAtColumn80ClipsItsShadow) {
  Array2D<std::string> wide(2, 1);
  wide(0, 0) = std::string(68, 'A');
  wide(0, 1) = " X ";
  wide(1, 1) = "Long item text";
  Array2D<std::int16_t> wideOff(2, 1);
  menu = 1;
  item = 1;
  mode = menu_mode::kOpen;
  MENUBAR(t.pc, wide, wideOff, menu, item, key, mode, colours, state);
  // Title at 71..75; box pulled back so that its right frame is column 80.
  EXPECT_EQ(Char(t.pc, 2, 63), '\xD5');
  EXPECT_EQ(Char(t.pc, 2, 80), '\xB8');
  EXPECT_EQ(Text(t.pc, 3, 63, 80), "\xB3 Long item text \xB3");
  EXPECT_EQ(Attr(t.pc, 3, 64), colours.MenuHiliteColour);
  EXPECT_EQ(Attr(t.pc, 3, 79), colours.MenuHiliteColour);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool shadow = row == 5 && col >= 65;
      EXPECT_EQ(Attr(t.pc, row, col) == 8, shadow) << row << "," << col;
    }
  }
  // Rows follow each other directly in screen memory, so a shadow drawn past column 80 would land
  // at the start of the next row. The first four cells of these rows must therefore be unchanged.
  for (int row = 3; row <= 6; ++row) {
    EXPECT_EQ(test::Page0(t.pc).substr(static_cast<std::size_t>((row - 1) * 160), 8),
              before.substr(static_cast<std::size_t>((row - 1) * 160), 8))
        << row;
  }
}

// The first title starts in column 2, the rest of the row is filled with blanks in the given
// attribute, and the cursor stays where the caller had it.
TEST(BarLine, TitlesTwoColumnsApart) {
  test::TestPc t;
  Array2D<std::string> text(1, 2);
  text(0, 0) = "One";
  text(0, 1) = "Two";
  text(0, 2) = "Three";
  LOCATE(t.pc, 7, 9);
  BARLINE(t.pc, text, 0x70);
  EXPECT_EQ(Text(t.pc, 1, 1, 80), " One  Two  Three" + std::string(64, ' '));
  EXPECT_EQ(Attr(t.pc, 1, 80), 0x70);
  EXPECT_EQ(CSRLIN(t.pc), 7);
  EXPECT_EQ(POS(t.pc), 9);
}

// MENUKEY returns the column of the title whose first nonblank character goes with the Alt key,
// ignoring case, or -1. Plain characters do not count, so "F" without Alt finds nothing.
TEST(MenuKey, AltLettersAndDigitsFindTitles) {
  Array2D<std::string> text(1, 3);
  text(0, 0) = " File ";
  text(0, 1) = " report ";
  text(0, 2) = "2 Two";
  text(0, 3) = "\xF0";
  struct Case {
    std::string key;
    int menu;
  };
  const Case cases[] = {
      {ExtendedKey(33), 0},   // Alt+F
      {ExtendedKey(19), 1},   // Alt+R
      {ExtendedKey(121), 2},  // Alt+2
      {ExtendedKey(16), -1},  // Alt+Q
      {"F", -1},
      {std::string("\0\0", 2), -1},
  };
  // Both are kept across the calls: the first call builds codes from the titles and clears the
  // flag, and later calls use codes as it is.
  bool rebuild = true;
  std::string codes;
  for (const Case& c : cases) {
    EXPECT_EQ(MENUKEY(c.key, text, rebuild, codes), c.menu) << ScanCode(c.key);
    EXPECT_FALSE(rebuild);
  }
  text(0, 0) = " Quit ";
  // The title has changed but the flag is still clear, so the lookup uses the old codes. A caller
  // that changes titles must set rebuild again.
  EXPECT_EQ(MENUKEY(ExtendedKey(16), text, rebuild, codes), -1);  // not rebuilt yet
  rebuild = true;
  EXPECT_EQ(MENUKEY(ExtendedKey(16), text, rebuild, codes), 0);
}

}  // namespace
}  // namespace vwk
