#include "platform/printer_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/handoff.h"
#include "platform/quit_signal.h"
#include "platform/spawn_attr.h"

extern char** environ;

namespace vwk {

namespace {

// Writes all bytes to a non-blocking descriptor, waiting while it is full;
// a quit request ends the wait and the write fails. SIGPIPE from a command
// that ended is held back and discarded, so a broken pipe is only a failed
// write.
bool WriteAll(int fd, std::string_view bytes) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  bool ok = true;
  bool broken = false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && quit::WaitWritable(fd)) continue;
      broken = errno == EPIPE;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (broken) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      const timespec zero{0, 0};
      sigtimedwait(&pipeSet, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

PrinterSink::PrinterSink(std::string setting, bool cp437)
    : setting_(std::move(setting)), cp437_(cp437) {}

PrinterSink PrinterSink::FromEnvironment() {
  const char* p = std::getenv("VWK_PRINTER");
  const char* c = std::getenv("VWK_PRINTER_CP437");
  return PrinterSink(p ? p : "", c && std::strcmp(c, "1") == 0);
}

PrinterSink::PrinterSink(PrinterSink&& other) noexcept
    : setting_(std::move(other.setting_)),
      cp437_(other.cp437_),
      fd_(other.fd_),
      child_(other.child_),
      status_(other.status_) {
  other.fd_ = -1;
  other.child_ = -1;
}

PrinterSink::~PrinterSink() {
  close();
}

bool PrinterSink::open() {
  if (fd_ >= 0) return true;
  if (setting_.empty()) return false;
  if (setting_[0] != '|') {
    // Non-blocking: a FIFO without a reader is a printer that is not ready,
    // never an open that hangs.
    fd_ = ::open(setting_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    return fd_ >= 0;
  }
  std::istringstream words(setting_.substr(1));
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  if (args.empty()) return false;
  // A bare name is searched in the absolute entries of PATH only, never in
  // the current directory; a name holding "/" is used as given.
  std::string program = args[0];
  if (program.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    program = FindInPath(program, path ? path : "");
    if (program.empty()) return false;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const CleanSignalsSpawnAttr attr;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, attr.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return false;
  }
  // Our end only: the command's standard input stays blocking.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  fd_ = fds[1];
  child_ = pid;
  return true;
}

bool PrinterSink::ready() {
  if (!open()) return false;
  if (child_ > 0) {
    // A command that has already ended cannot take output.
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status)
                                  : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
      child_ = -1;
      close();
      return false;
    }
  }
  return true;
}

bool PrinterSink::write(std::string_view bytes) {
  if (!open()) return false;
  const bool ok = cp437_ ? WriteAll(fd_, bytes) : WriteAll(fd_, ToUtf8(bytes));
  if (!ok) close();
  return ok;
}

void PrinterSink::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (child_ > 0) {
    // Waits for the command to finish printing; a quit request ends it.
    status_ = quit::WaitChild(child_, 1.0);
    child_ = -1;
  }
}

std::string PrinterSink::ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      out.push_back(c);
    } else if (b < 0x7f) {
      out.push_back(c);
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  return out;
}

}  // namespace vwk
