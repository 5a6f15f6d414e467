// A screen library of arbitrary words: names, lookups and showing every
// entry (and some names that are not there) on a 25- and a 50-row screen.
#include <span>

#include "fuzz/fuzz_support.h"
#include "toolkit/screen_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::int16_t> library = fuzz::Words(bytes);
  const std::span<const std::int16_t> lib(library);

  const int n = library.empty() ? 0 : std::min<int>(library[0], 600);
  std::vector<std::string> names(static_cast<std::size_t>(std::max(n, 0)) + 2);
  SCRNAMES(names, lib);

  for (const int rows : {25, 50}) {
    test::FakeDevice device;
    device.rows = rows;
    HostFiles files;
    Pc pc(device, files, rows);
    for (std::size_t i = 1; i < names.size(); ++i) {
      std::string name = names[i];
      const int found = FINDSCRN(name, lib);
      if (found < 0 || found > std::max(n, 0)) abort();
      SHOWSCRN(pc, name, lib);
    }
    for (std::string name : {std::string(""), std::string("  form  "), std::string(8, '\0')}) {
      FINDSCRN(name, lib);
      SHOWSCRN(pc, name, lib);
    }
  }
  return 0;
}
