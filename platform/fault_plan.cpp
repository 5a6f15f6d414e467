#include "platform/host_files.h"

namespace vwk {

int FaultPlan::check(FileOp op) {
  for (auto it = actions.begin(); it != actions.end();) {
    if (it->op != op || --it->countdown != 0) {
      ++it;
      continue;
    }
    // Taken out first: the action may itself use files.
    const std::function<void()> run = std::move(it->run);
    actions.erase(it);
    run();
    break;
  }
  int fired = 0;
  for (auto it = faults.begin(); it != faults.end();) {
    if (it->op != op) {
      ++it;
      continue;
    }
    --it->countdown;
    const bool fires = it->countdown == 0 || (it->sticky && it->countdown < 0);
    if (fires && fired == 0) fired = it->error;
    if (fires && !it->sticky) {
      it = faults.erase(it);
    } else {
      ++it;
    }
  }
  return fired;
}

}  // namespace vwk
