#include <iostream>

#include "Vrpt/batch.h"
#include "Vrpt/screens.h"
#include "platform/program_args.h"

namespace vwk::report {

int VrptMain(const std::vector<std::string>& args) {
  std::string error;
  const auto a = ParseBatchArgs(args, error);
  if (!a) return Refuse(std::cerr, "Vrpt", error, UsageLine(VrptHelp()));
  if (a->help || a->version) {
    ProgramArgs asked;
    asked.action = a->help ? ProgramArgs::Action::kHelp : ProgramArgs::Action::kVersion;
    return ReportArgs(asked, "Vrpt", VrptHelp(), std::cout, std::cerr);
  }
  if (a->screens()) return RunScreens({a->app, a->form, a->report, a->dataDir});
  return RunBatch(*a, std::cout, std::cerr);
}

}  // namespace vwk::report
