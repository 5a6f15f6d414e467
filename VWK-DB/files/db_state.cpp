/*
 * Gives every index key array two zero words at start-up.
 */
#include "VWK-DB/files/db_state.h"

namespace vwk {

DbState::DbState(Pc& machine) : pc(machine) {
  for (auto& keys : IndexKeys) keys.assign(2, 0);
}

}  // namespace vwk
