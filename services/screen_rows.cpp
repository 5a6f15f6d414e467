/*
 * Fits the cell grid's height to the terminal and display kind.
 */
#include "services/screen_rows.h"

namespace vwk {

int ScreenRows(Pc& pc, int displayKind) {
  const bool colour = displayKind == 3 || displayKind == 5 || displayKind == 7;
  const int offered = pc.device.terminalRows();
  // Only exact matches count: a colour terminal offering 60 rows gets 25, not 50.
  const int rows = colour && (offered == 43 || offered == 50) ? offered : 25;
  if (pc.screen.rows() != rows) pc.screen.setRows(rows);
  return rows;
}

}  // namespace vwk
