// Numbers as the form engine writes and reads them: the numeric templates of
// the field areas ("#", ",", ".", "$$"), their digit-room rule, the decimal
// rounding (16 significant digits, halves away from zero), the value of a
// typed text, and the integer rounding of a capture (halves to even). Pure
// functions; the screen side is in value_format.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vwk {

// Effective field type codes of the form engine (word 20k+5 of a field entry).
namespace ftype {
inline constexpr int kText = 1, kUpper = 2, kInteger = 3, kSingle = 4, kDouble = 5, kDate = 6,
                     kPhone = 7, kSsn = 8, kZip = 9, kMoney = 10, kLinkCopy = 11, kLinkRef = 12,
                     kChoice = 13, kToggle = 14, kDigits = 16;
inline bool IsNumber(int t) {
  return t == kInteger || t == kSingle || t == kDouble || t == kMoney;
}
inline bool IsText(int t) {
  return t == kText || t == kUpper || t == kToggle || t == kDigits;
}
inline bool IsGrouped(int t) {
  return t == kPhone || t == kSsn || t == kZip;
}
}  // namespace ftype

// The template and the digit room of a number field.
struct NumberLayout {
  bool fits = false;
  bool alert = false;   // refused with the alert sound
  std::string pattern;  // the template, one character per column
  std::string text;     // the value written with it (FormatWithTemplate), when it fits
};

// Chooses the template of a field of `width` columns and `decimals` places
// for the value and applies the digit-room rule. A value that the template
// cannot hold (also after rounding, a negative value in a width-1 field, ten
// dollars or more in a width-5 MONEY field, a value that is not finite) does
// not fit.
NumberLayout NumberTemplate(int type, int width, int decimals, double v);

// The value rounded to `places` decimals: the decimal form with 16
// significant digits cut after the last kept place, up by one unit when the
// first cut digit is 5 or more.
struct RoundedDecimal {
  bool negative = false;  // false when every digit is 0
  std::string integer;    // digits of the integer part, no leading zeros ("" for 0)
  std::string fraction;   // exactly `places` digits
};
RoundedDecimal RoundDecimal(double v, int places);

// Writes v with a template: the result has exactly the template's length,
// right-aligned, or is empty when the number needs more positions.
std::string FormatWithTemplate(std::string_view pattern, double v);

// The value of the longest leading part of the text that reads as a number
// (after leading blanks); 0 when none.
double NumberValue(std::string_view text);

// Rounds to the nearest integer with halves to the even integer; empty when
// the result lies outside -32768 .. 32767.
std::optional<std::int16_t> RoundToInteger(double v);

}  // namespace vwk
