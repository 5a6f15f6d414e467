// Day-number dates: any text into DATE2DAY gives a 16-bit day number (four-
// digit years past 11-17-2065 are kept while they fit), and every day of the
// shown range survives DAY2DATE then DATE2DAY unchanged.
#include "fuzz/fuzz_support.h"
#include "services/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int day = DATE2DAY(text);
  if (day < -32768 || day > 32767) abort();
  if (day >= kFirstDay && day <= kLastDay) {
    const std::string shown = DAY2DATE(day);
    if (DATE2DAY(shown) != day) abort();
  }
  if (size >= 2) {
    const int any = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const std::string shown = DAY2DATE(any);
    if (any >= kFirstDay && any <= kLastDay && DATE2DAY(shown) != any) abort();
  }
  return 0;
}
