// The printer on LPT1: ready test, screen dump, raw output.
#include "services/devices.h"

namespace vwk {

bool PRNREADY(Pc& pc, int printer) {
  return printer == 1 && pc.device.printerReady();
}

// Sends page 0 to the printer a row at a time. printer stays 1 on success and comes back as -1 for
// another number or when a row's text is not accepted.
void PRNTSCRN(Pc& pc, int& printer) {
  if (printer != 1) {
    printer = -1;
    return;
  }
  const std::uint8_t* page = pc.screen.page(0);
  const int columns = pc.screen.columns();
  std::string line(static_cast<std::size_t>(columns), ' ');
  for (int row = 0; row < pc.screen.rows(); ++row) {
    for (int col = 0; col < columns; ++col) {
      // A cell is two bytes, character first, so grid column 3 lies 6 bytes into its row.
      line[static_cast<std::size_t>(col)] =
          static_cast<char>(page[row * CellGrid::kRowBytes + col * 2]);
    }
    if (!pc.device.printerWrite(line)) {
      printer = -1;
      return;
    }
    pc.device.printerWrite("\r\n");
  }
}

bool PrinterWrite(Pc& pc, std::string_view bytes) {
  return pc.device.printerWrite(bytes);
}

}  // namespace vwk
