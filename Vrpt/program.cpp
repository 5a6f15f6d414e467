#include <iostream>

#include "Vrpt/batch.h"
#include "Vrpt/screens.h"

namespace vwk::report {

int VrptMain(const std::vector<std::string>& args) {
  std::string error;
  const auto a = ParseBatchArgs(args, error);
  if (!a) {
    std::cerr << "Vrpt: " << error << "\n" << kBatchUsage;
    return 2;
  }
  if (a->help) {
    std::cout << kBatchUsage;
    return 0;
  }
  if (a->screens()) return RunScreens({a->app, a->form, a->report, a->dataDir});
  return RunBatch(*a, std::cout, std::cerr);
}

}  // namespace vwk::report
