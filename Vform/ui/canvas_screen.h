// The painting screen: the form's 80 x 25 cells with its fields shown in
// their colours reversed, the cursor, the line pen, blocks and the status
// row (row 25, or row 1 while the cursor is on row 25).
#pragma once

#include "Vform/ui/session.h"

namespace vwk::designer {

// Draws the screen being painted, the fields and the status row.
void DrawCanvas(Session& s);

// Paints until the menu bar is asked for (F10, Esc, Alt+letter); returns the
// menu to open (-1: the one last used).
int Paint(Session& s);

}  // namespace vwk::designer
