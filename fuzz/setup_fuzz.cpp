// Text files of escrow: SETUP.DAT contents into the setup reader, the
// balance file line (parsed, written and parsed again: from the second
// writing on the text holds unless it holds a double quote), and the
// item reader under both.
#include <cmath>

#include "escrow/account_files.h"
#include "escrow/input_items.h"
#include "escrow/rdsetup.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  using namespace vwk::escrow;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const InputItem& item : ReadInputItems(text, 12)) {
    try {
      const int v = ItemInteger(item);
      if (v < -32768 || v > 32767) abort();
    } catch (const DosError& e) {
      if (e.number() != err::kOverflow) abort();
    }
  }
  try {
    ParseSetup(text);
  } catch (const DosError& e) {
    if (e.number() != err::kInputPastEnd && e.number() != err::kOverflow) abort();
  }
  try {
    const BalanceLine first = ParseBalanceLine(text);
    const std::string once = FormatBalanceLine(first);
    const BalanceLine second = ParseBalanceLine(once);
    const std::string twice = FormatBalanceLine(second);
    const std::string thrice = FormatBalanceLine(ParseBalanceLine(twice));
    // A text holding a double quote cannot be written back as one item.
    const bool plainText = first.text.find('"') == std::string::npos;
    // The balance is written with the run time's sixteen digits, which do
    // not tell every double from its neighbour: one that needs seventeen
    // (1.0000000000000001e23 read from "100000000000000000000007") comes
    // back as its neighbour, whose writing then holds.
    if (twice != thrice && plainText) abort();
    if (std::fabs(second.balance - first.balance) > std::fabs(first.balance) * 1e-15 + 1e-300)
      abort();
    if (second.number != first.number) abort();
  } catch (const DosError& e) {
    if (e.number() != err::kInputPastEnd && e.number() != err::kOverflow) abort();
  }
  LeadingNumber(text);
  return 0;
}
