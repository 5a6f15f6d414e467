// The number of rows of the text screen, decided once at start-up by both
// programs with the same rule: 25 rows, or 43 or 50 on a colour display
// whose terminal offers that many (VWK_ROWS asks for them).
#pragma once

#include "services/pc.h"

namespace vwk {

// Picks the row count for display kind `displayKind` (1..7; 3, 5 and 7 are
// colour displays), sets the cell grid to it and returns it.
int ScreenRows(Pc& pc, int displayKind);

}  // namespace vwk
