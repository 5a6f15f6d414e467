// Day numbers: day 1 = 01-01-1980; every year divisible by 4 is a leap year.
#include "services/dates.h"

#include <cstdint>
#include <optional>

namespace vwk {

namespace {

constexpr int kCumulative[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Leap days before year 1900 + y, counted from 1980.
int LeapDays(int y) {
  return y >= 80 ? (y - 77) / 4 : (y - 80) / 4;
}

bool IsLeap(int y) {
  return y % 4 == 0;
}

// Day number of a date (year counted from 1900); month 1-12, day 0-31.
long long DayNumber(int y, int month, int day) {
  long long n = (y - 80LL) * 365 + LeapDays(y) + kCumulative[month - 1] + day;
  if (IsLeap(y) && month > 2) ++n;
  return n;
}

int YearLength(int y) {
  return IsLeap(y) ? 366 : 365;
}

// Reads digits left to right; one "/" or "-" before each digit is skipped.
class DigitReader {
 public:
  explicit DigitReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size(); }

  // Two digits as an unsigned byte: (10 * first + second) mod 256. The
  // characters are not checked, so a non-digit gives an out-of-range value.
  std::optional<int> pair() {
    const std::optional<int> first = digit();
    if (!first) return std::nullopt;
    const std::optional<int> second = digit();
    if (!second) return std::nullopt;
    return (10 * *first + *second) & 0xFF;
  }

 private:
  std::optional<int> digit() {
    if (!atEnd() && (text_[pos_] == '/' || text_[pos_] == '-')) ++pos_;
    if (atEnd()) return std::nullopt;
    return static_cast<unsigned char>(text_[pos_++]) - 48;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

int DATE2DAY(std::string_view text) {
  DigitReader reader(text);
  const std::optional<int> month = reader.pair();
  if (!month || *month < 1 || *month > 12) return kInvalidDay;
  const std::optional<int> day = reader.pair();
  if (!day || *day > 31) return kInvalidDay;
  const std::optional<int> first = reader.pair();
  if (!first) return kInvalidDay;
  int year = 1900 + *first;
  if (!reader.atEnd()) {
    const std::optional<int> second = reader.pair();
    if (!second) return kInvalidDay;
    year = 100 * *first + *second;
    if (year < 1900) return kInvalidDay;
  }
  const long long n = DayNumber(year - 1900, *month, *day);
  // Dates past the last showable day (11-17-2065) are invalid: stored, they
  // could never be shown again. Earlier numbers that do not fit 16 bits too.
  if (n < INT16_MIN || n > kLastDay) return kInvalidDay;
  return static_cast<int>(n);
}

std::string DAY2DATE(int n) {
  if (n < kFirstDay || n > kLastDay) return std::string(10, '%');
  // Estimate the year, then settle it so that 1 <= day of year <= its length.
  const int s = n >= 0 ? 1 : -1;
  int y = (n - s - (n + 1401) / 1461) / 365 + (n > 0 ? 80 : 79);
  long long dayOfYear = n - DayNumber(y, 1, 1) + 1;
  while (dayOfYear < 1) {
    --y;
    dayOfYear += YearLength(y);
  }
  while (dayOfYear > YearLength(y)) {
    dayOfYear -= YearLength(y);
    ++y;
  }
  int month = 12;
  for (int m = 1; m <= 12; ++m) {
    const int end = kCumulative[m] + (IsLeap(y) && m >= 2 ? 1 : 0);
    if (dayOfYear <= end) {
      month = m;
      break;
    }
  }
  const int day =
      static_cast<int>(dayOfYear) - kCumulative[month - 1] - (IsLeap(y) && month > 2 ? 1 : 0);
  const int year = 1900 + y;
  std::string text = "MM-DD-YYYY";
  auto put2 = [&](std::size_t at, int v) {
    text[at] = static_cast<char>('0' + v / 10 % 10);
    text[at + 1] = static_cast<char>('0' + v % 10);
  };
  put2(0, month);
  put2(3, day);
  put2(6, year / 100);
  put2(8, year % 100);
  return text;
}

}  // namespace vwk
