/*
 * Builds screen libraries in memory as arrays of 16-bit words and checks that lookup, display and
 * name listing read them correctly. MakeLibrary lays out a valid array of directory entries
 * followed by cell images; the tests either use it as it is or damage chosen words first. Display
 * is judged on page 0 against a pattern drawn beforehand, so a cell written outside the image
 * shows up.
 */
#include "toolkit/screen_library.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/screen.h"
#include "tests/support/fake_device.h"
#include "tests/toolkit/screen_helpers.h"

namespace vwk {
namespace {

// position is a byte offset into the page at two bytes a cell: 162 is one row of 160 plus one
// cell, which is row 2, column 2.
struct Screen {
  std::string name;
  int position;
  std::string text;  // the cells' characters
  int attr;
};

// A library with the given screens: directory, then the images from element
// 11 * (n + 1).
std::vector<std::int16_t> MakeLibrary(const std::vector<Screen>& screens) {
  const std::size_t n = screens.size();
  // An entry takes 11 words: image start, cell count, screen position and eight name codes, zero
  // where the name is shorter. The count of screens has a block of 11 words to itself, so entry i
  // starts at 11 * i.
  std::vector<std::int16_t> lib(11 * (n + 1));
  lib[0] = static_cast<std::int16_t>(n);
  for (std::size_t i = 1; i <= n; ++i) {
    const Screen& s = screens[i - 1];
    // The image will begin at the current end of the array, so its start must be noted before its
    // cells are appended. With two entries the first starts at 33 and, seven cells later, the
    // second at 40.
    lib[11 * i] = static_cast<std::int16_t>(lib.size());
    lib[11 * i + 1] = static_cast<std::int16_t>(s.text.size());
    lib[11 * i + 2] = static_cast<std::int16_t>(s.position);
    for (std::size_t j = 0; j < s.name.size() && j < 8; ++j) {
      lib[11 * i + 3 + j] = static_cast<std::int16_t>(static_cast<unsigned char>(s.name[j]));
    }
    for (char c : s.text) {
      // Character in the low byte, attribute in the high byte: V in 0x1F becomes 0x1F56. The
      // unsigned cast stops a character above 127 from spreading its sign over the attribute.
      lib.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(c) | (s.attr << 8)));
    }
  }
  return lib;
}

TEST(ScreenLibrary, FindsByExactName) {
  const auto lib = MakeLibrary({{"FUNKEY", 0, "F1=Help", 0x70}, {"BANNERAP", 160, "VWK", 0x1F}});
  EXPECT_EQ(lib[11], 33);  // two entries: images start at element 33
  struct Case {
    std::string name;
    int expected;
  };
  const Case cases[] = {{"FUNKEY", 1}, {"BANNERAP", 2}, {"BANNERA", 0}, {"BANNERAPX", 0},
                        {"funkey", 0}, {"FUNKE", 0},    {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(FINDSCRN(c.name, lib), c.expected) << c.name;
}

TEST(ScreenLibrary, ShowsUpperCasedTrimmedName) {
  test::TestPc t;
  Pc& pc = t.pc;
  test::FillPattern(pc);
  const auto lib = MakeLibrary({{"BANNERAP", 0, "XX", 0x1F}, {"FUNKEY", 162, "F1=Help", 0x70}});
  std::string name = "  funkey ";
  EXPECT_TRUE(SHOWSCRN(pc, name, lib));
  EXPECT_EQ(name, "FUNKEY");
  EXPECT_EQ(test::Text(pc, 2, 2, 8), "F1=Help");
  EXPECT_EQ(test::Attr(pc, 2, 2), 0x70);
  EXPECT_EQ(test::Attr(pc, 2, 8), 0x70);
  EXPECT_NE(test::Char(pc, 2, 9), '=');  // nothing past the image
  EXPECT_NE(test::Char(pc, 1, 1), 'X');
}

TEST(ScreenLibrary, MissingNameLeavesScreen) {
  test::TestPc t;
  test::FillPattern(t.pc);
  const std::string before = test::Page0(t.pc);
  const auto lib = MakeLibrary({{"FUNKEY", 0, "F1=Help", 0x70}});
  std::string name = "stand-by";
  EXPECT_FALSE(SHOWSCRN(t.pc, name, lib));
  // The caller's string is upper-cased even when no screen is found.
  EXPECT_EQ(name, "STAND-BY");
  EXPECT_EQ(test::Page0(t.pc), before);
}

TEST(ScreenLibrary, ImageAtRow25ReplacesExactlyThatRow) {
  test::TestPc t;
  test::FillPattern(t.pc);
  const std::string before = test::Page0(t.pc);
  const auto lib = MakeLibrary({{"500LIMIT", 3840, std::string(80, '*'), 0x4E}});
  std::string name = "500LIMIT";
  ASSERT_TRUE(SHOWSCRN(t.pc, name, lib));
  const std::string after = test::Page0(t.pc);
  // 3840 is 24 * 160, the first byte of row 25, and 80 cells from there end exactly at byte 4000.
  EXPECT_EQ(after.substr(0, 3840), before.substr(0, 3840));
  EXPECT_EQ(test::Text(t.pc, 25, 1, 80), std::string(80, '*'));
  EXPECT_EQ(test::Attr(t.pc, 25, 80), 0x4E);
}

TEST(ScreenLibrary, CorruptEntriesAreSkipped) {
  auto lib = MakeLibrary({{"HELP-APP", 0, "bad", 7},
                          {"HELP-APP", 0, "good", 7},
                          {"FUNKEY", 0, "F", 7},
                          {"STAND-BY", 0, "S", 7}});
  struct Corruption {
    const char* what;
    std::size_t element;
    std::int16_t value;
    const char* name;
    int expected;
  };
  const Corruption cases[] = {
      {"start past the end", 11, 30000, "HELP-APP", 2}, {"start negative", 11, -5, "HELP-APP", 2},
      {"count past the end", 12, 20000, "HELP-APP", 2}, {"count negative", 12, -1, "HELP-APP", 2},
      {"odd screen offset", 13, 3, "HELP-APP", 2},      {"intact", 0, 4, "HELP-APP", 1},
  };
  for (const Corruption& c : cases) {
    auto broken = lib;
    // Element 0 marks the intact case, which changes nothing, so the first of the two equal names
    // wins.
    if (c.element != 0) broken[c.element] = c.value;
    EXPECT_EQ(FINDSCRN(c.name, broken), c.expected) << c.what;
    test::TestPc t;
    std::string name = c.name;
    EXPECT_TRUE(SHOWSCRN(t.pc, name, broken)) << c.what;
    EXPECT_EQ(test::Text(t.pc, 1, 1, 3), c.expected == 1 ? "bad" : "goo") << c.what;
  }
}

TEST(ScreenLibrary, DirectoryPastTheArrayIsNeverRead) {
  auto lib = MakeLibrary({{"FUNKEY", 0, "F", 7}, {"STAND-BY", 0, "S", 7}});
  lib[0] = 30000;  // claims far more entries than the array holds
  // Entry 2 takes elements 22 to 32, so keeping 30 elements cuts through its name.
  std::vector<std::int16_t> cut(lib.begin(), lib.begin() + 30);  // entry 2 incomplete
  cut[0] = 2;
  EXPECT_EQ(FINDSCRN("FUNKEY", lib), 1);
  EXPECT_EQ(FINDSCRN("NOTHERE", lib), 0);
  EXPECT_EQ(FINDSCRN("STAND-BY", cut), 0);
  std::vector<std::string> names(5, "x");
  SCRNAMES(names, cut);
  EXPECT_EQ(names[1], "FUNKEY  ");
  EXPECT_EQ(names[2], "x");
  const std::vector<std::int16_t> tiny{5, 0, 0};
  EXPECT_EQ(FINDSCRN("FUNKEY", tiny), 0);
  EXPECT_EQ(FINDSCRN("FUNKEY", std::span<const std::int16_t>()), 0);
  const std::vector<std::int16_t> negative(40, -1);
  EXPECT_EQ(FINDSCRN("", negative), 0);
}

TEST(ScreenLibrary, NamesArePaddedToEight) {
  auto lib = MakeLibrary({{"FUNKEY", 0, "F", 7}, {"BANNERAP", 0, "B", 7}, {"AB", 0, "C", 7}});
  // Element 37 is the second name code of entry 3, so AB shrinks to A.
  lib[11 * 3 + 4] = -3;  // a negative code ends a name too
  std::vector<std::string> names(3);
  SCRNAMES(names, lib);  // room for two names only
  EXPECT_EQ(names[1], "FUNKEY  ");
  EXPECT_EQ(names[2], "BANNERAP");
  std::vector<std::string> more(4);
  SCRNAMES(more, lib);
  EXPECT_EQ(more[3], "A       ");
}

}  // namespace
}  // namespace vwk
