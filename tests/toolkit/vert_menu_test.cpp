/*
 * Exercises a vertical pop-up menu, and the pick list and string sort that go with it, through
 * fake keyboard, mouse and clock. The fixture opens a menu in polled mode and feeds it one event
 * or time step per call, while choice, mode, key and state carry the menu from call to call.
 * Results are read from those variables and from the cells of page 0, which must match the earlier
 * snapshot once the menu is closed. The modal tests queue timed events first, because the single
 * call returns only when the menu has ended.
 */
#include "toolkit/vert_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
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

const std::string kUp = ExtendedKey(72), kDown = ExtendedKey(80), kPgUp = ExtendedKey(73),
                  kPgDn = ExtendedKey(81), kHome = ExtendedKey(71), kEnd = ExtendedKey(79),
                  kF1 = ExtendedKey(59);

std::vector<std::string> Numbered(int n) {
  // Items start at index 1. The tests count on the list ending at item n, not at the end of the
  // vector.
  std::vector<std::string> items(static_cast<std::size_t>(n) + 3);  // spare empty slots
  for (int i = 1; i <= n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Item%03d", i);
    items[static_cast<std::size_t>(i)] = buf;
  }
  return items;
}

class ListTest : public ::testing::Test {
 protected:
  // The snapshot is taken after the pattern is drawn and before a menu opens, so a later match
  // with page 0 proves that closing put back the cells under the box and its shadow.
  ListTest() {
    test::FillPattern(t.pc);
    before = test::Page0(t.pc);
    MOUSERST(t.pc);
  }

  // The cursor position at the opening call becomes the top left corner of the box. Opening draws
  // the menu and changes mode to kPoll, so the calls that follow are plain polls.
  void Open(std::vector<std::string> list, int row, int col, int w, int bottomLimit = 24,
            int startChoice = 1) {
    items = std::move(list);
    width = w;
    bottom = bottomLimit;
    choice = startChoice;
    LOCATE(t.pc, row, col);
    mode = menu_mode::kOpen;
    Call();
    EXPECT_EQ(mode, menu_mode::kPoll);
  }
  // One turn of the menu. The same state object has to be passed on each turn, since it holds the
  // open menu between calls.
  void Call() { VERTMENU(t.pc, items, choice, width, bottom, key, mode, colours, state); }
  void Key(const std::string& k) {
    t.device.keys({k});
    Call();
  }
  // A mouse event at a 1-based cell, then one poll.
  void Mouse(int row, int col, int buttons) {
    t.device.mouseAt(row - 1, col - 1, buttons);
    Call();
  }
  // Press and release are separate events, so a click takes two polls.
  void Click(int row, int col) {
    Mouse(row, col, 1);
    Mouse(row, col, 0);
  }
  // Lets time pass, then polls once with no new input.
  void Later(double seconds) {
    t.device.advance(seconds);
    Call();
  }
  // Looks at one cell per row, the first column of the bar, and fails the test if two rows are
  // lit. Returns 0 when none is, which matches no screen row.
  int HighlightedRow(int left, int firstRow, int lastRow) {
    int found = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
      if (Attr(t.pc, row, left + 1) == colours.MenuHiliteColour) {
        EXPECT_EQ(found, 0) << "two bars";
        found = row;
      }
    }
    return found;
  }
  int ThumbRow(int col, int firstRow, int lastRow) {
    int found = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
      if (Char(t.pc, row, col) == 4) {
        EXPECT_EQ(found, 0) << "two thumbs";
        found = row;
      }
    }
    return found;
  }

  test::TestPc t;
  std::string before;
  std::vector<std::string> items;
  ColourSet colours = ColourDisplaySet(3);
  VertMenuState state;
  int choice = 1, width = 8, bottom = 24, mode = 0;
  std::string key;
};

TEST_F(ListTest, ThreeItemGeometry) {
  Open({"", "Apple", "banana", "Berry"}, 5, 10, 8);
  EXPECT_EQ(Text(t.pc, 5, 10, 21), "\xC9" + std::string(10, '\xCD') + "\xBB");
  EXPECT_EQ(Text(t.pc, 6, 10, 21), "\xBA Apple    \xBA");
  EXPECT_EQ(Text(t.pc, 8, 10, 21), "\xBA Berry    \xBA");
  EXPECT_EQ(Text(t.pc, 9, 10, 21), "\xC8" + std::string(10, '\xCD') + "\xBC");
  EXPECT_EQ(Attr(t.pc, 5, 10), colours.MenuFrameColour);
  EXPECT_EQ(Attr(t.pc, 7, 12), colours.MenuItemColour);
  for (int row = 3; row <= 12; ++row) {
    for (int col = 8; col <= 26; ++col) {
      // The shadow is two columns wide on the right, starting one row down, and one row deep
      // below, starting two columns in. The pattern uses attributes 1 to 7, so a cell that reads 8
      // was not left by the pattern.
      const bool shadow = ((col == 22 || col == 23) && row >= 6 && row <= 9) ||
                          (row == 10 && col >= 12 && col <= 23);
      EXPECT_EQ(Attr(t.pc, row, col) == 8, shadow) << row << "," << col;
    }
  }
  // The bar covers columns left + 1 .. left + width + 1.
  EXPECT_EQ(Attr(t.pc, 6, 11), colours.MenuHiliteColour);
  EXPECT_EQ(Attr(t.pc, 6, 19), colours.MenuHiliteColour);
  EXPECT_EQ(Attr(t.pc, 6, 20), colours.MenuItemColour);
  EXPECT_FALSE(t.pc.screen.cursorVisible());

  struct Step {
    std::string key;
    int choice;
  };
  // A short list wraps at both ends. Letters ignore case and search onward from the current item:
  // b goes from Apple to banana, B on to Berry, and b round to banana again. A letter without a
  // match leaves the choice alone.
  const Step steps[] = {{kUp, 3}, {kUp, 2}, {kDown, 3}, {kDown, 1}, {"b", 2},  {"B", 3},
                        {"b", 2}, {"x", 2}, {"a", 1},   {"A", 1},   {kEnd, 3}, {kHome, 1}};
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(choice, s.choice) << s.key;
    EXPECT_EQ(HighlightedRow(10, 6, 8), 5 + s.choice) << s.key;
  }
  mode = menu_mode::kClose;
  Call();
  EXPECT_EQ(test::Page0(t.pc), before);
}

TEST_F(ListTest, HundredItemsScroll) {
  Open(Numbered(100), 4, 1, 7);
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item001");
  EXPECT_EQ(Text(t.pc, 23, 3, 9), "Item019");
  EXPECT_EQ(Text(t.pc, 24, 1, 11), "\xC8" + std::string(9, '\xCD') + "\xBC");
  // The scroll bar swaps the frame's foreground and background: a frame colour of 0x1F would give
  // 7 * 16 + 1 = 0x71.
  const int scrollAttr = (colours.MenuFrameColour & 7) * 16 + colours.MenuFrameColour / 16;
  EXPECT_EQ(Char(t.pc, 5, 11), 24);
  EXPECT_EQ(Char(t.pc, 23, 11), 25);
  EXPECT_EQ(Char(t.pc, 7, 11), '\xB2');
  EXPECT_EQ(Attr(t.pc, 12, 11), scrollAttr);
  // Items fill rows 5 to 23. The arrows take the first and last of these in the frame column,
  // which leaves rows 6 to 22 for the thumb.
  EXPECT_EQ(ThumbRow(11, 5, 23), 6);
  EXPECT_EQ(Attr(t.pc, 25, 5), 8);  // shadow row

  Key(kUp);
  EXPECT_EQ(choice, 1);  // no wrap in a scrolling list
  Key(kEnd);
  EXPECT_EQ(choice, 100);
  // 19 items fit, so the last page starts at 100 - 19 + 1 = 82.
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item082");
  EXPECT_EQ(Text(t.pc, 23, 3, 9), "Item100");
  EXPECT_EQ(HighlightedRow(1, 5, 23), 23);
  EXPECT_EQ(ThumbRow(11, 5, 23), 22);
  EXPECT_EQ(Char(t.pc, 6, 11), '\xB2');
  Key(kDown);
  EXPECT_EQ(choice, 100);

  struct Step {
    std::string key;
    int choice;
    int top;  // item shown on the first row
  };
  // A page key moves the top item and the choice by 19 together, so the bar keeps its row: 21 with
  // top 20 becomes 40 with top 39. At the end the top stops at 82 and the bar still keeps its row,
  // which is why 78 goes to 83 and not to 97.
  const Step steps[] = {
      {kHome, 1, 1},   {kPgDn, 20, 20}, {kDown, 21, 20}, {kPgDn, 40, 39},
      {kPgDn, 59, 58}, {kPgDn, 78, 77}, {kPgDn, 83, 82}, {kPgUp, 64, 63},
      {kUp, 63, 63},   {kUp, 62, 62},   {kPgUp, 43, 43}, {kPgUp, 24, 24},
      {kPgUp, 5, 5},   {kPgUp, 1, 1},   {kPgUp, 1, 1},   {kDown, 2, 1},
  };
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(choice, s.choice) << ScanCode(s.key);
    char buf[16];
    std::snprintf(buf, sizeof buf, "Item%03d", s.top);
    EXPECT_EQ(Text(t.pc, 5, 3, 9), buf) << ScanCode(s.key) << " " << s.choice;
    // Item rows start at 5, so choice 83 with item 82 on top belongs on row 6.
    EXPECT_EQ(HighlightedRow(1, 5, 23), 5 + s.choice - s.top);
  }
}

TEST_F(ListTest, LetterSearchScrollsToFoundItem) {
  std::vector<std::string> list(32);
  for (int i = 1; i <= 29; ++i) list[static_cast<std::size_t>(i)] = "apple" + std::to_string(i);
  list[30] = "Zed";
  Open(list, 4, 1, 8);
  Key("z");
  EXPECT_EQ(choice, 30);
  EXPECT_EQ(Text(t.pc, 23, 3, 5), "Zed");  // comes in at the last row
  EXPECT_EQ(HighlightedRow(1, 5, 23), 23);
  Key("A");
  EXPECT_EQ(choice, 1);  // wraps past the end
  EXPECT_EQ(Text(t.pc, 5, 3, 8), "apple1");
  EXPECT_EQ(HighlightedRow(1, 5, 23), 5);
}

TEST_F(ListTest, OpeningChoiceAndBottomLimit) {
  struct Case {
    int choice;
    int bottomIn;
    int expectedChoice;
    int expectedBottom;
    int topItem;
  };
  // A choice outside 1 to 100 falls back to 1, and a bottom limit of 0 or 99 becomes 24. Choice 10
  // fits on the first page, so the top stays at 1. Choice 50 opens as the top item, but 99 cannot,
  // as the top goes no further than 82.
  const Case cases[] = {
      {0, 24, 1, 24, 1},   {101, 24, 1, 24, 1},  {50, 0, 50, 24, 50},
      {10, 99, 10, 24, 1}, {99, 24, 99, 24, 82},
  };
  for (const Case& c : cases) {
    // A fresh state makes each case open a new menu instead of carrying on with the last one.
    state = VertMenuState{};
    Open(Numbered(100), 4, 1, 7, c.bottomIn, c.choice);
    EXPECT_EQ(choice, c.expectedChoice);
    EXPECT_EQ(bottom, c.expectedBottom);
    char buf[16];
    std::snprintf(buf, sizeof buf, "Item%03d", c.topItem);
    EXPECT_EQ(Text(t.pc, 5, 3, 9), buf) << c.choice;
    mode = menu_mode::kClose;
    Call();
    EXPECT_EQ(test::Page0(t.pc), before);
  }
}

TEST_F(ListTest, EndingKeysInPolledUse) {
  for (const std::string& k : {std::string("\r"), std::string("\x1b"), kF1}) {
    state = VertMenuState{};
    Open({"", "one", "two"}, 5, 10, 5);
    Key(kDown);
    Key(k);
    EXPECT_EQ(mode, menu_mode::kDone);
    EXPECT_EQ(key, k);
    EXPECT_EQ(choice, 2);
    // The cursor comes back with the ending key, before the picture is removed by the kClose call.
    EXPECT_TRUE(t.pc.screen.cursorVisible());
    EXPECT_NE(test::Page0(t.pc), before);  // still shown until closed
    mode = menu_mode::kClose;
    Call();
    EXPECT_EQ(test::Page0(t.pc), before);
  }
}

TEST_F(ListTest, PollWithoutInputReturnsAtOnce) {
  Open({"", "one", "two"}, 5, 10, 5);
  Call();
  Call();
  EXPECT_EQ(mode, menu_mode::kPoll);
  EXPECT_EQ(key, "");
  // A polled turn must hand control back to its caller, so it may not sleep on the device.
  EXPECT_EQ(t.device.waits, 0);
}

TEST_F(ListTest, RedrawModeShowsNewTexts) {
  Open({"", "one", "two"}, 5, 10, 5);
  // The menu is already drawn, so the new text is expected on the screen only after a kRedraw
  // turn.
  items[2] = "TWO!";
  mode = menu_mode::kRedraw;
  Call();
  EXPECT_EQ(mode, menu_mode::kPoll);
  EXPECT_EQ(Text(t.pc, 7, 12, 16), "TWO! ");
  EXPECT_EQ(Attr(t.pc, 7, 12), colours.MenuItemColour);
  EXPECT_EQ(Attr(t.pc, 6, 12), colours.MenuHiliteColour);
}

TEST_F(ListTest, ModalRestoresScreen) {
  items = {"", "one", "two", "three"};
  choice = 1;
  mode = menu_mode::kModal;
  LOCATE(t.pc, 5, 10);
  // Down goes to two, t moves on to three, and Esc ends the call. The modal call must find its
  // keys already queued.
  t.device.keys({kDown, "t", "\x1b"});
  Call();
  EXPECT_EQ(mode, menu_mode::kModal);
  EXPECT_EQ(key, "\x1b");
  // Esc does not put the starting choice back; the caller has to look at key to tell a cancel from
  // a pick.
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(test::Page0(t.pc), before);
  EXPECT_FALSE(state.open);
}

TEST_F(ListTest, EmptyListIsCancelled) {
  items = {"", "", ""};
  mode = menu_mode::kOpen;
  LOCATE(t.pc, 5, 10);
  Call();
  // An empty list ends in the opening call itself, with Esc as its key and nothing drawn, so the
  // caller needs no kClose turn to get the screen back.
  EXPECT_EQ(mode, menu_mode::kDone);
  EXPECT_EQ(key, "\x1b");
  EXPECT_EQ(test::Page0(t.pc), before);
}

// ---- mouse, polled with a stepped clock ----

TEST_F(ListTest, ClickAndDoubleClick) {
  Open({"", "one", "two", "three"}, 5, 10, 5);  // items on rows 6-8, columns 11-17
  Click(8, 12);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(mode, menu_mode::kPoll);
  // 0.6 s is over the 0.5 s limit, so the next click starts a new pair. The gap of 0.3 s after it
  // is within the limit.
  t.device.advance(0.6);
  Click(7, 14);  // too late for a double-click
  EXPECT_EQ(choice, 2);
  EXPECT_EQ(mode, menu_mode::kPoll);
  t.device.advance(0.3);
  Mouse(6, 14, 1);
  // The press alone moves the bar to item 1, yet the release below sets choice back to 2, where
  // the pair began.
  EXPECT_EQ(choice, 1);
  Mouse(6, 14, 0);  // second release within 0.5 s: the first click's item is chosen
  EXPECT_EQ(mode, menu_mode::kDone);
  EXPECT_EQ(key, "\r");
  EXPECT_EQ(choice, 2);
}

TEST_F(ListTest, DragHighlightsAndConfinesPointer) {
  Open({"", "one", "two", "three"}, 5, 10, 5);
  Mouse(6, 12, 1);
  // Mouse positions count eight units per cell from 0, so row 5 is 4 * 8 = 32 and column 11 is 10
  // * 8 = 80.
  EXPECT_EQ(t.pc.mouse.minY, 4 * 8);  // rows 5..9, columns 11..17
  EXPECT_EQ(t.pc.mouse.maxY, 8 * 8);
  EXPECT_EQ(t.pc.mouse.minX, 10 * 8);
  EXPECT_EQ(t.pc.mouse.maxX, 16 * 8);
  Mouse(7, 12, 1);
  EXPECT_EQ(choice, 2);
  Mouse(8, 13, 1);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(HighlightedRow(10, 6, 8), 8);
  Mouse(8, 13, 0);
  EXPECT_EQ(mode, menu_mode::kPoll);
  EXPECT_EQ(t.pc.mouse.maxY, 24 * 8);  // free again
  EXPECT_EQ(t.pc.mouse.maxX, 79 * 8);
}

TEST_F(ListTest, RightDoubleClickIsEsc) {
  Open({"", "one", "two", "three"}, 5, 10, 5);
  Mouse(20, 40, 2);
  Mouse(20, 40, 0);
  t.device.advance(0.6);
  Mouse(20, 40, 2);
  Mouse(20, 40, 0);
  EXPECT_EQ(mode, menu_mode::kPoll);
  t.device.advance(0.4);
  // The second right press is enough: Esc is reported before the release. The pointer is outside
  // the box, so the right button works anywhere on the screen.
  Mouse(20, 40, 2);
  EXPECT_EQ(mode, menu_mode::kDone);
  EXPECT_EQ(key, "\x1b");
}

TEST_F(ListTest, ClickOutsideIsLeftForTheCaller) {
  Open({"", "one", "two", "three"}, 5, 10, 5);
  Mouse(20, 50, 1);
  EXPECT_EQ(mode, menu_mode::kPoll);
  EXPECT_EQ(choice, 1);
  const MousePress pending = MOUSEPRS(t.pc, 1);
  EXPECT_EQ(pending.count, 1);
  EXPECT_EQ(pending.y / 8 + 1, 20);
  EXPECT_EQ(pending.x / 8 + 1, 50);
  Mouse(20, 50, 0);
  // Left unread by the caller, the next press outside is dropped on the
  // following turn.
  Mouse(21, 50, 1);
  Mouse(21, 50, 0);
  EXPECT_EQ(MOUSEPRS(t.pc, 1).count, 0);
  // The right frame is in column 18 and the shadow in 19 and 20. Click polls twice, so the press
  // is already dropped by the second turn.
  Click(6, 19);  // the shadow is outside too
  EXPECT_EQ(MOUSEPRS(t.pc, 1).count, 0);
  EXPECT_EQ(choice, 1);
}

TEST_F(ListTest, HeldArrowsRepeat) {
  Open(Numbered(100), 4, 1, 7);  // items rows 5-23, scroll bar in column 11
  Key(kEnd);                     // items 82..100 shown, choice 100
  Mouse(5, 11, 1);               // up arrow: the bar jumps to the first row
  EXPECT_EQ(choice, 82);
  struct Step {
    double after;
    int choice;
  };
  // Repeats start 0.25 s after the press and then come every 0.05 s. The steps add up to 0.10,
  // 0.25, 0.28, 0.30 and 0.35 s, so the second, fourth and fifth move the choice.
  const Step steps[] = {{0.1, 82}, {0.15, 81}, {0.03, 81}, {0.02, 80}, {0.05, 79}};
  for (const Step& s : steps) {
    Later(s.after);
    EXPECT_EQ(choice, s.choice);
  }
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item079");
  Mouse(5, 11, 0);
  Later(0.5);
  EXPECT_EQ(choice, 79);

  Key(kHome);
  Mouse(23, 11, 1);  // down arrow: the bar jumps to the last row
  EXPECT_EQ(choice, 19);
  Later(0.25);
  EXPECT_EQ(choice, 20);
  // Item 20 comes in at the last row, so the top item moves from 1 to 2.
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item002");
  Mouse(12, 11, 1);  // off the arrow: no repeats
  Later(0.3);
  EXPECT_EQ(choice, 20);
  Mouse(12, 11, 0);
}

TEST_F(ListTest, DragBeyondTheListRepeats) {
  Open(Numbered(100), 4, 1, 7);
  Mouse(22, 5, 1);
  EXPECT_EQ(choice, 18);
  Mouse(24, 5, 1);  // onto the bottom frame
  // The frame row counts as the last item row at first, which gives item 19. After that the list
  // scrolls with the same 0.25 s and 0.05 s timing as a held arrow.
  EXPECT_EQ(choice, 19);
  Later(0.2);
  EXPECT_EQ(choice, 19);
  Later(0.05);
  EXPECT_EQ(choice, 20);
  Later(0.05);
  EXPECT_EQ(choice, 21);
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item003");
  Mouse(30, 5, 1);  // the pointer stays confined to the box
  EXPECT_EQ(t.pc.mouse.y / 8 + 1, 24);
  Mouse(10, 5, 1);
  // Item 3 is on top at row 5, so row 10 shows item 3 + 5 = 8. Back inside the list the repeats
  // stop.
  EXPECT_EQ(choice, 8);
  Later(0.3);
  EXPECT_EQ(choice, 8);
  Mouse(10, 5, 0);
}

TEST_F(ListTest, ThumbDragAndTrackClicks) {
  Open(Numbered(100), 4, 1, 7);
  Mouse(6, 11, 1);  // on the thumb
  // While the thumb is held the pointer is confined to its track, rows 6 to 22 of column 11.
  EXPECT_EQ(t.pc.mouse.minY, 5 * 8);
  EXPECT_EQ(t.pc.mouse.maxY, 21 * 8);
  EXPECT_EQ(t.pc.mouse.minX, 10 * 8);
  EXPECT_EQ(t.pc.mouse.maxX, 10 * 8);
  // Row 14 is 8 of the 16 steps down the track, which gives item 50 of 100.
  Mouse(14, 11, 1);
  EXPECT_EQ(choice, 50);
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item050");
  Mouse(40, 11, 1);  // held to the end of the track
  EXPECT_EQ(choice, 100);
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item082");
  Mouse(22, 11, 0);
  EXPECT_EQ(choice, 100);

  Key(kHome);
  // A click on the track turns one page, as PgDn and PgUp do, and does not jump to the clicked
  // spot: item 20 puts the thumb on row 9, not on row 20.
  Click(20, 11);  // below the thumb
  EXPECT_EQ(choice, 20);
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item020");
  EXPECT_EQ(ThumbRow(11, 5, 23), 9);
  Click(7, 11);  // above it
  EXPECT_EQ(choice, 1);
  EXPECT_EQ(Text(t.pc, 5, 3, 9), "Item001");
}

// ---- the modal loop with a clock that moves only while it waits ----

// Events released at given times; waiting jumps the clock to the next event
// or the deadline, whichever comes first.
class TimedDevice : public test::FakeDevice {
 public:
  struct Timed {
    double at;
    InputEvent event;
  };
  // Events have to be added in order of time, because poll and wait look at the front one only.
  std::deque<Timed> timed;

  void MouseAt(double at, int row, int col, int buttons) {
    timed.push_back({at, {InputEvent::Kind::kMouse, {}, false, row - 1, col - 1, buttons}});
  }
  void KeyAt(double at, const std::string& k) {
    timed.push_back({at, {InputEvent::Kind::kKey, k, false, 0, 0, 0}});
  }

  // An event stays hidden until the clock reaches its time, so the menu sees the same gaps between
  // events as a user would make.
  std::optional<InputEvent> poll() override {
    if (timed.empty() || timed.front().at > clock) return std::nullopt;
    InputEvent e = timed.front().event;
    timed.pop_front();
    return e;
  }
  // Returns without moving the clock if an event is already due. Otherwise it jumps to the earlier
  // of the deadline and the next event: with a repeat due at 0.26 and a release at 0.32 it stops
  // at 0.26. waits counts the calls, so that a test can catch a busy loop.
  void wait(const CellGrid&, std::optional<double> deadline) override {
    ++waits;
    if (!timed.empty() && timed.front().at <= clock) return;
    std::optional<double> target = deadline;
    if (!timed.empty()) target = target ? std::min(*target, timed.front().at) : timed.front().at;
    // With no event left and no deadline nothing could ever wake the menu, so the test ends with
    // an exception instead of hanging.
    if (!target) throw InputClosed{};
    if (*target > clock) advance(*target - clock);
  }
};

struct TimedPc {
  // Members are built in the order declared, so device and files must stand before pc, which is
  // made from them.
  TimedDevice device;
  HostFiles files;
  Pc pc{device, files};
};

TEST(ListModal, HeldArrowWaitsForRepeatTimes) {
  TimedPc t;
  MOUSERST(t.pc);
  const double t0 = t.device.clock;
  t.device.MouseAt(t0 + 0.01, 5, 11, 1);
  t.device.MouseAt(t0 + 0.32, 5, 11, 0);
  t.device.KeyAt(t0 + 1.0, "\r");
  auto items = Numbered(100);
  // Opening on item 100 shows items 82 to 100, so the press on the up arrow has a page to jump
  // across and the repeats have room to scroll.
  int choice = 100, bottom = 24, mode = menu_mode::kModal;
  std::string key;
  VertMenuState state;
  LOCATE(t.pc, 4, 1);
  VERTMENU(t.pc, items, choice, 7, bottom, key, mode, ColourDisplaySet(3), state);
  // Press: 82; repeats at +0.25 and +0.30; released before +0.35.
  EXPECT_EQ(choice, 80);
  EXPECT_EQ(key, "\r");
  EXPECT_GE(t.device.clock, t0 + 1.0);
  EXPECT_LT(t.device.waits, 12);  // slept between events, never spun
}

TEST(ListModal, DoubleClickChoosesAndOutsideClickIsDropped) {
  TimedPc t;
  MOUSERST(t.pc);
  const double t0 = t.device.clock;
  t.device.MouseAt(t0 + 0.1, 20, 60, 1);  // outside the box
  t.device.MouseAt(t0 + 0.2, 20, 60, 0);
  t.device.MouseAt(t0 + 1.0, 8, 12, 1);
  t.device.MouseAt(t0 + 1.1, 8, 12, 0);
  // The second release comes 0.3 s after the first, so the pair counts as a double-click. No key
  // is queued, so nothing else can choose an item here.
  t.device.MouseAt(t0 + 1.3, 8, 12, 1);
  t.device.MouseAt(t0 + 1.4, 8, 12, 0);
  std::vector<std::string> items{"", "one", "two", "three"};
  int choice = 1, bottom = 24, mode = menu_mode::kModal;
  std::string key;
  VertMenuState state;
  LOCATE(t.pc, 5, 10);
  VERTMENU(t.pc, items, choice, 5, bottom, key, mode, ColourDisplaySet(3), state);
  EXPECT_EQ(choice, 3);
  EXPECT_EQ(key, "\r");
  EXPECT_EQ(MOUSEPRS(t.pc, 1).count, 0);
  EXPECT_LT(t.device.waits, 12);
}

// ---- PICKLIST and SORTSTR ----

TEST(PickList, SortsOffersAndKeepsChoice) {
  test::TestPc t;
  test::FillPattern(t.pc);
  const std::string before = test::Page0(t.pc);
  // Upper case sorts before lower case, so the order becomes Beta, Zed, alpha. The array itself is
  // rearranged, while the blank after Zed is cut from the returned name only.
  std::vector<std::string> names{"", "Zed ", "alpha", "Beta", "", ""};
  PickListState state;
  t.device.keys({"\r"});
  EXPECT_EQ(PICKLIST(t.pc, names, ColourDisplaySet(3), state), "Beta");
  EXPECT_EQ(names[1], "Beta");
  EXPECT_EQ(names[2], "Zed ");
  EXPECT_EQ(names[3], "alpha");
  EXPECT_EQ(test::Page0(t.pc), before);

  t.device.keys({kDown, "\r"});
  EXPECT_EQ(PICKLIST(t.pc, names, ColourDisplaySet(3), state), "Zed");
  t.device.keys({kF1});  // the last pick is offered again; F1 takes it like Enter
  EXPECT_EQ(PICKLIST(t.pc, names, ColourDisplaySet(3), state), "Zed");
  t.device.keys({kDown, "\x1b"});
  EXPECT_EQ(PICKLIST(t.pc, names, ColourDisplaySet(3), state), "");
  // Esc returns an empty name, yet the bar's last place is kept in state for the next call.
  EXPECT_EQ(state.choice, 3);
  EXPECT_EQ(test::Page0(t.pc), before);

  // The list is drawn from row 4, column 1, as wide as the first name.
  t.device.keys({kUp});
  // Enter is left out on purpose of the test: the input runs dry, the call throws, and the list is
  // still on the screen to be examined.
  EXPECT_THROW(PICKLIST(t.pc, names, ColourDisplaySet(3), state), InputClosed);
  EXPECT_EQ(Text(t.pc, 4, 1, 1), "\xC9");
  EXPECT_EQ(Text(t.pc, 5, 3, 6), "Beta");
  EXPECT_EQ(Text(t.pc, 6, 3, 6), "Zed ");
  EXPECT_EQ(Text(t.pc, 7, 3, 7), "alpha");
  // Beta is 4 wide, so the right frame is in column 1 + 4 + 3 = 8. The longer alpha just fits in
  // columns 3 to 7.
  EXPECT_EQ(Char(t.pc, 7, 8), '\xBA');
}

TEST(PickList, NoNamesReturnsEmpty) {
  test::TestPc t;
  // No key is queued, so the call has to return without asking for one.
  std::vector<std::string> names(4);
  PickListState state;
  EXPECT_EQ(PICKLIST(t.pc, names, ColourDisplaySet(3), state), "");
}

TEST(SortStrings, SortsElementsOneToN) {
  const std::vector<std::vector<std::string>> cases = {
      {"", "Zed", "alpha", "Beta"},
      {"", "b", "a", "b", "a", "c", "", "A"},
      {"", "x"},
      {""},
      {"", "10", "9", "1", "100", "09", " 9", "Z", "z", "a", "A", "b", "B", "~", "!"},
  };
  for (const auto& c : cases) {
    // Element 0 and the elements after n must keep their places, so each n from 0 to the last
    // index is compared with std::sort run on that range alone.
    for (int n = 0; n < static_cast<int>(c.size()); ++n) {
      auto sorted = c;
      SORTSTR(sorted, n);
      auto expected = c;
      std::sort(expected.begin() + 1, expected.begin() + 1 + n);
      EXPECT_EQ(sorted, expected) << n;
    }
  }
  std::vector<std::string> short_list{"", "b", "a"};
  SORTSTR(short_list, 10);  // n past the array is cut to it
  EXPECT_EQ(short_list, (std::vector<std::string>{"", "a", "b"}));
}

}  // namespace
}  // namespace vwk
