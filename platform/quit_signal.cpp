/*
 * Joins a flag, g_signal, with a self-pipe so that a signal can end a blocking wait. The handler
 * sets the flag and then writes a byte; the waits poll the pipe beside their own descriptor and
 * look at the flag around each poll. A signal that lands between the look and the poll leaves its
 * byte in the pipe, so the poll returns at once.
 */
#include "platform/quit_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace vwk::quit {

namespace {

int g_read = -1, g_write = -1;
volatile sig_atomic_t g_signal = 0;

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal is blocked while its handler runs, so the raised one takes effect when this handler
// returns.
void OnSignal(int sig) {
  if (g_signal != 0) {  // a second request: end now
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  Note(sig);
}

// SA_RESTART lets interrupted reads and writes carry on; poll still fails with EINTR, which the
// loops here allow for.
void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Exit code 3 gives 3; death by SIGTERM (15) gives 143.
int StatusOf(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return -1;
}

int Reap(pid_t pid) {
  int ws = 0;
  pid_t r;
  while ((r = waitpid(pid, &ws, 0)) < 0 && errno == EINTR) {
  }
  return r == pid ? StatusOf(ws) : -1;
}

// Polls the descriptor for `events` together with the self-pipe; returns the
// descriptor's revents, or 0 when the self-pipe woke the wait or the timeout
// passed.
short PollWithWake(int fd, short events, int timeoutMs, bool* woken) {
  pollfd fds[2] = {{fd, events, 0}, {g_read, POLLIN, 0}};
  const nfds_t n = g_read >= 0 ? 2 : 1;
  *woken = false;
  const int r = ::poll(fds, n, timeoutMs);
  // An interrupted poll also returns 0 with `woken` false; the caller's loop then checks g_signal
  // again.
  if (r <= 0) return 0;
  if (n == 2 && (fds[1].revents & POLLIN)) *woken = true;
  return fds[0].revents;
}

}  // namespace

void Open() {
  if (g_read >= 0) return;
  int fds[2];
  // Non-blocking at both ends: a full pipe cannot stall the signal handler, and Drain stops when
  // the pipe is empty.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_read = fds[0];
  g_write = fds[1];
}

void Note(int sig) {
  // The flag is set before the byte is written, so a wait that wakes finds it.
  if (g_signal == 0) g_signal = sig;
  Wake();
}

void Wake() {
  // A handler can interrupt code that is about to read errno, so the value is put back. A byte
  // lost to a full pipe does no harm, as those already there wake the poll.
  const int saved = errno;
  const char c = 'x';
  if (g_write >= 0) {
    [[maybe_unused]] ssize_t n = ::write(g_write, &c, 1);
  }
  errno = saved;
}

int WakeFd() {
  return g_read;
}

void Drain() {
  if (g_read < 0) return;
  char buf[64];
  while (::read(g_read, buf, sizeof buf) > 0) {
  }
}

int Requested() {
  return g_signal;
}

int ExitStatus(int status) {
  return g_signal != 0 ? 128 + g_signal : status;
}

void InstallHandlers() {
  // The pipe must exist before the first signal can arrive.
  Open();
  for (int s : kSignals) Install(s, OnSignal);
}

void RemoveHandlers() {
  for (int s : kSignals) Install(s, SIG_DFL);
}

bool WaitWritable(int fd) {
  for (;;) {
    if (g_signal != 0) return false;
    bool woken = false;
    const short revents = PollWithWake(fd, POLLOUT, -1, &woken);
    if (g_signal != 0) return false;
    // A byte left in the pipe would make each later poll return at once and the loop spin.
    if (woken) Drain();
    // A closed reader shows as POLLERR: the write that follows fails.
    if (revents != 0) return true;
  }
}

bool Sleep(double seconds) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const double begin = static_cast<double>(start.tv_sec) + static_cast<double>(start.tv_nsec) / 1e9;
  for (;;) {
    if (g_signal != 0) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Measured from the fixed start, so wake-ups do not lengthen the sleep. Rounding up below
    // turns 0.4 ms into 1 ms instead of a busy loop of zero timeouts.
    const double left = begin + seconds -
                        (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9);
    if (left <= 0) return true;
    pollfd one{g_read, POLLIN, 0};
    const int r = ::poll(&one, g_read >= 0 ? 1 : 0, static_cast<int>(std::ceil(left * 1000)));
    if (r > 0 && g_signal == 0) Drain();
  }
}

// A pidfd becomes readable when the child ends, so one poll covers both the child and the
// self-pipe.
int WaitChild(pid_t pid, double graceSeconds) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return Reap(pid);  // no pidfd: a plain wait
  int status = -1;
  for (;;) {
    bool woken = false;
    const short revents = PollWithWake(pidfd, POLLIN, -1, &woken);
    if (revents != 0) {
      status = Reap(pid);
      break;
    }
    if (g_signal != 0) {
      ::kill(pid, g_signal);
      const int ms = static_cast<int>(std::ceil(graceSeconds * 1000));
      pollfd one{pidfd, POLLIN, 0};
      // The child is not yet reaped, so its pid cannot belong to another process. Reap afterwards
      // collects it either way.
      if (::poll(&one, 1, ms) <= 0) ::kill(pid, SIGKILL);
      status = Reap(pid);
      break;
    }
    if (woken) Drain();
  }
  ::close(pidfd);
  return status;
}

}  // namespace vwk::quit
