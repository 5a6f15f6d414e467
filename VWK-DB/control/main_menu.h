// The main menu loop and its commands: the menu bar with the running clock,
// Change Directory, Shell, the report hand-off and Quit.
#pragma once

#include "VWK-DB/control/program_flow.h"
#include "VWK-DB/control/session.h"

namespace vwk {

// One turn of the main menu: banner, menu bar with the clock, then the chosen
// command. Returns where to go next (kMainMenu again after most commands).
Next MainMenu(Session& s);

// Change Directory; the frame is drawn unless resuming after a bad path.
Next ChangeDirectory(Session& s, bool drawFrame);

// Shell to the operating system.
void ShellToOs(Session& s);

}  // namespace vwk
