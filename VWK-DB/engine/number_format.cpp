#include "VWK-DB/engine/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vwk {

namespace {

// Adds one unit to a string of decimal digits.
void IncrementDigits(std::string& digits) {
  // The carry runs from the right: 1299 becomes 1300. When every digit is 9 the string grows by
  // one, 999 to 1000.
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Number of digits of the integer part of |v| truncated toward zero (1 for 0).
int IntegerDigits(double v) {
  const double a = std::fabs(v);
  if (a < 1.0) return 1;
  if (a < 1e15) {
    // Exact in 64 bits: count the digits without printing them.
    int n = 0;
    for (auto u = static_cast<std::uint64_t>(a); u > 0; u /= 10) ++n;
    return n;
  }
  // The digits of the integral value (to_chars: no locale, no printf).
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::trunc(a), std::chars_format::fixed);
  return static_cast<int>(r.ptr - buf);
}

// RoundDecimal without printing the value's 16 digits, where it gives the
// same: |v| times 10^places below 10^9 lies within 10^-6 of the 16-digit
// decimal the rule rounds, so it rounds the same way unless it is that near
// a half. False where it cannot answer.
bool RoundDecimalQuick(double v, int places, RoundedDecimal& r) {
  static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
  if (places > 6) return false;
  const double x = std::fabs(v) * kScale[places];
  if (!(x < 1e9)) return false;  // NaN and infinities too
  const double whole = std::floor(x);
  const double rest = x - whole;
  if (std::fabs(rest - 0.5) < 1e-5) return false;
  auto units = static_cast<std::uint64_t>(whole) + (rest > 0.5 ? 1 : 0);
  char digits[24];
  int n = 0;
  for (int i = 0; i < places || units > 0; ++i) {
    digits[n++] = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  // digits[] holds the units backwards: the places first, then the integer.
  r.fraction.assign(static_cast<std::size_t>(places), '0');
  for (int i = 0; i < places; ++i) r.fraction[static_cast<std::size_t>(places - 1 - i)] = digits[i];
  r.integer.clear();
  for (int i = n; i-- > places;) r.integer += digits[i];
  r.negative =
      v < 0 && (!r.integer.empty() || r.fraction.find_first_not_of('0') != std::string::npos);
  return true;
}

}  // namespace

RoundedDecimal RoundDecimal(double v, int places) {
  if (places < 0) places = 0;
  RoundedDecimal r;
  if (RoundDecimalQuick(v, places, r)) return r;
  std::string units;  // the value in units of the last kept place
  if (v != 0.0 && std::isfinite(v)) {
    // d.ddddddddddddddde+XX, exactly rounded as printf's "%.15e" is.
    char buf[64];
    const auto end =
        std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, 15)
            .ptr;
    *end = '\0';
    std::string digits;
    digits += buf[0];
    digits.append(buf + 2, 15);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    const int keep = exponent + 1 + places;
    if (keep <= 0) {
      if (keep == 0 && digits[0] >= '5') units = "1";
    } else if (keep >= 16) {
      units = digits + std::string(static_cast<std::size_t>(keep - 16), '0');
    } else {
      units = digits.substr(0, static_cast<std::size_t>(keep));
      if (digits[static_cast<std::size_t>(keep)] >= '5') IncrementDigits(units);
    }
  }
  if (units.size() < static_cast<std::size_t>(places) + 1)
    units.insert(0, static_cast<std::size_t>(places) + 1 - units.size(), '0');
  r.fraction = units.substr(units.size() - static_cast<std::size_t>(places));
  std::string integer = units.substr(0, units.size() - static_cast<std::size_t>(places));
  const auto first = integer.find_first_not_of('0');
  r.integer = first == std::string::npos ? std::string() : integer.substr(first);
  r.negative = v < 0 && units.find_first_not_of('0') != std::string::npos;
  return r;
}

std::string FormatWithTemplate(std::string_view pattern, double v) {
  if (pattern.empty() || !std::isfinite(v)) return {};
  const bool dollar = pattern.size() >= 2 && pattern.substr(0, 2) == "$$";
  const auto dot = pattern.find('.');
  const std::string_view left = pattern.substr(0, dot);
  const int places = dot == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
  const bool commas = left.find(',') != std::string_view::npos;
  const RoundedDecimal rd = RoundDecimal(v, places);
  const std::size_t digits = rd.integer.size();
  std::size_t integer = commas && digits > 0 ? digits + (digits - 1) / 3 : digits;
  const int slots = static_cast<int>(left.size()) - (dollar ? 1 : 0) - (rd.negative ? 1 : 0);
  const bool zero = digits == 0 && (slots >= 1 || dot == std::string_view::npos);
  if (zero) integer = 1;
  if (static_cast<int>(integer) > slots) return {};
  const std::size_t body = (rd.negative ? 1 : 0) + (dollar ? 1 : 0) + integer +
                           (dot != std::string_view::npos ? 1 + rd.fraction.size() : 0);
  if (body > pattern.size()) return {};
  // The body right-aligned in the template's width, written in place.
  std::string out(pattern.size(), ' ');
  char* p = out.data() + (pattern.size() - body);
  if (rd.negative) *p++ = '-';
  if (dollar) *p++ = '$';
  if (zero) {
    *p++ = '0';
  } else {
    for (std::size_t i = 0; i < digits; ++i) {
      if (commas && i > 0 && (digits - i) % 3 == 0) *p++ = ',';
      *p++ = rd.integer[i];
    }
  }
  if (dot != std::string_view::npos) {
    *p++ = '.';
    for (const char c : rd.fraction) *p++ = c;
  }
  return out;
}

NumberLayout NumberTemplate(int type, int width, int decimals, double v) {
  NumberLayout out;
  if (width < 1 || !std::isfinite(v)) {
    out.alert = true;
    return out;
  }
  if (width == 1) {
    if (v > 9) return out;  // refused without a sound
    out.pattern = "#";
  } else if (width == 5 && type == ftype::kMoney) {
    out.pattern = "$$.##";
  } else {
    std::string t(static_cast<std::size_t>(width), '#');
    int p;
    if (decimals > 0) {
      p = width - decimals - 1;
      if (p >= 1) {
        t[static_cast<std::size_t>(p - 1)] = ',';
        t[static_cast<std::size_t>(p)] = '.';
      } else {
        p = 0;
        t[0] = '.';
      }
    } else {
      p = width;
      t[static_cast<std::size_t>(p - 1)] = ',';
    }
    int room = p;
    const double a = std::fabs(v);
    if (a >= 1000) room -= 1;
    if (a >= 1000000) room -= 2;
    if (a >= 1000000000) room -= 3;
    if (v < 0) room -= 1;
    if (type == ftype::kMoney) {
      room -= 1;
      t[0] = '$';
      t[1] = '$';
    }
    if (room < IntegerDigits(v)) {
      out.alert = true;
      return out;
    }
    out.pattern = std::move(t);
  }
  out.text = FormatWithTemplate(out.pattern, v);
  if (out.text.empty()) {
    out.pattern.clear();
    out.alert = true;
    return out;
  }
  out.fits = true;
  return out;
}

double NumberValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string s;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) s += text[i++];
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      s += c;
      digits = true;
    } else if (c == '.' && !point) {
      s += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    const std::size_t firstDigit = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') exponent += text[j++];
    // An exponent mark without digits is dropped: "12E" reads as 12, while "1.5D3" reads as 1500.
    if (j > firstDigit) s += exponent;
  }
  return std::strtod(s.c_str(), nullptr);
}

std::optional<std::int16_t> RoundToInteger(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double r = std::floor(v);
  const double rest = v - r;
  // An exact half goes up only from an odd floor: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The
  // range is tested after this step because 32767.5 rounds to 32768.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<std::int16_t>(r);
}

}  // namespace vwk
