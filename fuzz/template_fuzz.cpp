// Print templates: any template text with any mix of numbers and texts, and
// the template rounding of any double. A refused fill is error 5 only.
#include <cmath>
#include <cstring>

#include "escrow/print_template.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  using namespace vwk::escrow;
  FuzzedDataProvider in(data, size);
  const std::string tmpl = in.ConsumeRandomLengthString(200);
  std::vector<TemplateItem> items;
  const int count = in.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < count; ++i) {
    if (in.ConsumeBool()) {
      // Raw bits rather than a ranged number let NaN, infinities and denormals reach the template
      // as well as ordinary values.
      std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      // The eight bytes above are consumed either way; here the value becomes a money-like amount
      // instead, so 12345 gives 123.45.
      if (in.ConsumeBool()) v = static_cast<double>(in.ConsumeIntegral<std::int32_t>()) / 100.0;
      items.emplace_back(v);
    } else {
      items.emplace_back(in.ConsumeRandomLengthString(40));
    }
  }
  try {
    const std::string out = FillTemplate(tmpl, items);
    // The limit grows with both template and item count, and its added constants keep it above
    // zero: an empty template with no items may still yield 4096 bytes.
    if (out.size() > 64 * (tmpl.size() + 64) * (items.size() + 1)) abort();
  } catch (const DosError& e) {
    if (e.number() != err::kIllegalFunctionCall) abort();
  }
  const double v = in.ConsumeFloatingPoint<double>();
  const int decimals = in.ConsumeIntegralInRange<int>(0, 20);
  const RoundedDecimal r = RoundDecimal(v, decimals);
  // A finite result must carry exactly the digits asked for, so zero decimals means an empty
  // fraction.
  if (r.finite && r.fraction.size() != static_cast<std::size_t>(decimals)) abort();
  const double back = RoundToDecimals(v, decimals);
  // Rounding to whole numbers moves a value by at most one half, so a shift above 1.0 is an error.
  // Magnitudes from 1e15 up are left out, because doubles there are too coarse for a fixed
  // tolerance.
  if (std::isfinite(v) && std::isfinite(back) && std::fabs(back - v) > 1.0 && std::fabs(v) < 1e15)
    abort();
  return 0;
}
