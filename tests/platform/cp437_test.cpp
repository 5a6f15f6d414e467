#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace vwk {
namespace {

TEST(Cp437, EveryCodeSurvivesTheRoundTripThroughUtf8) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string expected = all;
  expected[0] = ' ';  // 0 displays as a blank
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), expected);
  // Starts at 1 because code 0 turns into a blank, which comes back as 0x20.
  for (int c = 1; c < 256; ++c) {
    const auto code = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(c)));
    ASSERT_TRUE(code.has_value()) << c;
    EXPECT_EQ(*code, c);
  }
}

TEST(Cp437, GlyphsOfChosenCodes) {
  struct Case {
    int code;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x04, "♦"},      {0x0D, "♪"}, {0x18, "↑"}, {0x19, "↓"},
      {0x1F, "▼"}, {0x41, "A"}, {0x7F, "⌂"},      {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"},
      {0xB2, "▓"}, {0xBA, "║"}, {0xBB, "╗"},      {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"},
      {0xBC, "╝"}, {0xC4, "─"}, {0xDB, "█"},      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"},
      {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.code))), c.utf8) << c.code;
  }
  const std::string glyphs = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  std::string controls;
  for (int c = 1; c < 32; ++c) controls.push_back(static_cast<char>(c));
  EXPECT_EQ(Cp437ToUtf8(controls), glyphs);
}

TEST(Cp437, ReverseLookup) {
  // Control characters keep their own code although the other direction yields glyphs: 13 displays
  // as ♪, yet both ♪ and a carriage return map to 13.
  EXPECT_EQ(UnicodeToCp437(U'\0'), 0);
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(UnicodeToCp437(U'\r'), 13);  // plain ASCII maps to itself
  EXPECT_EQ(UnicodeToCp437(U'\x7f'), 0x7F);
  EXPECT_EQ(UnicodeToCp437(U'é'), 0x82);
  EXPECT_EQ(UnicodeToCp437(U'\u00A0'), 0xFF);
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
  EXPECT_FALSE(UnicodeToCp437(U'\U0001F600').has_value());
  // The first value above the Unicode range.
  EXPECT_FALSE(UnicodeToCp437(0x110000).has_value());
}

TEST(Cp437, Utf8InputDropsWhatCannotBeShown) {
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  // The Euro sign has no code and is dropped, which leaves the blank before it. The expected
  // string is split because an e right after \xe1 would be read as part of the hex number.
  const Case cases[] = {
      {"Grüße €5",
       "Gr\x81\xe1"
       "e 5"},
      {"╔═╗", "\xc9\xcd\xbb"},
      {"a\x80z", "az"},            // stray continuation byte
      {"a\xc3", "a"},              // truncated sequence
      {"a\xc3(", "a("},            // bad continuation: the next byte is kept
      {"\xc0\xaf", ""},            // overlong
      {"\xed\xa0\x80x", "x"},      // surrogate
      {"\xf4\x90\x80\x80y", "y"},  // beyond U+10FFFF
      {"\xf0\x9f\x98\x80!", "!"},  // valid but not in the code page
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
  }
}

// The four characters take one, two, three and four bytes, and each call appends to what is there.
TEST(Cp437, AppendUtf8EncodesEveryLength) {
  std::string out;
  AppendUtf8(out, U'A');
  AppendUtf8(out, U'é');
  AppendUtf8(out, U'═');
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "Aé═\U0001F600");
}

}  // namespace
}  // namespace vwk

namespace vwk {
namespace {

// Names and typed words change case only in a-z/A-Z: the code page's own
// letters (0x87 c cedilla, 0x80 its capital) and every byte above 127 stay
// as they are, whatever the C library's locale would make of them; blanks
// are spaces only, so a tab inside a value survives trimming.
TEST(Cp437, NamesTakeCaseAndBlanksByTheAsciiRule) {
  struct Case {
    std::string in, upper, lower, trimmed, trimmedRight;
  };
  const Case cases[] = {
      {"  Acme co  ", "  ACME CO  ", "  acme co  ", "Acme co", "  Acme co"},
      {"\x87\x80z", "\x87\x80Z", "\x87\x80z", "\x87\x80z", "\x87\x80z"},
      {"\tTab\t", "\tTAB\t", "\ttab\t", "\tTab\t", "\tTab\t"},
      {"   ", "   ", "   ", "", ""},
      {"", "", "", "", ""},
      {"[@`{]", "[@`{]", "[@`{]", "[@`{]", "[@`{]"},  // the neighbours of the letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UpperAscii(c.in), c.upper);
    EXPECT_EQ(LowerAscii(c.in), c.lower);
    EXPECT_EQ(TrimBlanks(c.in), c.trimmed);
    EXPECT_EQ(TrimRightBlanks(c.in), c.trimmedRight);
  }
  EXPECT_EQ(Cp437Upper(0x87), 0x80);  // the wider rule of UPPER fields
}

}  // namespace
}  // namespace vwk
