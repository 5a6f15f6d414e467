// The one byte of PC memory the programs read.
#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

int PEEKBYTE(Pc& pc, int segment, int offset) {
  if (segment != 0 || offset != 0x463) return 0;
  // Low byte of the CRT controller port: 3B4h on a monochrome adapter.
  const int type = DISPTYPE(pc);
  return type == 1 || type == 2 ? 0xB4 : 0xD4;
}

}  // namespace vwk
