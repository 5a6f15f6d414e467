// For the long-running harnesses: their sizes from the environment, and a
// clock for their wall times.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace vwk::test {

// A positive whole number from the environment variable `name`, or `fallback`.
inline int Setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// The seed of a randomised harness: VWK_SEED when set, else one from the
// clock. Printed, so that a failing run can be replayed with VWK_SEED.
inline unsigned Seed(const char* harness) {
  unsigned seed = 0;
  if (const char* v = std::getenv("VWK_SEED"); v && *v) {
    seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    seed = static_cast<unsigned>(ts.tv_nsec ^ (ts.tv_sec << 8) ^ ::getpid());
  }
  std::cout << harness << ": seed " << seed << " (VWK_SEED=" << seed << " replays it)" << std::endl;
  return seed;
}

// Seconds on the monotonic clock.
inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The wait status of child `pid`, or nullopt when it did not end within
// `seconds` (it is then killed and reaped).
inline std::optional<int> WaitWithin(pid_t pid, double seconds) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(seconds * 1000));
    ::close(pidfd);
    if (r <= 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
  }
  int ws = 0;
  if (waitpid(pid, &ws, 0) != pid) return std::nullopt;
  return ws;
}

}  // namespace vwk::test
