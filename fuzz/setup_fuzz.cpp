// Text files of escrow: SETUP.DAT contents into the setup reader, the
// balance file line (parsed, written and parsed again: the second writing
// is the same as the first unless the text holds a double quote), and the
// item reader under both.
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
    // A text holding a double quote cannot be written back as one item.
    if (once != twice && first.text.find('"') == std::string::npos) abort();
    if (second.number != first.number) abort();
  } catch (const DosError& e) {
    if (e.number() != err::kInputPastEnd && e.number() != err::kOverflow) abort();
  }
  LeadingNumber(text);
  return 0;
}
