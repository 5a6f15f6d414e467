#include "VWK-DB/engine/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vwk {
namespace {

struct TemplateCase {
  int type, width, decimals;
  double v;
  // Two separate results: a value can be refused without an alert, as 10 in width 1 is, so fits ==
  // false does not imply alert == true.
  bool fits, alert;
  const char* shown;  // the text written when it fits
};

TEST(NumberTemplate, TemplatesAndDigitRoom) {
  using namespace ftype;
  // Every shown text fills its width exactly, leading blanks included. Commas and the dollar sign
  // use up columns too: 123456.78 as money would need the 11 characters of "$123,456.78", so width
  // 10 refuses it. A negative that rounds to zero loses its sign, as -0.001 does with two
  // decimals.
  const TemplateCase cases[] = {
      {kInteger, 6, 0, 1234, true, false, " 1,234"},
      {kInteger, 6, 0, -32768, false, true, ""},  // room 6-1-1=4 < 5
      {kInteger, 7, 0, -32768, true, false, "-32,768"},
      {kInteger, 6, 0, 0, true, false, "     0"},
      {kMoney, 10, 2, 1234.5, true, false, " $1,234.50"},
      {kMoney, 10, 2, 123456.78, false, true, ""},
      {kMoney, 10, 2, -12.5, true, false, "   -$12.50"},
      {kMoney, 10, 2, 0.5, true, false, "     $0.50"},
      {kDouble, 14, 2, 12345678, true, false, " 12,345,678.00"},
      {kDouble, 14, 2, 1234567890, false, true, ""},
      {kDouble, 8, 2, 2.675, true, false, "    2.68"},
      {kDouble, 8, 2, -2.675, true, false, "   -2.68"},
      {kDouble, 8, 2, 1.234, true, false, "    1.23"},
      {kDouble, 8, 2, -0.001, true, false, "    0.00"},
      {kSingle, 8, 3, 1.0005, true, false, "   1.001"},
      // Rounding that carries into a digit the template has no room for.
      {kDouble, 5, 2, 99.999, false, true, ""},
      {kDouble, 6, 2, 99.999, true, false, "100.00"},
      // Width 1: above 9 refused silently; negatives refused with the alert.
      {kInteger, 1, 0, 9, true, false, "9"},
      {kInteger, 1, 0, 10, false, false, ""},
      {kInteger, 1, 0, -1, false, true, ""},
      // MONEY of width 5: "$$.##" has one digit before the point.
      {kMoney, 5, 2, 0.25, true, false, "$0.25"},
      {kMoney, 5, 2, 9.994, true, false, "$9.99"},
      {kMoney, 5, 2, 9.996, false, true, ""},
      {kMoney, 5, 2, 12, false, true, ""},
      {kMoney, 5, 2, -0.25, true, false, "-$.25"},
      {kMoney, 5, 2, -1, false, true, ""},
      // Decimals that leave no room for an integer part.
      {kDouble, 3, 2, 0.5, false, true, ""},
      {kDouble, 6, 0, NAN, false, true, ""},
      {kDouble, 6, 0, INFINITY, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width << " dec "
                                    << c.decimals << " v " << c.v);
    const NumberLayout layout = NumberTemplate(c.type, c.width, c.decimals, c.v);
    EXPECT_EQ(layout.fits, c.fits);
    EXPECT_EQ(layout.alert, c.alert);
    // A refused value has no text to compare, so the empty shown of those rows is only a filler.
    if (layout.fits) {
      EXPECT_EQ(FormatWithTemplate(layout.pattern, c.v), c.shown);
    }
  }
}

// Pins the pattern text itself, whose length equals the width: "$$####,.##" is 2 + 4 + 1 + 3 = 10
// characters.
TEST(NumberTemplate, PatternShapes) {
  EXPECT_EQ(NumberTemplate(ftype::kInteger, 6, 0, 1).pattern, "#####,");
  EXPECT_EQ(NumberTemplate(ftype::kMoney, 10, 2, 1).pattern, "$$####,.##");
  EXPECT_EQ(NumberTemplate(ftype::kDouble, 8, 2, 1).pattern, "####,.##");
  EXPECT_EQ(NumberTemplate(ftype::kMoney, 5, 2, 0.1).pattern, "$$.##");
}

// Rounding works on the decimal digits, not the binary value: to sixteen digits 2.675 is an exact
// half, so it goes up to 2.68.
TEST(RoundDecimal, SixteenDigitsHalvesAwayFromZero) {
  struct Case {
    double v;
    int places;
    bool negative;
    // Empty when the integer part is zero, so 0.125 gives "" and "13"; the fraction keeps its
    // zeros up to the requested places.
    const char* integer;
    const char* fraction;
  } cases[] = {
      {2.675, 2, false, "2", "68"},  // binary value lies just below the half
      {-2.675, 2, true, "2", "68"},      {0.125, 2, false, "", "13"},
      {0.5, 0, false, "1", ""},          {-0.5, 0, true, "1", ""},
      {0.4999, 0, false, "", ""},        {0.004, 2, false, "", "00"},
      {0.005, 2, false, "", "01"},       {0.0004, 2, false, "", "00"},
      {999.995, 2, false, "1000", "00"}, {1e20, 1, false, "100000000000000000000", "0"},
      {0, 3, false, "", "000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    const RoundedDecimal r = RoundDecimal(c.v, c.places);
    EXPECT_EQ(r.negative, c.negative);
    EXPECT_EQ(r.integer, c.integer);
    EXPECT_EQ(r.fraction, c.fraction);
  }
}

// The rule as printf states it: the value's 16 significant digits ("%.15e"),
// then half a unit of the last place kept rounds away from zero.
RoundedDecimal ByPrintf(double v, int places) {
  RoundedDecimal r;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(v));
  std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 15);
  const int keep = std::atoi(std::strchr(buf, 'e') + 1) + 1 + places;
  std::string units;
  if (v != 0 && keep == 0 && digits[0] >= '5') units = "1";
  if (v != 0 && keep > 0) {
    if (keep >= 16) {
      units = digits + std::string(static_cast<std::size_t>(keep - 16), '0');
    } else {
      units = digits.substr(0, static_cast<std::size_t>(keep));
      if (digits[static_cast<std::size_t>(keep)] >= '5') {
        std::size_t i = units.size();
        while (i > 0 && units[i - 1] == '9') units[--i] = '0';
        if (i == 0)
          units.insert(units.begin(), '1');
        else
          ++units[i - 1];
      }
    }
  }
  if (units.size() < static_cast<std::size_t>(places) + 1)
    units.insert(0, static_cast<std::size_t>(places) + 1 - units.size(), '0');
  r.fraction = units.substr(units.size() - static_cast<std::size_t>(places));
  const std::string integer = units.substr(0, units.size() - static_cast<std::size_t>(places));
  const auto first = integer.find_first_not_of('0');
  r.integer = first == std::string::npos ? "" : integer.substr(first);
  r.negative = v < 0 && units.find_first_not_of('0') != std::string::npos;
  return r;
}

TEST(RoundDecimal, AgreesWithThePrintfRuleEverywhere) {
  // Cents and halves of every place, just beside them, and values spread
  // over the magnitudes where the figures are worked out without printing.
  std::mt19937_64 random(29);
  std::vector<double> values;
  for (int k = -20000; k <= 20000; ++k) {
    values.push_back(k / 100.0);
    values.push_back((k + 0.5) / 1000.0);
    values.push_back(std::nextafter(k / 200.0, 1e300));
    values.push_back(std::nextafter(k / 200.0, -1e300));
  }
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 200000; ++i)
    values.push_back((unit(random) - 0.5) * std::pow(10.0, static_cast<int>(random() % 14) - 3));
  for (const double v : values) {
    for (int places = 0; places <= 7; ++places) {
      const RoundedDecimal got = RoundDecimal(v, places), want = ByPrintf(v, places);
      ASSERT_EQ(got.integer, want.integer) << v << " at " << places;
      ASSERT_EQ(got.fraction, want.fraction) << v << " at " << places;
      ASSERT_EQ(got.negative, want.negative) << v << " at " << places;
    }
  }
}

// A template's text as its parts put together: sign, "$", the integer with
// its commas, the point and the places, right-aligned; empty when they do
// not fit.
std::string ByParts(std::string_view pattern, double v) {
  const bool dollar = pattern.substr(0, 2) == "$$";
  const auto dot = pattern.find('.');
  const std::string_view left = pattern.substr(0, dot);
  const int places = dot == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
  const RoundedDecimal rd = RoundDecimal(v, places);
  std::string integer;
  for (std::size_t i = 0; i < rd.integer.size(); ++i) {
    if (left.find(',') != std::string_view::npos && i > 0 && (rd.integer.size() - i) % 3 == 0)
      integer += ',';
    integer += rd.integer[i];
  }
  const int slots = static_cast<int>(left.size()) - (dollar ? 1 : 0) - (rd.negative ? 1 : 0);
  if (integer.empty() && (slots >= 1 || dot == std::string_view::npos)) integer = "0";
  if (static_cast<int>(integer.size()) > slots) return {};
  std::string body = std::string(rd.negative ? "-" : "") + (dollar ? "$" : "") + integer;
  if (dot != std::string_view::npos) body += "." + rd.fraction;
  if (body.size() > pattern.size()) return {};
  return std::string(pattern.size() - body.size(), ' ') + body;
}

TEST(FormatWithTemplate, IsItsPartsPutTogether) {
  const char* const patterns[] = {"#####,", "$$####,.##",     "####,.##", "$$.##",      "#",
                                  "##.###", "$$#,###,###.##", ".##",      "##########,"};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 20000; ++i) {
    const double v = (unit(random) - 0.5) * std::pow(10.0, static_cast<int>(random() % 12) - 3);
    for (const char* p : patterns) {
      ASSERT_EQ(FormatWithTemplate(p, v), ByParts(p, v)) << p << " " << v;
      ASSERT_EQ(FormatWithTemplate(p, std::round(v)), ByParts(p, std::round(v))) << p << " " << v;
    }
  }
  for (const char* p : patterns) EXPECT_EQ(FormatWithTemplate(p, 0), ByParts(p, 0)) << p;
}

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number. E and D both mark an exponent, in either case, but count only with digits after them:
// "3E+" is 3. Without a digit before the exponent the result is 0, as for "E5".
TEST(NumberValue, LongestLeadingNumber) {
  struct Case {
    const char* text;
    double v;
  } cases[] = {
      {"", 0},          {"   ", 0},       {"  12.5  ", 12.5}, {"-1234.50  ", -1234.5},
      {"+7", 7},        {"1.2.3", 1.2},   {"1E3", 1000},      {"1d2", 100},
      {"2.5e-1", 0.25}, {"3E", 3},        {"3E+", 3},         {".5", 0.5},
      {"-.", 0},        {"-", 0},         {"12-3", 12},       {"E5", 0},
      {"00042", 42},    {"1D+2xyz", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(NumberValue(c.text), c.v);
  }
}

// The range is tested after rounding: 32767.5 goes to the even 32768 and is refused, while
// -32768.5 goes to the even -32768 and is kept.
TEST(RoundToInteger, HalvesToEvenAndRange) {
  struct Case {
    double v;
    std::optional<std::int16_t> r;
  } cases[] = {
      {12.5, 12},          {13.5, 14},         {-12.5, -12},
      {-13.5, -14},        {12.4999, 12},      {12.5001, 13},
      {32767, 32767},      {32767.4, 32767},   {32767.5, std::nullopt},
      {-32768, -32768},    {-32768.5, -32768}, {-32768.51, std::nullopt},
      {NAN, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(RoundToInteger(c.v), c.r);
  }
}

}  // namespace
}  // namespace vwk
