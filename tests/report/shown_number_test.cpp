// The shown text of a number field's value comes from a quick path for the
// usual values; it must give, for every value, width and number of places,
// exactly what the field's number template writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "VWK-DB/engine/number_format.h"
#include "Vrpt/source_impl.h"

namespace vwk::test {
namespace {

// Values at the edges the quick path decides on: signs, zero and values
// that round to it, halves of the last place and values beside them,
// values at the comma and digit-room steps, and the limit of 10^9 units.
std::vector<double> EdgeValues() {
  std::vector<double> v = {
      0.0,        -0.0,      0.004,      -0.004,     0.005, -0.005,      0.0049, 0.0051,
      0.5,        -0.5,      1.5,        2.5,        0.125, 1.005,       2.675,  9.995,
      99.995,     999.5,     999.49,     999.999,    1000,  -1000,       9999.5, 12345.675,
      99999,      100000,    999999.995, 1e6,        -1e6,  1234567.891, 9.99e8, 999999999,
      1e9,        1e9 - 0.5, 123456789,  -123456789, 8224,  32767,       -32768, 1e15,
      3.14159265, -2.71828,  1e-7,       0.1,        0.7,   1.1,         0.45,   0.55};
  // Pseudo-random values over many magnitudes (a fixed sequence).
  std::uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double unit = static_cast<double>(x % 1000000007ULL) / 1000000007.0;
    const double magnitude = std::pow(10.0, static_cast<double>(x % 13) - 3);
    double value = unit * magnitude;
    if ((x >> 20) % 3 == 0) value = std::round(value * 100) / 100;  // cents, as MONEY keeps
    if ((x >> 24) % 2) value = -value;
    v.push_back(value);
  }
  return v;
}

TEST(ShownNumber, QuickPathWritesWhatTheTemplateWrites) {
  const int types[] = {ftype::kInteger, ftype::kSingle, ftype::kDouble, ftype::kMoney};
  const std::vector<double> values = EdgeValues();
  long compared = 0, fitted = 0;
  for (const int type : types)
    for (int area = 1; area <= 16; ++area)
      for (int decimals = 0; decimals <= 7; ++decimals)
        for (const double v : values) {
          std::string quick;
          report::AppendShownNumber(type, v, area, decimals, quick);
          const std::string slow = report::ShownNumberByTemplate(type, v, area, decimals);
          ++compared;
          if (slow.find('*') == std::string::npos) ++fitted;
          ASSERT_EQ(quick, slow) << "type " << type << ", area " << area << ", decimals "
                                 << decimals << ", value " << v;
        }
  // Both outcomes were compared many times: values that fit and values shown as "*".
  EXPECT_GT(fitted, compared / 4);
  EXPECT_LT(fitted, compared);
}

// What a shown value is appended to is kept; a blank shows as nothing.
TEST(ShownNumber, AppendsToWhatIsThere) {
  std::string out = "x";
  report::AppendShownNumber(ftype::kMoney, -1234.5, 12, 2, out);
  EXPECT_EQ(out, "x-$1,234.50");
  report::AppendShownNumber(ftype::kInteger, 123456, 6, 0, out);
  EXPECT_EQ(out, "x-$1,234.50******");
  EXPECT_EQ(report::ShownValue(ftype::kMoney, std::string(8, ' '), 12, 2), "");
}

}  // namespace
}  // namespace vwk::test
