/*
 * Checks the functions that turn field values into stored bytes and back, lay them out for
 * display, and match them against search criteria. Typed text goes through capture to the bytes of
 * a record, and display and matching read bytes of that same form: 07-04-1990 is captured as day
 * 3838, and day 3838 is displayed as 07-04-1990. The tests share no state, so they can run in any
 * order. The tables trace their rows, so a failure names the input that caused it.
 */
#include "VWK-DB/engine/value_codec.h"

#include <gtest/gtest.h>

#include "VWK-DB/engine/number_format.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk {
namespace {

using namespace ftype;

TEST(StoredNumbers, LittleEndianRoundTrips) {
  // -5 is 0xFFFB in two's complement, and the low byte FB comes first. The explicit lengths matter
  // in these literals: without them a string would end at its first zero byte, which for 1.0 is
  // the first of all eight.
  EXPECT_EQ(Int16Bytes(-5), std::string("\xFB\xFF", 2));
  EXPECT_EQ(Int16Bytes(0x1234), std::string("\x34\x12", 2));
  EXPECT_EQ(StoredInt16(std::string("\x34\x12", 2)), 0x1234);
  EXPECT_EQ(DoubleBytes(1.0), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
  EXPECT_EQ(SingleBytes(1.0f), std::string("\0\0\x80\x3F", 4));
  EXPECT_DOUBLE_EQ(StoredDouble(DoubleBytes(-1234.5)), -1234.5);
  EXPECT_FLOAT_EQ(StoredSingle(SingleBytes(2.5f)), 2.5f);
  // A view shorter than the number reads its missing bytes as blanks.
  EXPECT_EQ(StoredInt16("A"), 0x2041);
  // The type decides how many bytes are read and how: two for an integer, four for a single, eight
  // for money.
  EXPECT_DOUBLE_EQ(StoredNumber(kInteger, Int16Bytes(-7)), -7);
  EXPECT_DOUBLE_EQ(StoredNumber(kSingle, SingleBytes(0.5f)), 0.5);
  EXPECT_DOUBLE_EQ(StoredNumber(kMoney, DoubleBytes(3.25)), 3.25);
}

TEST(Capture, ByType) {
  struct Case {
    int type;
    const char* text;  // field text, or NUMTEXT for numbers
    // Integers round half to even, so 12.5 is stored as 12 but 13.5 as 14. A date with its day
    // left blank becomes kBlankDay, and one with month 13 becomes kInvalidDay.
    std::string stored;
  } cases[] = {
      {kText, "Smith     ", "Smith     "},
      {kPhone, "(555) 123-4567", "5551234567"},
      {kPhone, "(   )    -    ", "          "},
      {kSsn, "123-45-6789", "123456789"},
      {kZip, "12345-6789", "123456789"},
      {kDate, "03-  -1989", Int16Bytes(kBlankDay)},
      {kDate, "07-04-1990", Int16Bytes(3838)},
      {kDate, "13-01-1990", Int16Bytes(kInvalidDay)},
      {kInteger, "12.5", Int16Bytes(12)},
      {kInteger, "13.5", Int16Bytes(14)},
      {kInteger, "-32768", Int16Bytes(-32768)},
      {kDouble, "-1234.50  ", DoubleBytes(-1234.5)},
      {kMoney, "", DoubleBytes(0)},
      {kSingle, "1.5", SingleBytes(1.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string got =
        IsNumber(c.type) ? CaptureNumber(c.type, c.text) : CaptureText(c.type, c.text);
    EXPECT_EQ(got, c.stored);
  }
}

TEST(Capture, OverflowIsErrorSix) {
  // 32767.5 rounds to the even 32768, one past the largest 16-bit value, so the range has to be
  // judged after rounding.
  for (const char* t : {"32767.5", "-40000"}) {
    try {
      CaptureNumber(kInteger, t);
      ADD_FAILURE() << t;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), err::kOverflow);
    }
  }
  // The largest single is about 3.4E38.
  EXPECT_THROW(CaptureNumber(kSingle, "1E39"), DosError);
}

TEST(FitStored, PadsAndCuts) {
  EXPECT_EQ(FitStored("AB", 4), "AB  ");
  EXPECT_EQ(FitStored("ABCDEF", 4), "ABCD");
  EXPECT_EQ(FitStored("AB", 0), "");
}

TEST(DisplayPieces, ByTypeInsideTheArea) {
  auto one = [](int type, std::string_view stored, int width) {
    // The dots show which columns no piece covers. A phone number comes out as ".555..123.4567"
    // because its parentheses, space and hyphen are not part of the pieces, whereas a date brings
    // its own hyphens.
    std::string area(static_cast<std::size_t>(width), '.');
    for (const auto& p : DisplayPieces(type, stored, width)) {
      EXPECT_LE(p.offset + static_cast<int>(p.text.size()), width);
      area.replace(static_cast<std::size_t>(p.offset), p.text.size(), p.text);
    }
    return area;
  };
  EXPECT_EQ(one(kText, "Smith", 8), "Smith   ");
  EXPECT_EQ(one(kText, "Smithsonian", 5), "Smith");
  EXPECT_EQ(one(kDate, Int16Bytes(3838), 10), "07-04-1990");
  EXPECT_EQ(one(kDate, Int16Bytes(kBlankDay), 10), "  -  -19  ");
  EXPECT_EQ(one(kDate, Int16Bytes(kInvalidDay), 10), "  -  -19  ");
  EXPECT_EQ(one(kPhone, "5551234567", 14), ".555..123.4567");
  EXPECT_EQ(one(kSsn, "123456789", 11), "123.45.6789");
  EXPECT_EQ(one(kZip, "123456789", 10), "12345.6789");
  EXPECT_EQ(one(kZip, "123456789", 7), "12345.6");  // cut at the area
}

TEST(Criteria, MatchingRules) {
  struct Case {
    int type;
    const char* text;
    // For numbers, dates and choices these are inclusive bounds: 8 to 20 takes both 8 and 20. For
    // text, low is the 1-based place where the match starts, so "123" with low 4 matches
    // 5551234567 but not 1235554567.
    double low, high;
    // Without lookup, "12" matches the digits "  123" past their leading blanks; with it, the
    // blanks count and the match fails.
    bool lookup;
    std::string stored;
    bool match;
  } cases[] = {
      {kText, "SM", 1, 0, false, "Smith     ", true},
      {kText, "SM", 1, 0, false, "SMALL     ", true},
      {kText, "SM", 1, 0, false, "Osmond    ", false},
      {kText, "*SM", 1, 0, false, "Osmond    ", true},
      {kText, "*SM", 1, 0, false, "Jones     ", false},
      {kText, "AB*CD", 1, 0, false, "xxabyy    ", true},
      {kText, "AB*CD", 1, 0, false, "xxcdyy    ", false},
      {kText, "", 1, 0, false, "anything  ", true},
      {kToggle, "Y", 1, 0, false, "y", true},
      {kDigits, "12", 1, 0, false, "  123", true},
      {kDigits, "12", 1, 0, true, "  123", false},
      {kPhone, "123", 4, 0, false, "5551234567", true},
      {kPhone, "123", 4, 0, false, "1235554567", false},
      {kZip, "6789", 6, 0, false, "123456789", true},
      {kInteger, "#", 8, 20, false, Int16Bytes(8), true},
      {kInteger, "#", 8, 20, false, Int16Bytes(20), true},
      {kInteger, "#", 8, 20, false, Int16Bytes(7), false},
      {kInteger, "#", 8, 20, false, Int16Bytes(21), false},
      {kMoney, ">100", 100, 999999999999.0, false, DoubleBytes(100.0), true},
      {kMoney, ">100", 100, 999999999999.0, false, DoubleBytes(99.99), false},
      {kDate, "<1-1-90", -32768, 3653, false, Int16Bytes(kBlankDay), true},
      {kChoice, "#", 3, 3, false, Int16Bytes(3), true},
      {kChoice, "#", 3, 3, false, Int16Bytes(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.stored);
    const Criterion criterion{c.type, c.text, c.low, c.high, c.lookup};
    EXPECT_EQ(MatchesCriterion(criterion, c.stored), c.match);
  }
}

// One-digit months and days gain a leading zero, but a one-digit year is refused. An empty result
// means the text is no date with separators.
TEST(NormaliseDate, SeparatorsAndPadding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"1/5/88", "010588"},
      {"12/31/1990", "12311990"},
      {" 1 / 5 / 88 ", "010588"},
      {"1-5-88", "010588"},
      {"1/5-88", "010588"},
      {"1/5/8", ""},
      {"/5/88", ""},
      {"1//88", ""},
      {"10588", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormaliseDateText(c.in), c.out);
  }
}

TEST(WindowYear, TheHundredYearsAroundToday) {
  struct Case {
    int yy, month, day;
    // For 2026-12-14 the window runs from 1946-12-14 to 2046-12-13, so one day decides the century
    // of year 46. Month 0 and day 0 sort before January 1: with today 2081-01-01 the window starts
    // at 2001-01-01, and year 00 falls to 2100.
    int today[3];  // year, month, day
    int year;
  } cases[] = {
      {26, 1, 5, {2026, 12, 14}, 2026},   {62, 3, 15, {2026, 12, 14}, 1962},
      {46, 12, 14, {2026, 12, 14}, 1946},  // the first day of the window
      {46, 12, 13, {2026, 12, 14}, 2046},  // the last day of the window
      {0, 1, 1, {2026, 12, 14}, 2000},    {99, 12, 31, {2026, 12, 14}, 1999},
      {90, 7, 4, {1990, 7, 4}, 1990},     {10, 7, 3, {1990, 7, 4}, 2010},
      {10, 7, 4, {1990, 7, 4}, 1910},     {0, 0, 0, {2081, 1, 1}, 2100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.yy) + " " + std::to_string(c.month) + "/" +
                 std::to_string(c.day) + " today " + std::to_string(c.today[0]));
    EXPECT_EQ(WindowYear(c.yy, c.month, c.day, c.today[0], c.today[1], c.today[2]), c.year);
  }
}

}  // namespace
}  // namespace vwk
