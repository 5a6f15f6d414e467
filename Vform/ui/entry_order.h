// The fields of the form in entry order, on a screen of their own: the bar
// chooses one, keys or a drag with the mouse move it earlier or later, Enter
// opens its properties.
#pragma once

#include "Vform/ui/session.h"

namespace vwk::designer {

// Runs the screen until Esc or F10; every move is one step of the undo
// history.
void EntryOrderScreen(Session& s);

}  // namespace vwk::designer
