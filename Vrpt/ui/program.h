// The report program's screens from start to end: the menu bar over the
// application's forms and their reports and labels, the preview and the
// designers. Runs on a Pc so that tests drive it with a scripted device.
#pragma once

#include "Vrpt/screens.h"
#include "services/pc.h"

namespace vwk::report {

// Opens the screens at the application, form and report given (each may be
// empty) and runs them until Quit. Returns the exit status (0).
int RunReportScreens(Pc& pc, const ScreenStart& start);

}  // namespace vwk::report
