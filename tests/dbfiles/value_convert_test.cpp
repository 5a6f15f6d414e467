#include "VWK-DB/files/value_convert.h"

#include <gtest/gtest.h>

#include <limits>

#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/field_table.h"
#include "services/dates.h"

namespace vwk::test {
namespace {

FieldShape Shape(int type, int width, const char* toggle = nullptr) {
  FieldShape s;
  s.type = type;
  s.width = width;
  if (toggle != nullptr) {
    s.toggle[0] = static_cast<std::uint8_t>(toggle[0]);
    s.toggle[1] = static_cast<std::uint8_t>(toggle[1]);
  }
  return s;
}

std::string Day(const char* date) {
  return Int16Bytes(static_cast<std::int16_t>(DATE2DAY(date)));
}

// Every retype pair the change makes, with a value that comes through whole
// and one that does not.
TEST(ValueConvert, EachRetypeCarriesWhatReadsAsTheNewTypeAndLosesTheRest) {
  using namespace ftcode;
  const struct {
    const char* what;
    FieldShape from, to;
    std::string stored, expected;
    bool lost;
  } cases[] = {
      {"text widened", Shape(kText, 4), Shape(kText, 6), "ab  ", "ab    ", false},
      {"text narrowed over blanks", Shape(kText, 6), Shape(kText, 3), "ab    ", "ab ", false},
      {"text narrowed over a letter", Shape(kText, 6), Shape(kText, 3), "abcd  ", "abc", true},
      {"TEXT to UPPER, cp437 letters too", Shape(kText, 5), Shape(kUpper, 5),
       std::string("a\x87\x81z{"), std::string("A\x80\x9AZ{"), false},
      {"UPPER to TEXT", Shape(kUpper, 3), Shape(kText, 3), "AB ", "AB ", false},
      {"TEXT to DIGITS", Shape(kText, 4), Shape(kDigits, 4), "0042", "0042", false},
      {"TEXT with a letter to DIGITS", Shape(kText, 4), Shape(kDigits, 4), "42a ", "    ", true},
      {"INTEGER to DOUBLE", Shape(kInteger, 2), Shape(kDouble, 8), Int16Bytes(-5), DoubleBytes(-5),
       false},
      {"DOUBLE to INTEGER, whole", Shape(kDouble, 8), Shape(kInteger, 2), DoubleBytes(300),
       Int16Bytes(300), false},
      {"DOUBLE to INTEGER, a fraction", Shape(kDouble, 8), Shape(kInteger, 2), DoubleBytes(2.5),
       Int16Bytes(2), true},
      {"DOUBLE to INTEGER, out of range", Shape(kDouble, 8), Shape(kInteger, 2), DoubleBytes(40000),
       Int16Bytes(0), true},
      {"DOUBLE to SINGLE, exact", Shape(kDouble, 8), Shape(kSingle, 4), DoubleBytes(0.5),
       SingleBytes(0.5f), false},
      {"DOUBLE to SINGLE, not equal", Shape(kDouble, 8), Shape(kSingle, 4), DoubleBytes(0.1),
       SingleBytes(0.1f), true},
      {"MONEY to DOUBLE", Shape(kMoney, 8), Shape(kDouble, 8), DoubleBytes(12.25),
       DoubleBytes(12.25), false},
      {"SINGLE to MONEY", Shape(kSingle, 4), Shape(kMoney, 8), SingleBytes(0.1f),
       DoubleBytes(static_cast<double>(0.1f)), false},
      {"INTEGER to TEXT", Shape(kInteger, 2), Shape(kText, 6), Int16Bytes(-42), "-42   ", false},
      {"DOUBLE to a text too short", Shape(kDouble, 8), Shape(kText, 3), DoubleBytes(12345), "123",
       true},
      {"TEXT to INTEGER", Shape(kText, 6), Shape(kInteger, 2), " 1,234", Int16Bytes(1234), false},
      {"TEXT to MONEY with a dollar", Shape(kText, 8), Shape(kMoney, 8), "$12.50  ",
       DoubleBytes(12.5), false},
      {"TEXT not a number", Shape(kText, 6), Shape(kInteger, 2), "12 ab ", Int16Bytes(0), true},
      {"blank TEXT to a number", Shape(kText, 4), Shape(kSingle, 4), "    ", SingleBytes(0), false},
      {"DATE to TEXT", Shape(kDate, 2), Shape(kText, 10), Day("01-05-1988"), "01-05-1988", false},
      {"blank DATE to TEXT", Shape(kDate, 2), Shape(kText, 4), Int16Bytes(kBlankDay), "    ",
       false},
      {"TEXT to DATE", Shape(kText, 12), Shape(kDate, 2), "1/5/1988    ", Day("01-05-1988"), false},
      {"TEXT not a day to DATE", Shape(kText, 10), Shape(kDate, 2), "02-30-1990",
       Int16Bytes(kBlankDay), true},
      {"TEXT to DATE with a guessed year", Shape(kText, 8), Shape(kDate, 2), "01-05-88",
       Int16Bytes(kBlankDay), true},
      {"PHONE to TEXT", Shape(kPhone, 10), Shape(kText, 14), "3035552718", "(303) 555-2718", false},
      {"TEXT to PHONE", Shape(kText, 14), Shape(kPhone, 10), "303-555-2718  ", "3035552718", false},
      {"TEXT too few digits to PHONE", Shape(kText, 8), Shape(kPhone, 10), "555-2718", "          ",
       true},
      {"SSN to DIGITS", Shape(kSsn, 9), Shape(kDigits, 11), "123456789", "           ", true},
      {"SSN to TEXT and back", Shape(kSsn, 9), Shape(kText, 11), "123456789", "123-45-6789", false},
      {"ZIP of five digits to TEXT", Shape(kZip, 9), Shape(kText, 10), "80216    ", "80216     ",
       false},
      {"TEXT of five digits to ZIP", Shape(kText, 5), Shape(kZip, 9), "80216", "80216    ", false},
      {"TEXT to PHONE with a letter", Shape(kText, 14), Shape(kPhone, 10), "303-555-CALL",
       "          ", true},
      {"TOGGLE mapped", Shape(kToggle, 1, "YN"), Shape(kToggle, 1, "JN"), "Y", "J", false},
      {"TOGGLE second mapped", Shape(kToggle, 1, "YN"), Shape(kToggle, 1, "10"), "N", "0", false},
      {"TOGGLE blank stays", Shape(kToggle, 1, "YN"), Shape(kToggle, 1, "10"), " ", " ", false},
      {"TOGGLE of neither", Shape(kToggle, 1, "YN"), Shape(kToggle, 1, "10"), "x", " ", true},
      {"TEXT to TOGGLE", Shape(kText, 3), Shape(kToggle, 1, "YN"), "y  ", "Y", false},
      {"TEXT to TOGGLE of neither", Shape(kText, 3), Shape(kToggle, 1, "YN"), "yes", " ", true},
      {"INTEGER to DATE", Shape(kInteger, 2), Shape(kDate, 2), Int16Bytes(7), Int16Bytes(kBlankDay),
       true},
      {"zero INTEGER to DATE is blank", Shape(kInteger, 2), Shape(kDate, 2), Int16Bytes(0),
       Int16Bytes(kBlankDay), false},
      {"DATE to PHONE", Shape(kDate, 2), Shape(kPhone, 10), Day("01-05-1988"), "          ", true},
      // A month or day of more than two digits is no date, whatever its
      // last two digits would read as (nor a run of digits too long for a
      // number).
      {"TEXT with a three-digit month to DATE", Shape(kText, 12), Shape(kDate, 2), "101-05-1988 ",
       Int16Bytes(kBlankDay), true},
      {"TEXT with a three-digit day to DATE", Shape(kText, 12), Shape(kDate, 2), "01-105-1988 ",
       Int16Bytes(kBlankDay), true},
      {"TEXT with a long digit run to DATE", Shape(kText, 24), Shape(kDate, 2),
       "99999999999999-1-1988   ", Int16Bytes(kBlankDay), true},
      // A DOUBLE whose bytes hold no number has no INTEGER; a text that
      // names one (nan, inf) is no number a person writes.
      {"DOUBLE holding no number to INTEGER", Shape(kDouble, 8), Shape(kInteger, 2),
       DoubleBytes(std::numeric_limits<double>::quiet_NaN()), Int16Bytes(0), true},
      {"TEXT nan to DOUBLE", Shape(kText, 6), Shape(kDouble, 8), "nan   ", DoubleBytes(0), true},
      {"TEXT inf to MONEY", Shape(kText, 8), Shape(kMoney, 8), "-inf    ", DoubleBytes(0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvertedValue v = ConvertValue(c.from, c.to, c.stored);
    EXPECT_EQ(v.stored, c.expected);
    EXPECT_EQ(v.lost, c.lost);
    EXPECT_EQ(v.stored.size(), static_cast<std::size_t>(c.to.width));
  }
}

// The text a loss line shows is what a person reads in the field.
TEST(ValueConvert, ValueTextIsWhatTheFieldShows) {
  using namespace ftcode;
  EXPECT_EQ(ValueText(Shape(kPhone, 10), "3035552718"), "(303) 555-2718");
  EXPECT_EQ(ValueText(Shape(kDate, 2), Day("12-31-1999")), "12-31-1999");
  EXPECT_EQ(ValueText(Shape(kMoney, 8), DoubleBytes(12.5)), "12.5");
  EXPECT_EQ(ValueText(Shape(kText, 6), "ab    "), "ab");
  EXPECT_TRUE(IsBlankValue(Shape(kDate, 2), Int16Bytes(kBlankDay)));
  EXPECT_FALSE(IsBlankValue(Shape(kDate, 2), Day("12-31-1999")));
  EXPECT_FALSE(IsBlankValue(Shape(kDouble, 8), DoubleBytes(-0.5)));
}

}  // namespace
}  // namespace vwk::test
