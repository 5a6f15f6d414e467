#include "Vrpt/totals.h"

#include <algorithm>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"

namespace vwk::report {

std::string FormatNumber(int type, int width, int decimals, double v) {
  const NumberLayout l = NumberTemplate(type, width, decimals, v);
  if (!l.fits) return std::string(static_cast<std::size_t>(std::max(width, 1)), '*');
  return TrimBlanks(l.text);
}

std::string StatText(unsigned stat, const Accumulator& a, const SourceField& f, int width) {
  const bool money = f.type == ftype::kMoney;
  switch (stat) {
    case kStatSum:
      if (money && a.centsUnknown)
        return std::string(static_cast<std::size_t>(std::max(width, 1)), '*');
      return FormatNumber(f.type, width, f.decimals, a.Sum(money));
    case kStatCount:
      return std::to_string(a.count);
    case kStatAverage: {
      if (a.count == 0) return {};
      if (money && a.centsUnknown)
        return std::string(static_cast<std::size_t>(std::max(width, 1)), '*');
      const double avg = a.Sum(money) / static_cast<double>(a.count);
      if (f.type == ftype::kInteger) return FormatNumber(ftype::kDouble, width, 1, avg);
      return FormatNumber(f.type, width, f.decimals, avg);
    }
    case kStatMinimum:
      return a.count ? FormatNumber(f.type, width, f.decimals, a.min) : std::string();
    case kStatMaximum:
      return a.count ? FormatNumber(f.type, width, f.decimals, a.max) : std::string();
    default:
      return {};
  }
}

const char* StatWord(unsigned stat) {
  switch (stat) {
    case kStatAverage:
      return "Average";
    case kStatMinimum:
      return "Minimum";
    case kStatMaximum:
      return "Maximum";
    case kStatCount:
      return "Values";
    default:
      return "Total";
  }
}

}  // namespace vwk::report
