#include "services/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace vwk {
namespace {

TEST(Date2Day, ValidAndInvalidTexts) {
  struct Case {
    std::string text;
    int day;
  };
  const Case cases[] = {
      {"01-01-80", 1},
      {"12-31-79", 0},
      {"01-01-1900", -29219},
      {"02-28-1900", -29161},
      {"02-29-1900", -29160},
      {"03-01-1900", -29159},
      {"02-29-1980", 60},
      {"03-01-1980", 61},
      {"07-04-1990", 3838},
      {"12-31-1999", 7305},
      {"01-01-2000", 7306},
      {"02-29-2000", 7365},
      {"11-17-2065", 31368},
      {"01-01-65", -5477},  // two-digit years are 1900-1999
      {"02-00-1990", 3684},
      {"01-31-1990", 3684},
      {"02-30-1990", 3714},
      {"03-02-1990", 3714},
      {"02-31-1990", 3715},
      {"12311990", 4018},
      {"12/31/90", 4018},
      {"12-31-1990", 4018},
      {"12/31-90", 4018},
      {"123190", 4018},
      {"0:-01-90", 3927},  // colon = digit value 10: month 10
      {"10-01-90", 3927},
      {"12-31-1990xyz", 4018},  // text after the fourth year digit is
                                // ignored
      {"09-16-2069", -32768},   // past the last day that can be shown
      {"09-17-2069", -32768},
      {"12-31-9999", -32768},
      {"11-18-2065", -32768},
      {"11-00-2065", 31351},  // day 00: the last day of October
      {"13-01-90", -32768},
      {"12-32-90", -32768},
      {"00-10-90", -32768},
      {"01-01-1899", -32768},
      {"12-31", -32768},
      {"12-31-199", -32768},
      {"12-31-", -32768},
      {"", -32768},
      {"1A-01-90", -32768},
      {"  -01-90", -32768},
      {"12-31-90 ", -32768},  // a fifth year character needs a sixth
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DATE2DAY(c.text), c.day) << c.text;
  }
}

TEST(Day2Date, TextsAndOutOfRange) {
  struct Case {
    int day;
    const char* text;
  };
  const Case cases[] = {
      {0, "12-31-1979"},      {-1, "12-30-1979"},     {1, "01-01-1980"},
      {100, "04-09-1980"},    {10000, "05-18-2007"},  {30000, "02-18-2062"},
      {-20000, "03-29-1925"}, {-29219, "01-01-1900"}, {31368, "11-17-2065"},
      {-29160, "02-29-1900"}, {60, "02-29-1980"},     {366, "12-31-1980"},
      {7306, "01-01-2000"},   {-364, "01-01-1979"},   {-29220, "%%%%%%%%%%"},
      {31369, "%%%%%%%%%%"},  {-32768, "%%%%%%%%%%"}, {-32765, "%%%%%%%%%%"},
      {32767, "%%%%%%%%%%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DAY2DATE(c.day), c.text) << c.day;
  }
}

TEST(DayNumbers, RoundTripOverTheWholeRange) {
  int previousMonth = 12;
  for (int n = kFirstDay; n <= kLastDay; ++n) {
    const std::string text = DAY2DATE(n);
    ASSERT_EQ(text.size(), 10u);
    ASSERT_EQ(DATE2DAY(text), n) << text;
    // Consecutive days: the day of month steps by one or starts a new month.
    const int month = std::stoi(text.substr(0, 2));
    const int day = std::stoi(text.substr(3, 2));
    if (day == 1) {
      ASSERT_EQ(month, previousMonth % 12 + 1) << text;
    } else {
      ASSERT_EQ(DAY2DATE(n - 1).substr(0, 2), text.substr(0, 2)) << text;
      ASSERT_EQ(std::stoi(DAY2DATE(n - 1).substr(3, 2)), day - 1) << text;
    }
    previousMonth = month;
  }
}

}  // namespace
}  // namespace vwk
