// Spawn attributes for child programs: no signal blocked and every signal
// back to its default action, whatever this program set for itself.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace vwk {

class CleanSignalsSpawnAttr {
 public:
  CleanSignalsSpawnAttr() {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~CleanSignalsSpawnAttr() { posix_spawnattr_destroy(&attr_); }
  CleanSignalsSpawnAttr(const CleanSignalsSpawnAttr&) = delete;
  CleanSignalsSpawnAttr& operator=(const CleanSignalsSpawnAttr&) = delete;

  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace vwk
