// What export writes for values at the edges: numbers in their shortest
// plain form where one is short, bytes no digit field can hold written as
// raw bytes (never as bytes that are not UTF-8), and every such file
// imported back to the same data file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/dates.h"
#include "tests/tools/shop_fixture.h"

namespace vwk::test {
namespace {

// Whether `s` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
    std::uint32_t cp = n == 0 ? b : b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

TEST(IsUtf8, TellsWellFormedText) {
  EXPECT_TRUE(IsUtf8("plain \xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xE9", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\x80"}) {
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  }
}

Bytes DoubleBytes(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return b;
}

class ExportValues : public ShopDir {
 protected:
  // Exports PEOPLE as `format`, imports it into a copy and compares.
  std::string RoundTrip(const std::string& format) {
    const std::string out = Path("people." + format);
    auto r =
        Vwkforms({"export", Path("shop/PEOPLE.FRM"), "--deleted", "--format", format, "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Vwkforms({"import", Path("shop/PEOPLE.FRM"), out, "--data", Path("people.copy")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("people.copy"), Read("shop/PEOPLE.DAT")) << format;
    std::filesystem::remove(Path("people.copy"));
    return ReadText("people." + format);
  }
};

// MONEY and DOUBLE go through the same printing: plain decimals from 1e-6
// up to 1e21, an exponent outside, always the shortest text of the value.
TEST_F(ExportValues, NumbersAreWrittenShortAndPlainAndReadBackTheSame) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {52000000, "52000000"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {-2.5e20, "-250000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "1e-07"},
      {0.000001, "0.000001"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Patch("PEOPLE.DAT", Person(1, at::kOwes), DoubleBytes(c.value));
    for (const std::string format : {"csv", "json"}) {
      const std::string text = RoundTrip(format);
      const std::string cell =
          format == "csv" ? std::string(",") + c.text + "," : std::string(": ") + c.text + ",";
      EXPECT_NE(text.find(cell), std::string::npos) << format << "\n" << text.substr(0, 300);
    }
  }
}

// Bytes in a digit field that no digit can be (a definition that reads the
// record at the wrong place gives them) are written as raw bytes, so the
// file stays UTF-8 and the bytes come back.
TEST_F(ExportValues, BytesNoFieldCanShowKeepTheFileUtf8) {
  const Bytes odd[] = {
      {0xE9, '5', '5', '1', '2', '3', '4', '5', '6', '7'},
      {'5', '5', '5', 0x80, 0xFF, 0x00, '4', '5', '6', '7'},
  };
  for (const Bytes& phone : odd) {
    Patch("PEOPLE.DAT", Person(2, at::kPhone), phone);
    for (const std::string format : {"csv", "json"}) {
      SCOPED_TRACE(format);
      const std::string text = RoundTrip(format);
      EXPECT_TRUE(IsUtf8(text)) << text;
      EXPECT_NE(text.find("#x"), std::string::npos) << text;
    }
  }
}

// 02-29-1900, a day the form's calendar holds and ISO dates lack, comes back
// from JSON as from CSV.
TEST_F(ExportValues, ADayIsoDatesLackComesBack) {
  const int day = DATE2DAY("02-29-1900");
  ASSERT_EQ(DAY2DATE(day), "02-29-1900");
  Patch("PEOPLE.DAT", Person(2, at::kBorn), Word(day));
  for (const std::string format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    EXPECT_NE(RoundTrip(format).find("02-29-1900"), std::string::npos);
  }
}

}  // namespace
}  // namespace vwk::test
