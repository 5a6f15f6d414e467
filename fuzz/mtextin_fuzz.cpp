// Key and mouse streams into escrow's line editor and amount entry, at any
// field width and cursor position: the text never grows past the field and
// digit-only fields hold only digits.
#include "escrow/escrow_state.h"
#include "escrow/support.h"
#include "fuzz/fuzz_support.h"
#include "services/devices.h"
#include "services/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  using namespace vwk::escrow;
  FuzzedDataProvider in(data, size);
  const bool amount = in.ConsumeBool();
  const int width = in.ConsumeIntegralInRange<int>(1, 80);
  const int row = in.ConsumeIntegralInRange<int>(1, 25);
  const int col = in.ConsumeIntegralInRange<int>(1, 80);
  const int digitsOnly = in.ConsumeBool() ? 1 : 0;
  const int upper = in.ConsumeBool() ? 1 : 0;
  std::string text = in.ConsumeRandomLengthString(90);
  test::FakeDevice device;
  device.idleLimit = 8;
  HostFiles files;
  Pc pc(device, files);
  fuzz::QueueKeys(device, in, 500);
  MOUSERST(pc);
  LOCATE(pc, row, col);
  try {
    if (amount) {
      const std::string typed = FILTER(pc, "Amount: ");
      for (char c : typed)
        if (c != '\x1b' && c != '.' && (c < '0' || c > '9')) abort();
    } else {
      int exitCode = -1;
      const std::size_t before = text.size();
      MTEXTIN(pc, text, width, digitsOnly, upper, exitCode, 0x1F);
      if (exitCode != kAccepted && exitCode != kBack && exitCode != kCancelled) abort();
      if (text.size() > std::max<std::size_t>(before, static_cast<std::size_t>(width))) abort();
    }
  } catch (const InputClosed&) {
  } catch (const DosError&) {
  } catch (const ProgramEnd&) {
  }
  return 0;
}
