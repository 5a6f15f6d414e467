// One run of the forms database: the shared state, the form engine beside
// it, and the state the control layer keeps for the run.
#pragma once

#include <string>

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/files/db_state.h"
#include "toolkit/vert_menu.h"

namespace vwk {

struct Session {
  explicit Session(Pc& pc) : db(pc), engine(db) {}
  DbState db;
  FormEngine engine;
  PickListState formPick;  // the form pick-list's choice, kept for the run
  // What start-up could not find (the screen library, the application or
  // form of the command line): shown on row 25 when the main menu appears.
  std::string startNotice;
};

}  // namespace vwk
