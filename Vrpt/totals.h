// The numbers of group footers and grand totals: the sums, counts,
// averages, minimums and maximums of a column, and their shown texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/source.h"

namespace vwk::report {

// MONEY sums are kept in cents, exactly, in 128 bits: 64 would overflow
// for values import accepts (two of 9e17 are 1.8e20 cents).
__extension__ using Cents = __int128;

// Up to 1e30 cents a value is added exactly, with room for 1e8 of them in
// 128 bits; a larger one (no MONEY field shows it) makes the sum unknown,
// shown as a number that does not fit.
inline constexpr double kMostCents = 1e30;

struct Accumulator {
  long count = 0;
  Cents cents = 0;
  bool centsUnknown = false;
  long double sum = 0;
  double min = 0, max = 0;
  void Add(double v, bool money) {
    if (std::isnan(v)) return;
    if (count == 0 || v < min) min = v;
    if (count == 0 || v > max) max = v;
    ++count;
    if (!money) {
      sum += v;
    } else if (const double c = std::round(v * 100.0); std::fabs(c) <= kMostCents) {
      cents += static_cast<Cents>(c);
    } else {
      centsUnknown = true;
    }
  }
  double Sum(bool money) const {
    return money ? static_cast<double>(cents) / 100.0 : static_cast<double>(sum);
  }
};

struct Level {
  long records = 0;
  std::vector<Accumulator> acc;  // per stat column
  void Reset(std::size_t n) {
    records = 0;
    acc.assign(n, Accumulator());
  }
};

// A number written through the template a field of `width` columns and
// `decimals` places would use; "*" when it does not fit.
std::string FormatNumber(int type, int width, int decimals, double v);

// The shown text of one stat of a column.
std::string StatText(unsigned stat, const Accumulator& a, const SourceField& f, int width);

// The order of a footer's lines.
inline constexpr unsigned kStatOrder[] = {kStatSum, kStatAverage, kStatMinimum, kStatMaximum,
                                          kStatCount};

// The word a footer's line of a stat starts with.
const char* StatWord(unsigned stat);

}  // namespace vwk::report
