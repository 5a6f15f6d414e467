// Where a report goes: the screen, a new disk file or the printer.
#pragma once

#include <cstdint>
#include <string>

#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/vert_menu.h"

namespace vwk::escrow {

// Asks for the destination over a screen of its own and restores the screen
// (rows 1-25) before it returns. destination in: "No Printer" leaves out the
// printer choice; out: "EXIT", "CON", "PRN" or the file name. A file is
// created and open for output on `channel`; for "PRN" the report writes to
// the printer of the host layer. message in: the line shown above the
// choices; out: "EXIT" or "O.K.".
void ROUTE(Pc& pc, std::string& destination, int& channel, std::int64_t sizeNeeded,
           std::string& message, const ColourSet& display, VertMenuState& menu);

// The lowest channel number not in use (0 when all are).
int FreeChannel(const Pc& pc);

}  // namespace vwk::escrow
