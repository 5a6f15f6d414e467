// A marked block on the painting screen and what its keys do: colour, copy,
// move, clear, a box along its edges.
#pragma once

#include "Vform/model/canvas.h"
#include "Vform/ui/session.h"

namespace vwk::designer {

// Shows the block over the drawn screen.
void ShowBlock(Session& s, const Rect& r);
// Marks a block from the anchor to the cursor (the arrows move the cursor)
// and runs the command chosen for it.
void BlockMode(Session& s, int anchorRow, int anchorCol);

// Asks for colours: a name ("yellow on blue blink", "1E") or, for an empty
// answer, the lists. false after Esc.
bool AskColours(Session& s, int& foreground, int& background, bool& blink);

}  // namespace vwk::designer
