// vwk-setup's SETUP.DAT: what it writes reads back through escrow's own
// reader, the data location gets its parts and final separator, and values
// that escrow could not use are refused.
#include "tools/vwk-setup/setup_file.h"

#include <gtest/gtest.h>

#include "escrow/rdsetup.h"

namespace vwk::test {
namespace {

// Each case goes through Format and then ParseSetup and is compared field by field, so writer and
// reader must agree on field order and quoting.
TEST(SetupFile, WhatIsWrittenReadsBackTheSame) {
  escrow::SetupValues v = setup::Defaults();
  // Besides the defaults, these cover the highest accepted colours (31, 7, 15) and zeros with
  // 32767, the largest signed 16-bit value.
  const escrow::SetupValues cases[] = {
      v,
      {31, 7, 15, 1, 5, "C:", "\\DATA\\"},
      {0, 0, 0, 0, 32767, "", "/home/u/books, old/"},  // a comma inside the quotes
  };
  for (const auto& c : cases) {
    const std::string text = setup::Format(c);
    const escrow::SetupValues back = escrow::ParseSetup(text);
    EXPECT_EQ(back.ForeColour, c.ForeColour) << text;
    EXPECT_EQ(back.BackColour, c.BackColour) << text;
    EXPECT_EQ(back.BorderColour, c.BorderColour) << text;
    EXPECT_EQ(back.PrinterFlag, c.PrinterFlag) << text;
    EXPECT_EQ(back.MonitorSetting, c.MonitorSetting) << text;
    EXPECT_EQ(back.DataPath1, c.DataPath1) << text;
    EXPECT_EQ(back.DataPath2, c.DataPath2) << text;
  }
  // Pins the exact bytes, since a format change made alike in writer and reader would still pass
  // the round trip.
  EXPECT_EQ(setup::Format({14, 1, 3, 1, 5, "C:", "\\DATA\\"}),
            "14,1,3,1,5\r\n\"C:\",\"\\DATA\\\"\r\n");
}

TEST(SetupFile, DataLocationIsSplitAndEndsInASeparator) {
  // The added separator follows the style in use: C:\DATA gains a backslash, D:/data a slash.
  // Empty and bare C: gain none, as one would make them mean the root.
  const struct {
    const char* location;
    const char* part1;
    const char* part2;
  } cases[] = {
      {"", "", ""},
      {"/home/u/books", "", "/home/u/books/"},
      {"books/", "", "books/"},
      {"C:\\DATA", "C:", "\\DATA\\"},
      {"C:", "C:", ""},
      {"D:/data", "D:", "/data/"},
  };
  for (const auto& c : cases) {
    // Non-empty starting values prove that both parts are assigned even when the result is empty.
    std::string p1 = "x", p2 = "y";
    setup::SplitDataLocation(c.location, p1, p2);
    EXPECT_EQ(p1, c.part1) << c.location;
    EXPECT_EQ(p2, c.part2) << c.location;
  }
}

TEST(SetupFile, ValuesEscrowCannotUseAreRefused) {
  // Colours are tried at their limits and one step past: 31 passes and 32 fails, likewise 7 and 8,
  // 15 and 16.
  const struct {
    escrow::SetupValues v;
    bool ok;
  } cases[] = {
      {{14, 1, 1, 0, 0, "", ""}, true},       {{31, 7, 15, 1, 0, "", ""}, true},
      {{32, 1, 1, 0, 0, "", ""}, false},      {{-1, 1, 1, 0, 0, "", ""}, false},
      {{14, 8, 1, 0, 0, "", ""}, false},      {{14, 1, 16, 0, 0, "", ""}, false},
      {{14, 1, 1, 0, 0, "", "a\"b/"}, false},  // could not be read back
      {{14, 1, 1, 0, 0, "", "a\nb/"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!setup::Problem(c.v).has_value(), c.ok) << setup::Format(c.v);
  }
}

}  // namespace
}  // namespace vwk::test
