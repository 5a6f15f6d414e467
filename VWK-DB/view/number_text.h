// Numbers as the exports and the SQL module write them: the shortest text
// that reads back to the same value, in plain decimals from 1e-6 up to 1e21
// (52000000 and 0.0001, not 5.2e+07 and 1e-04), with an exponent outside
// (1e+21, 1e-07, 1.7976931348623157e+308).
#pragma once

#include <string>

namespace vwk {

std::string NumberText(double v);
std::string NumberText(float v);

// A MONEY value as a decimal with exactly two places ("12.50"), rounded to
// the cent as the form shows it; every finite double fits (at most 309
// digits before the point). "" for a value that is not finite.
std::string CentsText(double v);

}  // namespace vwk
