// VWK-DB and escrow run from a command line written as plain words
// (tests/support/command_words.h).
#pragma once

#include <string_view>

#include "VWK-DB/control/program.h"
#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "services/pc.h"
#include "tests/support/command_words.h"

namespace vwk {

inline ProgramResult RunForms(Pc& pc, std::string_view words) {
  return RunForms(pc, BlankSeparated(words));
}

inline ProgramResult RunForms(Session& s, std::string_view words) {
  return RunForms(s, BlankSeparated(words));
}

namespace escrow {

inline RunResult RunEscrow(Pc& pc, EscrowState& st, std::string_view words) {
  return RunEscrow(pc, st, BlankSeparated(words));
}

}  // namespace escrow

}  // namespace vwk
