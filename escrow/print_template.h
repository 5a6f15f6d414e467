// Print templates: a text in which "#", "$$", "+", "." and "," mark numeric
// fields and a backslash, blanks and a backslash mark a text field; every
// other character is printed as it stands. Every amount, balance and report
// line of escrow goes through FillTemplate.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vwk::escrow {

using TemplateItem = std::variant<double, std::string>;

// Fills the template with the items, one field each, and copies the literals
// after the last item up to the next field mark or the end of the template.
// More items than fields start the template again. The line end is the
// caller's. Throws DosError 5 for items given to a template without fields
// and for an item of the wrong kind (a text for a numeric field or a number
// for a text field).
std::string FillTemplate(std::string_view tmpl, std::span<const TemplateItem> items);
std::string FillTemplate(std::string_view tmpl, std::initializer_list<TemplateItem> items);

// A value rounded to `decimals` places the way the templates round: its
// 16-significant-digit decimal form cut after the last kept decimal, the kept
// digits going up by one when the first digit cut is 5 or more.
struct RoundedDecimal {
  bool negative = false;  // the value was negative and does not round to 0
  std::string integer;    // integer digits, no leading zeros ("" for 0)
  std::string fraction;   // exactly `decimals` digits
  bool finite = true;
};
RoundedDecimal RoundDecimal(double value, int decimals);

// The same rounding as a number: RoundDecimal written out and read back.
double RoundToDecimals(double value, int decimals);

}  // namespace vwk::escrow
