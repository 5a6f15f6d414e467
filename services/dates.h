// Day-number dates: day 1 = 01-01-1980, valid -29219 .. 31368.
#pragma once

#include <string>
#include <string_view>

namespace vwk {

// Converts dates between text and day numbers; both marker values lie below kFirstDay, so DAY2DATE
// gives percent signs.
inline constexpr int kInvalidDay = -32768;
inline constexpr int kBlankDay = -32765;
inline constexpr int kFirstDay = -29219;
inline constexpr int kLastDay = 31368;

int DATE2DAY(std::string_view text);
std::string DAY2DATE(int day);

}  // namespace vwk
