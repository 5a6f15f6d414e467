#include "platform/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/handoff.h"
#include "platform/quit_signal.h"
#include "platform/screen_view.h"
#include "platform/spawn_attr.h"
#include "platform/terminal_keys.h"
#include "platform/terminfo.h"

extern char** environ;

namespace vwk {

namespace {

// State shared with the signal handlers: only what they need, set up before
// the handlers are installed.
struct SignalState {
  int tty = -1;
  termios saved{};
  termios raw{};
  char enter[512]{};
  std::size_t enterLength = 0;
  char leave[512]{};
  std::size_t leaveLength = 0;
  volatile sig_atomic_t active = 0;   // full-screen mode is on
  volatile sig_atomic_t child = 0;    // a child program has the terminal
  volatile sig_atomic_t resized = 0;  // SIGWINCH
  volatile sig_atomic_t resumed = 0;  // SIGCONT
};
// Handlers receive only a signal number, so their state has to be global. That limits the process
// to one open device; tty is -1 while there is none.
SignalState g;

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                 SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

// The descriptor is non-blocking, so a full terminal buffer shows up as EAGAIN; the loop waits up
// to 100 ms for room and tries again. Any other error drops the rest of the bytes.
void RawWrite(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(g.tty, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{g.tty, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Both are async-signal-safe.
void LeaveNow() {
  // The active flag makes repeated calls harmless: restore(), exit() and a crash handler may each
  // get here, and only the first one writes.
  if (!g.active || g.tty < 0) return;
  RawWrite(g.leave, g.leaveLength);
  tcsetattr(g.tty, TCSANOW, &g.saved);
  g.active = 0;
}

void EnterNow() {
  if (g.tty < 0) return;
  tcsetattr(g.tty, TCSANOW, &g.raw);
  RawWrite(g.enter, g.enterLength);
  g.active = 1;
}

void OnResize(int) {
  g.resized = 1;
  quit::Wake();
}

void OnQuit(int sig) {
  if (quit::Requested()) {  // second request: end now
    LeaveNow();
    // The signal is blocked while its own handler runs, so the raised one stays pending and ends
    // the process when this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  quit::Note(sig);
}

void OnSuspend(int) {
  const int saved = errno;
  const bool wasActive = g.active;
  LeaveNow();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  // SIGTSTP is blocked inside its own handler; without unblocking it, raise() would not stop the
  // process here, between leaving and re-entering full-screen mode.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction sa {};
  sa.sa_handler = OnSuspend;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTSTP, &sa, nullptr);
  if (wasActive) EnterNow();
  g.resumed = 1;
  quit::Wake();
  errno = saved;
}

void OnContinue(int) {
  // The child has the terminal now, so its modes must not be changed under it.
  if (g.child) return;
  // Stopped by something other than Ctrl+Z: the shell may have reset the
  // modes; take raw mode back and repaint.
  if (g.active) tcsetattr(g.tty, TCSANOW, &g.raw);
  g.resumed = 1;
  quit::Wake();
}

void OnCrash(int sig) {
  LeaveNow();
  raise(sig);  // the handler was reset: default action once this returns
}

void AtExit() {
  LeaveNow();
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void InstallHandlers() {
  Install(SIGWINCH, OnResize, SA_RESTART);
  for (int s : kQuitSignals) Install(s, OnQuit, SA_RESTART);
  Install(SIGTSTP, OnSuspend, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  // The handler is one-shot, so the raise() in OnCrash meets the default action instead of calling
  // OnCrash again.
  for (int s : kCrashSignals) Install(s, OnCrash, SA_RESETHAND);
  // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the program.
  Install(SIGPIPE, SIG_IGN, 0);
}

void RemoveHandlers() {
  Install(SIGWINCH, SIG_DFL, 0);
  for (int s : kQuitSignals) Install(s, SIG_DFL, 0);
  Install(SIGTSTP, SIG_DFL, 0);
  Install(SIGCONT, SIG_DFL, 0);
  for (int s : kCrashSignals) Install(s, SIG_DFL, 0);
}

// Runs f with the handled signals blocked.
template <typename F>
void Guarded(F f) {
  // Signals that arrive meanwhile stay pending until the old mask is back, so no handler sees the
  // terminal half switched. f must not throw, because the mask is put back only after it returns.
  sigset_t set, old;
  sigemptyset(&set);
  for (int s : kQuitSignals) sigaddset(&set, s);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  sigprocmask(SIG_BLOCK, &set, &old);
  f();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Fixed arrays let the handlers write the sequences without touching the heap. The copy has no
// terminator; length says how much is valid.
void CopyInto(char* dest, std::size_t capacity, std::size_t& length, const std::string& s) {
  length = std::min(capacity, s.size());
  std::memcpy(dest, s.data(), length);
}

bool StartsWithAny(const char* s, std::initializer_list<const char*> prefixes) {
  if (s == nullptr) return false;
  for (const char* p : prefixes)
    if (std::strncmp(s, p, std::strlen(p)) == 0) return true;
  return false;
}

double Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Mode 1000 reports presses and releases, 1002 adds motion with a button held, and 1006 selects
// the SGR coordinate format.
constexpr const char* kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* kMouseOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

}  // namespace

TerminalOptions TerminalOptions::FromEnvironment() {
  TerminalOptions o;
  const char* nm = std::getenv("VWK_NOMOUSE");
  o.mouse = !(nm && std::strcmp(nm, "1") == 0);
  const char* q = std::getenv("VWK_QUIET");
  o.quiet = q && std::strcmp(q, "1") == 0;
  if (const char* r = std::getenv("VWK_ROWS")) {
    const int rows = std::atoi(r);
    // Text that is not a number reads as 0 and so also gives 25.
    o.requestedRows = (rows == 43 || rows == 50) ? rows : 25;
  }
  const char* noColour = std::getenv("NO_COLOR");
  o.noColour = noColour && *noColour;
  return o;
}

std::unique_ptr<TerminalDevice> TerminalDevice::Open(TerminalOptions options, PrinterSink printer) {
  if (g.tty >= 0) throw std::runtime_error("the terminal is already open");
  // This open creates its own file description, so O_NONBLOCK does not spread to the shell's
  // standard input. O_CLOEXEC keeps the descriptor out of child programs.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    throw std::runtime_error(std::string("no terminal (/dev/tty): ") + std::strerror(errno));
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    ::close(fd);
    throw std::runtime_error("/dev/tty is not a terminal");
  }
  // Nothing is written to a terminal this program cannot drive.
  const char* term = std::getenv("TERM");
  TerminalCaps caps = ReadTerminalCaps(term, fd);
  const std::string refusal = TerminalRefusal(term, caps);
  if (!refusal.empty()) {
    ::close(fd);
    throw std::runtime_error(refusal);
  }
  return std::unique_ptr<TerminalDevice>(
      new TerminalDevice(fd, std::move(options), std::move(printer), caps));
}

TerminalDevice::TerminalDevice(int fd, TerminalOptions options, PrinterSink printer,
                               const TerminalCaps& caps)
    : fd_(fd), options_(std::move(options)), printer_(std::move(printer)) {
  const char* term = std::getenv("TERM");
  const bool xtermLike = StartsWithAny(term, {"xterm", "tmux", "screen", "rxvt", "alacritty",
                                              "foot", "kitty", "wezterm", "vte", "gnome"});
  if (options_.noColour) {
    colours_ = 0;
  } else if (!caps.known) {
    colours_ = xtermLike ? 16 : 8;
  } else if (caps.colours >= 16) {
    colours_ = 16;
  } else if (caps.colours >= 8) {
    // Terminals that claim 8 colours under an xterm name nearly always take
    // the bright ones too.
    colours_ = (StartsWithAny(term, {"xterm"}) || std::getenv("COLORTERM")) ? 16 : 8;
  } else {
    colours_ = 0;
  }
  mouse_ = options_.mouse && (caps.known ? caps.mouse : xtermLike);
  LearnTerminalKeys(decoder_, caps, term);
  const bool shape = caps.cursorShape || xtermLike;
  presenter_ = Presenter(PresenterOptions{colours_, shape});

  std::string enter = caps.known ? caps.enterCa : "\x1b[?1049h";
  enter += caps.keypadOn;
  enter += "\x1b[?2004h";
  if (mouse_) enter += kMouseOn;
  enter += "\x1b[?25l";
  std::string leave;
  if (mouse_) leave += kMouseOff;
  leave += "\x1b[?2004l\x1b[0m";
  if (shape) leave += "\x1b[0 q";
  leave += caps.cursorNormal.empty() ? "\x1b[?25h" : caps.cursorNormal;
  leave += caps.keypadOff;
  if (caps.known)
    leave += caps.exitCa.empty() ? caps.clear : caps.exitCa;
  else
    leave += "\x1b[?1049l";

  tcgetattr(fd_, &g.saved);
  g.raw = g.saved;
  // Without ICRNL, Enter arrives as carriage return, and without IXON, Ctrl+S and Ctrl+Q arrive as
  // keys. With OPOST off a newline no longer returns to column 1, so output has to position the
  // cursor itself.
  g.raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  g.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  g.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  g.raw.c_lflag |= ISIG;  // Ctrl+Z suspends
  g.raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  g.raw.c_cflag |= CS8;
  g.raw.c_cc[VINTR] = _POSIX_VDISABLE;  // Ctrl+C is a key
  g.raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  g.raw.c_cc[VMIN] = 1;
  g.raw.c_cc[VTIME] = 0;
  CopyInto(g.enter, sizeof g.enter, g.enterLength, enter);
  CopyInto(g.leave, sizeof g.leave, g.leaveLength, leave);

  quit::Open();
  // A constructor that throws gets no destructor call, so the descriptor is closed by hand. g.tty
  // is still -1, which leaves Open usable.
  if (quit::WakeFd() < 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  g.resized = 0;
  g.resumed = 0;
  g.child = 0;
  g.tty = fd_;
  static bool atExitSet = false;
  // Covers exit(), which does not destroy automatic objects. Registered once per process, however
  // many devices are opened in turn.
  if (!atExitSet) {
    std::atexit(AtExit);
    atExitSet = true;
  }
  Guarded([] {
    InstallHandlers();
    EnterNow();
  });
  readSize();
}

TerminalDevice::~TerminalDevice() {
  restore();
  printer_.close();
  Guarded([] { RemoveHandlers(); });
  // Cleared only after the handlers are gone, so none of them can write to a closed or reused
  // descriptor.
  g.tty = -1;
  ::close(fd_);
}

void TerminalDevice::restore() {
  if (restored_) return;
  restored_ = true;
  // Replies and keys still queued must not reach the shell.
  tcflush(fd_, TCIFLUSH);
  Guarded([] { LeaveNow(); });
}

// The child may have left typed-ahead keys, another window size and any picture behind, so input,
// decoder, size and presenter all start afresh.
void TerminalDevice::enter() {
  tcflush(fd_, TCIFLUSH);
  Guarded([] { EnterNow(); });
  decoder_.reset();
  readSize();
  presenter_.invalidate();
  noticeShown_ = false;
}

void TerminalDevice::readSize() {
  winsize ws{};
  // A failed call or a zero size keeps the previous values, 25 x 80 at first.
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
  }
  presenter_.setSize(rows_, cols_);
}

bool TerminalDevice::tooSmall(const CellGrid& screen) const {
  return !TerminalFits(screen.rows(), rows_, cols_);
}

void TerminalDevice::showNotice(const CellGrid& screen) {
  if (noticeShown_) return;
  std::string out = "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  int row = 1;
  for (const std::string& line : SmallTerminalNotice(screen.rows(), rows_, cols_))
    out += "\x1b[" + std::to_string(row++) + "H" + line;
  writeOut(out);
  // The notice overwrote the picture the presenter last drew, so its next frame must be a full
  // one.
  presenter_.invalidate();
  noticeShown_ = true;
}

void TerminalDevice::handleSignals() {
  // Draining comes before the flags are read: a signal arriving later leaves a new wake-up behind,
  // so the next poll() returns at once. The reverse order could swallow it. The flags are likewise
  // cleared before the size is read.
  quit::Drain();
  if (g.resized || g.resumed) {
    g.resized = 0;
    g.resumed = 0;
    readSize();
    presenter_.invalidate();
    noticeShown_ = false;
  }
  if (quit::Requested()) throw InputClosed{};
}

void TerminalDevice::readInput() {
  std::vector<InputEvent> events;
  char buf[4096];
  for (int i = 0; i < 16; ++i) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0) throw InputClosed{};
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      throw InputClosed{};
    }
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), events);
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  // An unfinished sequence may be a lone Esc. Each read that ends this way restarts the delay, 25
  // ms by default.
  if (decoder_.pending()) escapeDeadline_ = monotonic() + options_.escapeTimeout;
  accept(events);
}

// Decoded events join the queue; mouse rows are turned from terminal rows
// into grid rows through the window shown. On the notice, only the quit
// keys count.
void TerminalDevice::accept(std::vector<InputEvent>& events) {
  for (InputEvent& e : events) {
    if (smallNow_) {
      if (e.kind == InputEvent::Kind::kKey && IsNoticeQuitKey(e.key)) quitRequested_ = true;
      continue;
    }
    // Converted on arrival, while the view the user clicked on is still the current one.
    if (e.kind == InputEvent::Kind::kMouse) e.row = presenter_.gridRow(e.row);
    queue_.push_back(std::move(e));
  }
}

void TerminalDevice::resolveEscape() {
  if (!decoder_.pending() || monotonic() < escapeDeadline_) return;
  std::vector<InputEvent> events;
  decoder_.flush(events);
  accept(events);
}

void TerminalDevice::writeOut(const std::string& bytes) {
  if (bytes.empty() || restored_) return;
  RawWrite(bytes.data(), bytes.size());
}

std::optional<InputEvent> TerminalDevice::poll() {
  handleSignals();
  if (queue_.empty()) {
    pollfd in{fd_, POLLIN, 0};
    if (::poll(&in, 1, 0) > 0) {
      // POLLIN is tested before hang-up, so bytes that arrived before the terminal closed are
      // still read.
      if (in.revents & POLLIN)
        readInput();
      else if (in.revents & (POLLHUP | POLLERR | POLLNVAL))
        throw InputClosed{};
    }
    resolveEscape();
  }
  if (quitRequested_) throw QuitRequested{};
  if (queue_.empty() || smallNow_) return std::nullopt;
  InputEvent e = std::move(queue_.front());
  queue_.pop_front();
  // From here on, a change in the last row counts as an answer to this event and can move the
  // view.
  presenter_.inputTaken();
  return e;
}

void TerminalDevice::present(const CellGrid& screen) {
  smallNow_ = tooSmall(screen);
  if (smallNow_) {
    showNotice(screen);
    return;
  }
  noticeShown_ = false;
  std::string out;
  presenter_.render(screen, out);
  writeOut(out);
}

void TerminalDevice::wait(const CellGrid& screen, std::optional<double> deadline) {
  for (;;) {
    handleSignals();
    if (quitRequested_) throw QuitRequested{};
    // Drawn on every pass, so a resize or resume is repainted before sleeping again.
    present(screen);
    if (!smallNow_ && !queue_.empty()) return;
    const double now = monotonic();
    if (deadline && now >= *deadline) return;
    int timeout = -1;
    // Rounded up, so 0.4 ms left becomes 1 ms and not a busy loop of zero timeouts. The 1e9 cap
    // keeps the value within int.
    if (deadline) timeout = static_cast<int>(std::min(std::ceil((*deadline - now) * 1000), 1e9));
    if (decoder_.pending()) {
      const int t = std::max(0, static_cast<int>(std::ceil((escapeDeadline_ - now) * 1000)));
      // The nearer limit wins: a deadline 2000 ms away with 25 ms left for Esc sleeps 25. A
      // timeout of -1 means no limit.
      timeout = timeout < 0 ? t : std::min(timeout, t);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {quit::WakeFd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputClosed{};
    }
    if (fds[0].revents & POLLIN)
      readInput();
    else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
      throw InputClosed{};
    resolveEscape();
    if (quitRequested_) throw QuitRequested{};
  }
}

int TerminalDevice::terminalRows() const {
  const int req = options_.requestedRows;
  // A request for 50 rows on a 48-row terminal falls back to 25.
  return ((req == 43 || req == 50) && rows_ >= req) ? req : 25;
}

int TerminalDevice::visibleRows() const {
  return rows_ > 0 ? std::min(rows_, terminalRows()) : terminalRows();
}

double TerminalDevice::monotonic() const {
  return Now(CLOCK_MONOTONIC);
}

LocalTime TerminalDevice::localTime() const {
  const double now = Now(CLOCK_REALTIME);
  const auto whole = static_cast<std::time_t>(std::floor(now));
  std::tm tm{};
  localtime_r(&whole, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  // A leap second reads as 60; the clamp keeps secondsSinceMidnight below 86400.
  t.second = std::min(tm.tm_sec, 59);
  t.secondsSinceMidnight = t.hour * 3600 + t.minute * 60 + t.second + (now - std::floor(now));
  return t;
}

void TerminalDevice::bell() {
  if (!options_.quiet) writeOut("\a");
}

void TerminalDevice::play(std::string_view) {
  bell();
}

int TerminalDevice::runChild(const std::string& path, const std::vector<std::string>& args,
                             std::string_view banner) {
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must not grow after this.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Guarded([] {
    LeaveNow();
    g.child = 1;
  });
  // Like system(): the child's Ctrl+C and Ctrl+\ are not ours; a Ctrl+Z stops
  // us together with it, without touching the terminal.
  struct sigaction ignore {
  }, dfl{}, oldInt{}, oldQuit{}, oldTstp{};
  ignore.sa_handler = SIG_IGN;
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&ignore.sa_mask);
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTSTP, &dfl, &oldTstp);

  if (!banner.empty()) {
    const std::string text = Cp437ToUtf8(banner) + "\n";
    RawWrite(text.data(), text.size());
  }
  // Ignored signals stay ignored across exec. Without these attributes the child would inherit the
  // SIG_IGN set above and not react to Ctrl+C.
  const CleanSignalsSpawnAttr attr;
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, attr.get(), argv.data(), environ) == 0) {
    // SIGTERM or SIGHUP meanwhile is passed on to the child and ends us.
    status = quit::WaitChild(pid, 2.0);
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTSTP, &oldTstp, nullptr);
  g.child = 0;
  // Checked before enter(), so a program about to end does not take the screen back. Setting
  // restored_ also turns the destructor's restore() into a no-op.
  if (quit::Requested()) {
    restored_ = true;  // the terminal is as the child left it: ours no more
    throw InputClosed{};
  }
  if (!restored_) enter();
  return status;
}

int TerminalDevice::runShell(std::string_view banner) {
  const char* shell = std::getenv("SHELL");
  // A relative SHELL is not used, because posix_spawn does no PATH search.
  const std::string path = (shell && shell[0] == '/') ? shell : "/bin/sh";
  return runChild(path, {}, banner);
}

int TerminalDevice::runProgram(const std::string& path, const std::vector<std::string>& args) {
  std::string program = path;
  if (program.find('/') == std::string::npos) {
    const char* p = std::getenv("PATH");
    program = FindInPath(path, p ? p : "");
    if (program.empty()) return -1;
  }
  // Checked before runChild, so a program that cannot run returns -1 without the screen flipping
  // away and back.
  if (access(program.c_str(), X_OK) != 0) return -1;
  return runChild(program, args, {});
}

}  // namespace vwk
