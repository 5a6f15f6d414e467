// What the designer's screens share for a run: the machine, the colours,
// the application open, the screen being painted with its undo history,
// the cursor and the pen, and the pick-list choices kept between showings.
#pragma once

#include <optional>
#include <string>

#include "Vform/model/application.h"
#include "Vform/model/history.h"
#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/vert_menu.h"

namespace vwk::designer {

struct Session {
  explicit Session(Pc& machine) : pc(machine) {}
  Pc& pc;
  ColourSet colours = ColourDisplaySet(3);
  std::optional<Application> app;
  std::string form;   // the form painted; "" for none
  bool help = false;  // its help screen rather than the form
  Document doc;
  History history;
  int row = 2, col = 2;    // the cursor, 1-based
  int lineStart = 2;       // where Enter takes the cursor back to
  int pen = 0;             // 0 off, 1 single, 2 double lines
  bool showOrder = false;  // fields show their place in the entry order
  std::string notice;      // told on the status row at the next drawing
  bool quit = false;
  // Pick-lists.
  VertMenuState listMenu;
  int formChoice = 1, fieldChoice = 1, typeChoice = 1;
  int charCode = 219;  // the character table's last choice
};

// Puts the painted screen back into the application.
void Commit(Session& s);
// Makes a change through the history: `after` replaces the document.
void Change(Session& s, Document after);
// Opens a form (or its help screen) for painting.
void OpenScreen(Session& s, const std::string& form, bool help);

}  // namespace vwk::designer
