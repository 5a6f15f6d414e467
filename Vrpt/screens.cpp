#include "Vrpt/screens.h"

#include <cstdio>

namespace vwk::report {

// Until the screens are built, the program says so and ends as misused.
int RunScreens(const ScreenStart&) {
  std::fputs("Vrpt: the screens are not built; use --output or --list (Vrpt --help)\n", stderr);
  return 2;
}

}  // namespace vwk::report
