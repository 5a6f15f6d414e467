/*
 * Drives the yes/no prompt with queued keys and the screen save with painted rows, and judges both
 * by the characters, attributes and cursor they leave on page 0. Each prompt case gets a fresh
 * machine, with its keys queued before the call that reads them. The save tests snapshot a
 * patterned page, paint over it, restore and compare bytes with the snapshot.
 */
#include "toolkit/prompts.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/devices.h"
#include "services/screen.h"
#include "tests/support/fake_device.h"
#include "tests/toolkit/screen_helpers.h"

namespace vwk {
namespace {

using test::Attr;

TEST(YesNo, AnswersByKeys) {
  struct Case {
    const char* name;
    int answerIn;
    std::vector<std::string> keys;
    int expected;
    int yesAttr, noAttr;  // button colours when done
  };
  const std::string left = ExtendedKey(75), right = ExtendedKey(77);
  // Letters answer at once without moving the bar: LowerY starts on No, returns 1 and still leaves
  // No lit at 112. Esc returns 2 and leaves both buttons at 3.
  const Case cases[] = {
      {"EnterOnYes", 1, {"\r"}, 1, 112, 3},
      {"EnterOnNo", 0, {"\r"}, 0, 3, 112},
      {"RightThenEnter", 1, {right, "\r"}, 0, 3, 112},
      {"RightLeftEnter", 1, {right, left, "\r"}, 1, 112, 3},
      {"OtherLetterDoesNotMove", 1, {right, "x", ExtendedKey(72), "\r"}, 0, 3, 112},
      {"LowerY", 0, {"y"}, 1, 3, 112},
      {"UpperN", 1, {"N"}, 0, 112, 3},
      {"Esc", 1, {right, "\x1b"}, 2, 3, 3},
  };
  for (const Case& c : cases) {
    test::TestPc t;
    Pc& pc = t.pc;
    LOCATE(pc, 10, 3);
    for (const auto& k : c.keys) t.device.keys({k});
    int answer = c.answerIn;
    YESNO(pc, "Save?", answer);
    EXPECT_EQ(answer, c.expected) << c.name;
    EXPECT_EQ(test::Text(pc, 10, 3, 19), "Save?( Yes   No )") << c.name;
    // Yes occupies columns 10-12, No 16-18.
    for (int col = 10; col <= 12; ++col) EXPECT_EQ(Attr(pc, 10, col), c.yesAttr) << c.name;
    for (int col = 16; col <= 18; ++col) EXPECT_EQ(Attr(pc, 10, col), c.noAttr) << c.name;
    EXPECT_EQ(Attr(pc, 10, 3), 3);
    EXPECT_TRUE(pc.screen.cursorVisible());
    EXPECT_EQ(CSRLIN(pc), 10);
    // Save? fills columns 3 to 7, so the cursor ends on the opening bracket in column 8.
    EXPECT_EQ(POS(pc), 8);
  }
}

TEST(SaveScreen, RestoresOnlyTheGivenRows) {
  test::TestPc t;
  Pc& pc = t.pc;
  test::FillPattern(pc);
  const std::string before = test::Page0(pc);
  std::vector<std::int16_t> save(kScreenSaveCells);
  SAVESCRN(pc, save);
  // Rows 9 and 13 are painted but lie outside the restore, so they catch a range that is one row
  // too wide at either end.
  for (int row = 9; row <= 13; ++row) test::Put(pc, row, 1, std::string(80, '#'), 0x4F);
  RESTROWS(pc, 10, 12, save);
  const std::string after = test::Page0(pc);
  for (int row = 1; row <= 25; ++row) {
    // A row is 80 cells of two bytes, so row 10 starts at byte 9 * 160 = 1440.
    const auto from = static_cast<std::size_t>((row - 1) * 160);
    const bool restored = row >= 10 && row <= 12;
    const bool drawn = row == 9 || row == 13;
    if (restored || !drawn) {
      EXPECT_EQ(after.substr(from, 160), before.substr(from, 160)) << row;
    } else {
      EXPECT_EQ(test::Text(pc, row, 1, 80), std::string(80, '#')) << row;
    }
  }
}

TEST(SaveScreen, TallScreensKeepOnlyTheTop25Rows) {
  for (int rows : {43, 50}) {
    test::TestPc t;
    Pc& pc = t.pc;
    pc.screen.setRows(rows);
    test::FillPattern(pc);
    const std::string before = test::Page0(pc);
    std::vector<std::int16_t> save(kScreenSaveCells);  // exactly 2000 words
    SAVESCRN(pc, save);
    for (int row = 1; row <= rows; ++row) test::Put(pc, row, 1, std::string(80, '#'), 0x4F);
    RESTROWS(pc, 1, rows, save);  // rows past 25 are not in the save
    const std::string after = test::Page0(pc);
    // 25 rows of 160 bytes make the 4000 bytes that the save can hold.
    EXPECT_EQ(after.substr(0, 4000), before.substr(0, 4000));
    for (int row = 26; row <= rows; ++row) {
      EXPECT_EQ(test::Text(pc, row, 1, 80), std::string(80, '#')) << row;
    }
  }
}

}  // namespace
}  // namespace vwk
