// The report program's screens: menu bar, preview pager, designer. Started
// for `Vrpt [APP [FORM [REPORT]]]` (no --output, no --list): the application,
// form and report to open at, each optional. Returns the exit status.
#pragma once

#include <string>

namespace vwk::report {

struct ScreenStart {
  std::string app, form, report;
  std::string dataDir;  // --data: the forms' files when not beside the application
};

int RunScreens(const ScreenStart& start);

}  // namespace vwk::report
