// Report and label definitions: any text is read or refused with a message
// naming its line; a definition read is written, read again and written the
// same.
#include <cstdlib>
#include <string>

#include "Vrpt/definition.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk::report;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Definition first;
  try {
    first = ParseDefinition(text, "F.RPD");
  } catch (const ReportError& e) {
    if (!e.message.starts_with("F.RPD:")) abort();
    return 0;
  }
  const std::string once = WriteDefinition(first);
  Definition second;
  try {
    second = ParseDefinition(once, "G.RPD");
  } catch (const ReportError&) {
    abort();  // what was written must read back
  }
  if (WriteDefinition(second) != once) abort();
  return 0;
}
