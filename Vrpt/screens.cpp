#include "Vrpt/screens.h"

#include "Vrpt/ui/program.h"
#include "services/program_start.h"

namespace vwk::report {

int RunScreens(const ScreenStart& start) {
  return RunOnTerminal("Vrpt", [&](Pc& pc) {
    return TerminalEnd{RunReportScreens(pc, start), {}};
  });
}

}  // namespace vwk::report
