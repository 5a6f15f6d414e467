// The forms database from start to end.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "VWK-DB/control/session.h"
#include "services/pc.h"

namespace vwk {

struct ProgramResult {
  int status = 0;
  // Keystrokes left in the keyboard buffer for the next program ("Vrpt\r"
  // after the report hand-off).
  std::vector<std::string> handOffKeys;
  // What the report program is started with after the hand-off: the host
  // path of the loaded application and the name of the form that was open
  // (each only when there is one), so that it opens there.
  std::vector<std::string> handOffArgs;
};

// Runs VWK-DB with its arguments (options already taken out) until it
// ends. An error while the error handler runs ends the program with a
// DosError that the caller reports.
ProgramResult RunForms(Pc& pc, std::span<const std::string> args);
ProgramResult RunForms(Session& s, std::span<const std::string> args);

}  // namespace vwk
