// The designer's screens from start to end, and the program's entry.
#pragma once

#include <string>
#include <vector>

#include "services/pc.h"

namespace vwk::designer {

struct Start {
  std::string app, form;
  bool monochrome = false;  // "/B": the monochrome colours
};

// Runs the screens on a machine until Quit; returns the exit status.
int RunDesigner(Pc& pc, const Start& start);

// `Vform [APP [FORM]]`: options, the terminal, the screens.
int VformMain(const std::vector<std::string>& args);

}  // namespace vwk::designer
