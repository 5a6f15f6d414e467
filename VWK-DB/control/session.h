// One run of the forms database: the shared state, the form engine beside
// it, and the state the control layer keeps for the run.
#pragma once

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/files/db_state.h"
#include "toolkit/vert_menu.h"

namespace vwk {

struct Session {
  explicit Session(Pc& pc) : db(pc), engine(db) {}
  DbState db;
  FormEngine engine;
  PickListState formPick;  // the form pick-list's choice, kept for the run
};

}  // namespace vwk
