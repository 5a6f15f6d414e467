// MTEXTIN, GETKEY and FILTER driven by scripted keys and clicks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "escrow/escrow_state.h"
#include "escrow/support.h"
#include "services/devices.h"
#include "services/screen.h"
#include "tests/support/fake_device.h"

namespace vwk::escrow {
namespace {

using Script = std::function<void(test::FakeDevice&)>;

// Takes a row counted from 1, as LOCATE does, and returns its 80 characters from page 0. Column n
// of the screen is index n - 1 of the result.
std::string Row(const Pc& pc, int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(pc.screen.charAt(0, row - 1, c)));
  return s;
}

// Each case queues its whole script before MTEXTIN runs, then checks the text, the exit code, the
// unread keys and what the field shows on the screen.
TEST(Mtextin, EditingKeys) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    int digits, upper;
    Script keys;
    std::string want;
    int exitCode;
    // A case that gives no count requires the field to take every key; a 1 shows that the field
    // finished by itself and left the next key for whoever reads after it.
    std::size_t keysLeft = 0;
  };
  // Editing starts at the first position and typing overwrites. In the first case the tenth letter
  // fills the field and ends it without Enter, so K stays unread.
  const Case cases[] = {
      {"typing fills the field and finishes it", "", 10, 0, 0,
       [](auto& d) { d.type("abcdefghijK"); }, "abcdefghij", kAccepted, 1},
      {"Right past the last position finishes", "abc", 3, 0, 0,
       [](auto& d) {
         // From the first of three positions, two moves reach the last one and the third leaves
         // the field, so x is never read.
         d.ext(scan::kRight);
         d.ext(scan::kRight);
         d.ext(scan::kRight);
         d.type("x");
       },
       "abc", kAccepted, 1},
      {"a text longer than the field comes back untouched", "abcdef", 3, 0, 0,
       [](auto& d) { d.type("x"); }, "abcdef", kAccepted, 1},
      {"Escape keeps the edit and cancels", "", 10, 0, 0, [](auto& d) { d.type("12\x1b"); }, "12",
       kCancelled},
      {"digits only drops other characters", "", 10, 1, 0, [](auto& d) { d.type("1a.2\r"); }, "12",
       kAccepted},
      {"upper case as typed", "", 10, 0, 1, [](auto& d) { d.type("ab1\r"); }, "AB1", kAccepted},
      {"Home and Del, then Ctrl-End", "", 10, 0, 0,
       [](auto& d) {
         // Del leaves "B" with the cursor on it, and Ctrl-End then removes everything from the
         // cursor on.
         d.type("AB");
         d.ext(scan::kHome);
         d.ext(scan::kDel);
         d.ext(scan::kCtrlEnd);
         d.type("\r");
       },
       "", kAccepted},
      {"Home and Del leave the rest", "", 10, 0, 0,
       [](auto& d) {
         d.type("AB");
         d.ext(scan::kHome);
         d.ext(scan::kDel);
         d.type("\r");
       },
       "B", kAccepted},
      {"Ctrl-Right on the last word stays", "ab cd", 10, 0, 0,
       [](auto& d) {
         // The first move reaches "cd" and the second finds no further word, so X overwrites the c
         // instead of landing after the text.
         d.ext(scan::kCtrlRight);
         d.ext(scan::kCtrlRight);
         d.type("X\r");
       },
       "ab Xd", kAccepted},
      {"Ctrl-Left goes to the start of the word", "ab cd", 10, 0, 0,
       [](auto& d) {
         // End puts the cursor behind the d; Ctrl-Left brings it back to the c, which X
         // overwrites.
         d.ext(scan::kEnd);
         d.ext(scan::kCtrlLeft);
         d.type("X\r");
       },
       "ab Xd", kAccepted},
      {"insert moves the rest right", "abc", 10, 0, 0,
       [](auto& d) {
         d.ext(scan::kIns);
         d.type("X\r");
       },
       "Xabc", kAccepted},
      {"no insert on a full field", "abc", 3, 0, 0,
       [](auto& d) {
         // With all three positions taken there is no room to shift the text, so X replaces the a
         // even after Ins.
         d.ext(scan::kIns);
         d.type("X\r");
       },
       "Xbc", kAccepted},
      {"insert ends after the contents", "ab", 10, 0, 0,
       [](auto& d) {
         // End stops the insert, so c is appended and the later Z overwrites the a. Were insert
         // still on, the result would be "Zabc".
         d.ext(scan::kIns);
         d.ext(scan::kEnd);
         d.type("c");
         d.ext(scan::kHome);
         d.type("Z\r");
       },
       "Zbc", kAccepted},
      {"insert that fills the field finishes", "abc", 4, 0, 0,
       [](auto& d) {
         // X makes four characters in a field of four, which ends the input although the cursor is
         // not at the end; Y stays unread.
         d.ext(scan::kIns);
         d.type("XY");
       },
       "Xabc", kAccepted, 1},
      {"Alt-R restores the text given", "abc", 10, 0, 0,
       [](auto& d) {
         // The two letters turn the text into "XYc" before the restore, so the result can only
         // come from the copy of the text first given.
         d.type("XY");
         d.ext(19);
         d.type("\r");
       },
       "abc", kAccepted},
      {"Alt-C clears the field", "abc", 10, 0, 0,
       [](auto& d) {
         d.ext(scan::kAltC);
         d.type("Z\r");
       },
       "Z", kAccepted},
      {"Backspace deletes left", "abc", 10, 0, 0,
       [](auto& d) {
         d.ext(scan::kEnd);
         d.type("\b\r");
       },
       "ab", kAccepted},
      {"Backspace at the start does nothing", "abc", 10, 0, 0, [](auto& d) { d.type("\b\r"); },
       "abc", kAccepted},
      {"Shift-Tab goes back", "a", 10, 0, 0, [](auto& d) { d.ext(scan::kShiftTab); }, "a", kBack},
      {"Up goes back", "a", 10, 0, 0, [](auto& d) { d.ext(scan::kUp); }, "a", kBack},
      {"Left at the start goes back", "a", 10, 0, 0, [](auto& d) { d.ext(scan::kLeft); }, "a",
       kBack},
      {"Down accepts", "a", 10, 0, 0, [](auto& d) { d.ext(scan::kDown); }, "a", kAccepted},
      {"Tab accepts", "a", 10, 0, 0, [](auto& d) { d.type("\t"); }, "a", kAccepted},
      {"a left click is Enter", "", 10, 0, 0,
       [](auto& d) {
         // The click is queued behind the 5, so the digit is already in the field when the click
         // ends it. Both buttons keep the text; only the exit code differs.
         d.type("5");
         d.mouseAt(0, 0, 1);
       },
       "5", kAccepted},
      {"a right click is Escape", "", 10, 0, 0,
       [](auto& d) {
         d.type("5");
         d.mouseAt(0, 0, 2);
       },
       "5", kCancelled},
  };
  // A new TestPc for each case keeps the screen, queued keys and mouse state of one script out of
  // the next.
  for (const Case& c : cases) {
    test::TestPc t;
    // The mouse is reset before the script queues its clicks; tests whose scripts have no clicks
    // leave this out.
    MOUSERST(t.pc);
    c.keys(t.device);
    LOCATE(t.pc, 5, 20);
    std::string text = c.text;
    int exitCode = -1;
    MTEXTIN(t.pc, text, c.width, c.digits, c.upper, exitCode, 0x1E);
    EXPECT_EQ(text, c.want) << c.name;
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
    // Unread keys can wait in the device's queue or in pc.typed, so both are counted.
    EXPECT_EQ(t.device.events.size() + t.pc.typed.size(), c.keysLeft) << c.name;
    // A text too long for its field comes back unedited, so the checks of the cursor and the field
    // are left out for it.
    if (static_cast<int>(c.text.size()) <= c.width) {
      EXPECT_FALSE(t.pc.screen.cursorVisible()) << c.name;
      // What the field shows is the text returned, in the attribute given.
      std::string shown = Row(t.pc, 5).substr(19, static_cast<std::size_t>(c.width));
      // The field is padded with blanks to its full width, which also shows that characters
      // deleted during the edit were wiped from the screen.
      std::string want = c.want;
      want.resize(static_cast<std::size_t>(c.width), ' ');
      EXPECT_EQ(shown, want) << c.name;
      EXPECT_EQ(t.pc.screen.attrAt(0, 4, 19), 0x1E) << c.name;
    }
  }
}

// The letter and the point are refused and the 1 is accepted, so exactly two sounds are expected,
// one for each refusal.
TEST(Mtextin, DigitsOnlyRefusalSounds) {
  test::TestPc t;
  t.device.type("a1.\r");
  std::string text;
  int exitCode = -1;
  MTEXTIN(t.pc, text, 5, 1, 0, exitCode, 7);
  EXPECT_EQ(text, "1");
  // Stops the test on a wrong count, so that the next line does not index an empty list.
  ASSERT_EQ(t.device.music.size(), 2u);
  EXPECT_EQ(t.device.music[0], "L16O3EC");
}

TEST(Getkey, KeysAndTheExitQuestion) {
  struct Case {
    const char* name;
    int noExit;
    Script keys;
    std::string want;
  };
  // With noExit 0, Escape asks the exit question: the q is no answer and is passed over, and n
  // returns an empty string, which callers must treat as no key. With noExit 1, Escape and letter
  // case come back unchanged.
  const Case cases[] = {
      {"a letter comes back in upper case", 0, [](auto& d) { d.type("a"); }, "A"},
      {"no-exit: as typed", 1, [](auto& d) { d.type("a"); }, "a"},
      {"no-exit: Escape as typed", 1, [](auto& d) { d.type("\x1b"); }, "\x1b"},
      {"Escape then n: empty", 0, [](auto& d) { d.type("\x1bqn"); }, ""},
      {"extended keys pass", 0, [](auto& d) { d.ext(scan::kF1); }, ExtendedKey(scan::kF1)},
      {"left click is Enter", 0, [](auto& d) { d.mouseAt(3, 3, 1); }, "\r"},
      {"right click is Escape", 1, [](auto& d) { d.mouseAt(3, 3, 2); }, "\x1b"},
  };
  for (const Case& c : cases) {
    test::TestPc t;
    MOUSERST(t.pc);
    c.keys(t.device);
    EXPECT_EQ(GETKEY(t.pc, c.noExit), c.want) << c.name;
    // Row 25 must be blank after each case, so a declined exit question has to be erased again.
    EXPECT_EQ(Row(t.pc, 25), std::string(80, ' ')) << c.name;
  }
}

// The end of the program arrives as a ProgramEnd exception, which lets the test look at the screen
// afterwards.
TEST(Getkey, EscapeThenYesEndsTheProgram) {
  test::TestPc t;
  // Yellow on blue is attribute 0x1E, so the later 0x07 shows that the colours were reset as well
  // as the text cleared.
  COLOR(t.pc, 14, 1);
  PRINT(t.pc, "something on the screen");
  t.device.type("\x1by");
  try {
    GETKEY(t.pc, 0);
    FAIL() << "the program should end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(Row(t.pc, 1), std::string(80, ' '));
  EXPECT_EQ(t.pc.screen.attrAt(0, 0, 0), 0x07);
}

TEST(Getkey, ExitQuestionIsShownOnRow25) {
  test::TestPc t;
  t.device.type("\x1b");
  // The question is on the screen while the answer is awaited; no answer
  // closes the input.
  EXPECT_THROW(GETKEY(t.pc, 0), InputClosed);
  // The question is 50 characters long and fills columns 15 to 64.
  EXPECT_EQ(Row(t.pc, 25).substr(14, 50), "Are you sure you want to exit this program (Y-N) ?");
}

// Digits and points are kept, and the letters O and l are read as the 0 and 1 they resemble:
// "12O.5" gives "120.5". Other characters are dropped, so "abc" gives an empty string. Escape ends
// the input without Enter and comes back as itself.
TEST(Filter, KeepsDigitsAndPoints) {
  const struct {
    const char* typed;
    const char* want;
  } cases[] = {{"$1,250.75\r", "1250.75"}, {"12O.5\r", "120.5"},
               {"l00\r", "100"},           {"abc\r", ""},
               {"\x1b", "\x1b"},           {"1,250.00\r", "1250.00"}};
  for (const auto& c : cases) {
    test::TestPc t;
    t.device.type(c.typed);
    LOCATE(t.pc, 10, 1);
    EXPECT_EQ(FILTER(t.pc, "How much? "), c.want) << c.typed;
    EXPECT_EQ(Row(t.pc, 10).substr(0, 10), "How much? ");
  }
}

TEST(Filter, FieldWidthStopsAtColumn78) {
  test::TestPc t;
  t.device.type("123456789");
  LOCATE(t.pc, 3, 1);
  // Prompt to column 72: 78 - 73 = 5 characters.
  EXPECT_EQ(FILTER(t.pc, std::string(72, '.')), "12345");
  // Five of the nine digits fill the field and end it, leaving four unread.
  EXPECT_EQ(t.device.events.size() + t.pc.typed.size(), 4u);
}

}  // namespace
}  // namespace vwk::escrow
