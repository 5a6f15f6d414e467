// Runs programs on the real terminal path inside a detached tmux session of
// 80 x 25, types keys with send-keys and reads the screen with capture-pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/handoff.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace vwk {
namespace {

namespace fs = std::filesystem;

// Runs a program (no shell) and returns its standard output. A program that
// leaves a daemon behind (a tmux server) runs with output to /dev/null, since
// the daemon would hold the pipe open.
std::string Capture(const std::vector<std::string>& args, int* status = nullptr,
                    bool daemon = false) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (daemon) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  } else if (status) {
    *status = -1;
  }
  close(fds[0]);
  return out;
}

bool HaveTmux() {
  const char* path = std::getenv("PATH");
  return !FindInPath("tmux", path ? path : "/usr/bin:/bin").empty();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A detached tmux server of its own with one session (80 x 25 unless told)
// running a program; the command's exit status is shown as "EXIT=n" when it
// ends.
class TmuxSession {
 public:
  TmuxSession(const std::string& program, const std::vector<std::string>& env,
              const std::string& dir, int cols = 80, int rows = 25)
      : TmuxSession(Command(program, env, dir) + "; echo EXIT=$?; sleep 120", dir, cols, rows) {}
  // Runs a shell command line in the session.
  TmuxSession(const std::string& command, const std::string& dir, int cols = 80, int rows = 25) {
    socket_ = dir + "/tmux.sock";  // removed with the directory
    pidFile_ = dir + "/pid";
    int status = 0;
    Capture({"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
             std::to_string(cols), "-y", std::to_string(rows), "-s", "t", command},
            &status, true);
    started_ = status == 0;
  }
  ~TmuxSession() { Capture({"tmux", "-S", socket_, "kill-server"}); }

  bool started() const { return started_; }
  void keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"tmux", "-S", socket_, "send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Capture(args);
  }
  void literal(const std::string& bytes) {
    Capture({"tmux", "-S", socket_, "send-keys", "-t", "t", "-l", bytes});
  }
  void paste(const std::string& text, const std::string& dir) {
    const std::string file = dir + "/paste";
    std::ofstream(file, std::ios::binary) << text;
    Capture({"tmux", "-S", socket_, "load-buffer", file});
    Capture({"tmux", "-S", socket_, "paste-buffer", "-p", "-t", "t"});
  }
  // Records what the program sends to dir/raw with the shell command
  // (an empty command stops the recording).
  void pipe(const std::string& command) {
    std::vector<std::string> args = {"tmux", "-S", socket_, "pipe-pane", "-t", "t"};
    if (!command.empty()) {
      args.push_back("-O");
      args.push_back(command);
    }
    Capture(args);
  }
  void resize(int cols, int rows) {
    Capture({"tmux", "-S", socket_, "resize-window", "-t", "t", "-x", std::to_string(cols), "-y",
             std::to_string(rows)});
  }
  std::string screen(bool escapes = false) {
    std::vector<std::string> args = {"tmux", "-S", socket_, "capture-pane", "-p", "-t", "t"};
    if (escapes) args.push_back("-e");
    return Capture(args);
  }
  std::string flags() {
    return Capture({"tmux", "-S", socket_, "display", "-p", "-t", "t",
                    "#{alternate_on} #{mouse_any_flag} #{cursor_flag}"});
  }
  // A command line that runs the program in dir with the settings, its
  // process id written to dir/pid.
  static std::string Command(const std::string& program, const std::vector<std::string>& env,
                             const std::string& dir, const std::vector<std::string>& args = {}) {
    std::string inner = "echo $$ > " + Quote(dir + "/pid") + "; cd " + Quote(dir) + "; exec env";
    for (const std::string& e : env) inner += " " + Quote(e);
    inner += " " + Quote(program);
    for (const std::string& a : args) inner += " " + Quote(a);
    return "sh -c " + Quote(inner);
  }
  pid_t pid() {
    std::ifstream in(pidFile_);
    pid_t p = -1;
    in >> p;
    return p;
  }

  // Waits (up to 10 s) until the screen satisfies the predicate; the last
  // screen is kept for the failure message.
  bool waitFor(const std::function<bool(const std::string&)>& ok) {
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
      last = screen();
      if (ok(last)) return true;
      const timespec pause{0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
      clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < 30);  // generous: CI machines may be loaded
    return false;
  }
  bool waitForText(const std::string& text) {
    return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  std::string last;

 private:
  std::string socket_;
  std::string pidFile_;
  bool started_ = false;
};

class TempDir {
 public:
  const std::string& path() const { return path_; }

 private:
  test::ScratchDir scratch_{"vwk-tmux-"};
  std::string path_ = scratch_.dir.string();
};

std::string TinyProgram() {
  return std::string(VWK_BINARY_DIR) + "/bin/vwk_tinyterm";
}

const std::vector<std::string> kEnv = {"SHELL=/bin/sh", "VWK_QUIET=1", "TERM=tmux-256color"};

TEST(TmuxSmoke, TinyProgramOnTheRealTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(fs::exists(TinyProgram())) << TinyProgram();
  TempDir dir;
  TmuxSession tmux(TinyProgram(), kEnv, dir.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("Last key: none")) << tmux.last;
  EXPECT_NE(tmux.last.find(" VWK terminal test"), std::string::npos);
  EXPECT_NE(tmux.last.find("╔════"), std::string::npos) << "code page 437 as Unicode";
  EXPECT_EQ(tmux.flags(), "1 1 1\n") << "alternate screen, mouse reports, cursor shown";

  // Escaped capture: the title bar is black on white.
  const std::string colours = tmux.screen(true);
  EXPECT_NE(colours.find("\x1b[30m\x1b[47m VWK terminal test"), std::string::npos) << colours;

  struct Step {
    std::vector<std::string> keys;
    const char* expect;
  };
  const Step steps[] = {
      {{"a", "b"}, "Typed: ab"},         {{"S-F4"}, "Last key: ext 87"},
      {{"F1"}, "Last key: ext 59"},      {{"S-F10"}, "Last key: ext 93"},
      {{"C-Home"}, "Last key: ext 119"}, {{"C-Right"}, "Last key: ext 116"},
      {{"BTab"}, "Last key: ext 15"},    {{"DC"}, "Last key: ext 83"},
      {{"PPage"}, "Last key: ext 73"},   {{"M-c"}, "Alt: yes"},
      {{"Tab"}, "Last key: chr 9"},
  };
  for (const Step& s : steps) {
    tmux.keys(s.keys);
    EXPECT_TRUE(tmux.waitForText(s.expect)) << s.keys[0] << "\n" << tmux.last;
  }

  tmux.literal("\x1b[<0;10;5M");
  EXPECT_TRUE(tmux.waitForText("Mouse: row 5 col 10 buttons 1")) << tmux.last;
  tmux.literal("\x1b[<32;12;6M");
  EXPECT_TRUE(tmux.waitForText("Mouse: row 6 col 12 buttons 1")) << tmux.last;
  tmux.literal("\x1b[<0;12;6m");
  EXPECT_TRUE(tmux.waitForText("Mouse: row 6 col 12 buttons 0")) << tmux.last;

  // Pasted text is typed, its escape sequence is not a key.
  tmux.paste("q\x1b[Az", dir.path());
  EXPECT_TRUE(tmux.waitForText("Typed: abq[Az")) << tmux.last;

  // Too small: a notice; large enough again: the screen comes back.
  tmux.resize(60, 20);
  EXPECT_TRUE(tmux.waitForText("Please make this window at least 80 x 23")) << tmux.last;
  tmux.resize(80, 25);
  EXPECT_TRUE(tmux.waitForText("Typed: abq[Az")) << tmux.last;

  tmux.keys({"Escape"});
  EXPECT_TRUE(tmux.waitForText("EXIT=0")) << tmux.last;
  EXPECT_EQ(tmux.flags(), "0 0 1\n") << "terminal restored";
}

TEST(TmuxSmoke, TerminalRestoredOnSignals) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(fs::exists(TinyProgram())) << TinyProgram();
  struct Case {
    int signal;
    const char* exit;
  };
  const Case cases[] = {{SIGTERM, "EXIT=0"}, {SIGHUP, "EXIT=0"}, {SIGSEGV, "EXIT=139"}};
  for (const Case& c : cases) {
    TempDir dir;
    TmuxSession tmux(TinyProgram(), kEnv, dir.path());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.waitForText("Last key: none")) << tmux.last;
    const pid_t pid = tmux.pid();
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    EXPECT_TRUE(tmux.waitForText(c.exit)) << c.signal << "\n" << tmux.last;
    EXPECT_EQ(tmux.flags(), "0 0 1\n") << "signal " << c.signal;
  }
}

// Ctrl+Z under a job-control shell: the terminal is restored while stopped,
// and full-screen mode and the screen come back with "fg".
TEST(TmuxSmoke, SuspendAndResume) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash for job control";
  ASSERT_TRUE(fs::exists(TinyProgram())) << TinyProgram();
  TempDir dir;
  TmuxSession tmux("env PS1='READY> ' /bin/bash --norc --noprofile -i", dir.path());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("READY>")) << tmux.last;
  tmux.literal(TmuxSession::Command(TinyProgram(), kEnv, dir.path()));
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("Last key: none")) << tmux.last;
  tmux.keys({"x"});
  ASSERT_TRUE(tmux.waitForText("Typed: x")) << tmux.last;
  tmux.keys({"C-z"});
  EXPECT_TRUE(tmux.waitForText("Stopped")) << tmux.last;
  EXPECT_EQ(tmux.flags(), "0 0 1\n") << "restored while stopped";
  tmux.literal("fg");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForText("Typed: x")) << tmux.last;
  EXPECT_EQ(tmux.flags(), "1 1 1\n") << "full-screen mode again";
  tmux.keys({"y"});
  EXPECT_TRUE(tmux.waitForText("Typed: xy")) << tmux.last;
  tmux.keys({"Escape"});
  // Typing on before the program has ended would make ESC + "e" an Alt+E.
  EXPECT_TRUE(tmux.waitFor([](const std::string& s) {
    return s.find("VWK terminal test") == std::string::npos;
  })) << tmux.last;
  tmux.literal("echo EXIT=$?");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.waitForText("EXIT=0")) << tmux.last;
}

// The forms database's main menu on the real terminal: the menu bar with
// its clock, a shifted function key, the File pull-down, and Quit.
TEST(TmuxSmoke, VwkDbMainMenu) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  ASSERT_TRUE(fs::exists(program)) << program;
  TempDir dir;
  TmuxSession tmux(program, kEnv, dir.path());
  ASSERT_TRUE(tmux.started());
  auto menuBar = [](const std::string& s) {
    const std::string row1 = s.substr(0, s.find('\n'));
    return row1.find(" File ") != std::string::npos && row1.find(" Report ") != std::string::npos &&
           row1.find(" Quit ") != std::string::npos;
  };
  ASSERT_TRUE(tmux.waitFor(menuBar)) << tmux.last;
  tmux.keys({"S-F4"});
  tmux.keys({"Right"});
  EXPECT_TRUE(tmux.waitForText("Load Application...")) << tmux.last;
  EXPECT_TRUE(menuBar(tmux.last));
  tmux.keys({"Right", "Right", "Enter"});
  EXPECT_TRUE(tmux.waitForText("EXIT=0")) << tmux.last;
  EXPECT_EQ(tmux.flags(), "0 0 1\n") << "terminal restored";
}

// Started in a terminal too small, the program shows the notice; Esc and
// Ctrl+C on it end the program with the terminal restored.
TEST(TmuxSmoke, NoticeQuitKeys) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (const char* quit : {"Escape", "C-c"}) {
    TempDir dir;
    TmuxSession tmux(TinyProgram(), kEnv, dir.path(), 60, 20);
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.waitForText("or press q to quit.")) << tmux.last;
    tmux.keys({quit});
    EXPECT_TRUE(tmux.waitForText("EXIT=0")) << quit << "\n" << tmux.last;
    EXPECT_EQ(tmux.flags(), "0 0 1\n") << "terminal restored";
  }
}

// The forms program in an 80 x 24 terminal: the form is usable (24 of its 25
// rows, an empty one left out), pasted text stays in its field, a click moves
// to a field, row 25 shows its question; shrunk below 23 rows the notice's q
// ends the program and the changed record is saved.
TEST(TmuxSmoke, VwkDbFormAt80x24) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
  ASSERT_TRUE(fs::exists(program)) << program;
  ASSERT_TRUE(fs::exists(demo / "COMPANY.DAT")) << demo;
  TempDir dir;
  for (const auto& entry : fs::directory_iterator(demo))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
  const auto before = fs::file_size(fs::path(dir.path()) / "COMPANY.DAT");
  TmuxSession tmux(TmuxSession::Command(program, kEnv, dir.path(), {"CONTACTS", "COMPANY"}) +
                       "; echo EXIT=$?; sleep 120",
                   dir.path(), 80, 24);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitForText("Companies")) << tmux.last;
  EXPECT_EQ(tmux.last.find("Please make this window"), std::string::npos);

  tmux.keys({"C-End"});
  tmux.paste("Call back " + std::string(170, 'x') + "\r\x1b[12~", dir.path());
  EXPECT_TRUE(tmux.waitForText("Call back " + std::string(50, 'x') + " ")) << tmux.last;
  auto lineWith = [](const std::string& screen, const std::string& text) {
    const auto at = screen.find(text);
    if (at == std::string::npos) return std::string();
    const auto start = screen.rfind('\n', at);
    return screen.substr(start == std::string::npos ? 0 : start + 1,
                         screen.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
  };
  EXPECT_EQ(lineWith(tmux.last, "Company No.").find("x"), std::string::npos) << tmux.last;
  EXPECT_EQ(tmux.last.rfind("╔═", 0), 0u) << "row 1 while a field is edited\n" << tmux.last;

  // Terminal row 10 is grid row 10 now: the Street field.
  tmux.literal("\x1b[<0;40;10M\x1b[<0;40;10m");
  tmux.literal("Main St");
  EXPECT_TRUE(tmux.waitFor([&](const std::string& s) {
    return lineWith(s, "Street").find("Main St") != std::string::npos;
  })) << tmux.last;

  tmux.keys({"F7"});
  EXPECT_TRUE(tmux.waitForText("DELETE this Record!")) << tmux.last;
  tmux.keys({"n"});

  tmux.resize(80, 20);
  EXPECT_TRUE(tmux.waitForText("Please make this window at least 80 x 23")) << tmux.last;
  tmux.keys({"q"});
  EXPECT_TRUE(tmux.waitForText("EXIT=0")) << tmux.last;
  EXPECT_EQ(tmux.flags(), "0 0 1\n") << "terminal restored";
  EXPECT_GT(fs::file_size(fs::path(dir.path()) / "COMPANY.DAT"), before)
      << "the changed record was saved";
}

// One step of a session: keys, then what the terminal's first and last rows
// hold ("" = blank) and a text somewhere on the screen.
struct ChromeStep {
  std::vector<std::string> keys;
  const char* first;
  const char* last;
  const char* anywhere;
  const char* onItsLine = "";  // also on the line of `anywhere`
};

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < screen.size()) {
    const std::size_t end = screen.find('\n', at);
    lines.push_back(screen.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

bool Holds(const std::string& line, const char* want) {
  if (*want == '\0') return line.find_first_not_of(' ') == std::string::npos;
  return line.find(want) != std::string::npos;
}

// Runs the steps in a terminal of 80 x rows; each step must come to show
// its first row, last row and text.
void RunChromeSteps(const std::string& program, const std::vector<std::string>& args,
                    const fs::path& demo, int rows, const std::vector<ChromeStep>& steps) {
  TempDir dir;
  fs::copy(demo, dir.path(), fs::copy_options::recursive);
  TmuxSession tmux(
      TmuxSession::Command(program, kEnv, dir.path(), args) + "; echo EXIT=$?; sleep 120",
      dir.path(), 80, rows);
  ASSERT_TRUE(tmux.started());
  for (const ChromeStep& s : steps) {
    const std::string what = (s.keys.empty() ? std::string("start") : s.keys.front()) +
                             " at 80 x " + std::to_string(rows);
    tmux.keys(s.keys);
    const bool ok = tmux.waitFor([&](const std::string& screen) {
      const std::vector<std::string> lines = Lines(screen);
      return static_cast<int>(lines.size()) >= rows && Holds(lines.front(), s.first) &&
             Holds(lines[static_cast<std::size_t>(rows - 1)], s.last) &&
             std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
               return line.find(s.anywhere) != std::string::npos &&
                      line.find(s.onItsLine) != std::string::npos;
             });
    });
    ASSERT_TRUE(ok) << what << ": row 1 \"" << s.first << "\", row " << rows << " \"" << s.last
                    << "\", \"" << s.anywhere << "\"\n"
                    << tmux.last;
  }
  EXPECT_TRUE(tmux.waitForText("EXIT=0")) << tmux.last;
}

// The demo on terminals of 24 and 23 rows: on every screen the first row
// (the menu bar or the form's top frame) and row 25 (key legend, message,
// question) are in view, from the first frame on and while keys are typed.
TEST(TmuxSmoke, DemoKeepsRowsOneAndTwentyFiveOnShortTerminals) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string vwkdb = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  const std::string escrow = std::string(VWK_BINARY_DIR) + "/bin/escrow";
  const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
  ASSERT_TRUE(fs::exists(demo / "COMPANY.DAT")) << demo;
  ASSERT_TRUE(fs::exists(demo / "escrow" / "SETUP.DAT")) << demo;
  const char* legend = "F1HelpF2SaveF3/4Prev/Next";
  const char* frameTop = "╔═════";
  const char* frameEnd = "╚═════";
  const ChromeStep quit = {{"Right", "Right", "Enter"}, "EXIT=0", "", "EXIT=0"};
  // Esc from a form the program was started on ends it.
  const ChromeStep leave = {{"Escape"}, "EXIT=0", "", "EXIT=0"};
  struct Session {
    std::vector<std::string> args;
    std::vector<ChromeStep> steps;
  };
  const std::vector<Session> sessions = {
      {{},
       {{{}, " File ", frameEnd, "V W K - D B"},
        {{"Right"}, " File ", frameEnd, "Load Application..."},
        quit}},
      {{"CONTACTS"},
       {{{}, frameTop, frameEnd, "Select a Form Name"},
        {{"Down", "Enter"}, frameTop, legend, "Companies"},
        {{"7"}, frameTop, legend, "Company No.", " 7 "},
        {{"F7"}, frameTop, "DELETE this Record!", "Companies"},
        {{"n"}, frameTop, legend, "Companies"},
        {{"F8"}, frameTop, "Printer not ready", "Companies"},
        {{"Escape"}, frameTop, "This form has changed!", "Companies"},
        {{"Right", "Enter"}, " File ", frameEnd, "Load Form..."},
        quit}},
      {{"CONTACTS", "CONTACT"}, {{{}, frameTop, legend, "People"}, leave}},
      {{"CONTACTS", "CALLS"}, {{{}, frameTop, legend, "Call Log"}, leave}},
  };
  const std::vector<ChromeStep> escrowSteps = {
      {{}, "", "", "Withdraw an amount"},
      {{"Enter"}, "Deposit to escrow", "", "How much to"},
      {{"1", "0", "0", "Enter"}, "Deposit to escrow", "", "Perform the transaction? (Y-N)"},
      {{"n"}, "", "", "Withdraw an amount"},
      {{"Home", "Down", "Down", "Enter"}, "", "", "Escrow account transactions report"},
      {{"Down", "Enter"}, " Date ", "", "Press a key to exit"},
      {{"Escape"}, " Date ", "Are you sure you want to exit", "Press a key to exit"},
      {{"y"}, "EXIT=0", "", "EXIT=0"},
  };
  for (int rows : {24, 23}) {
    for (const Session& s : sessions) RunChromeSteps(vwkdb, s.args, demo, rows, s.steps);
    RunChromeSteps(escrow, {"ACCOUNT"}, demo / "escrow", rows, escrowSteps);
  }
}

// The bytes a program sends to its terminal, recorded by tmux from the start:
// the program waits for a line on its input, so the recording is on before it
// runs. Ends with the screen after the program has ended.
struct RawRun {
  std::string bytes;
  std::string screen;
  bool ended = false;
};

RawRun RunRecorded(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const fs::path& data, const char* ready,
                   const std::vector<std::string>& quitKeys) {
  TempDir dir;
  fs::copy(data, dir.path(), fs::copy_options::recursive);
  const std::string raw = dir.path() + "/raw";
  TmuxSession tmux("read line; " + TmuxSession::Command(program, env, dir.path(), args) +
                       "; echo EXIT=$?; sleep 120",
                   dir.path());
  RawRun run;
  if (!tmux.started()) return run;
  tmux.pipe("cat > " + Quote(raw));
  tmux.keys({"Enter"});
  if (*ready != '\0' && tmux.waitForText(ready)) tmux.keys(quitKeys);
  run.ended =
      tmux.waitFor([](const std::string& s) { return s.find("EXIT=") != std::string::npos; });
  run.screen = tmux.last;
  tmux.pipe("");
  std::ifstream in(raw, std::ios::binary);
  run.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// The colour numbers among the SGR sequences of a byte string.
std::vector<int> ColourParameters(const std::string& bytes) {
  std::vector<int> colours;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
      ++end;
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    std::string params = bytes.substr(at + 2, end - at - 2);
    std::size_t p = 0;
    while (p <= params.size()) {
      const std::size_t semi = std::min(params.find(';', p), params.size());
      const int n = semi > p ? std::stoi(params.substr(p, semi - p)) : 0;
      if ((n >= 30 && n <= 38) || (n >= 40 && n <= 48) || (n >= 90 && n <= 97) ||
          (n >= 100 && n <= 107))
        colours.push_back(n);
      p = semi + 1;
    }
  }
  return colours;
}

// Terminal conventions: terminfo padding is never sent as text (vt100's
// clear is "\E[H\E[J$<50>"); NO_COLOR keeps every colour off the terminal
// in both programs; a terminal that cannot address the cursor is refused
// before anything is drawn.
TEST(TmuxSmoke, TerminalConventions) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string vwkdb = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  const std::string escrow = std::string(VWK_BINARY_DIR) + "/bin/escrow";
  const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
  ASSERT_TRUE(fs::exists(demo / "COMPANY.DAT")) << demo;
  const std::vector<std::string> quitMenu = {"Right", "Right", "Right", "Enter"};
  const std::vector<std::string> quitEscrow = {"Home", "Down", "Down", "Down", "Enter"};
  const std::vector<std::string> base = {"SHELL=/bin/sh", "VWK_QUIET=1", "VWK_NOMOUSE=1"};
  auto with = [&](std::initializer_list<std::string> extra) {
    std::vector<std::string> env = base;
    env.insert(env.end(), extra);
    return env;
  };

  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    fs::path data;
    const char* ready;
    std::vector<std::string> quit;
    bool colours;  // colour SGR expected in the output
  };
  const Case cases[] = {
      {"VWK-DB, vt100 (no colours)",
       vwkdb,
       {},
       with({"TERM=vt100"}),
       demo,
       " File ",
       quitMenu,
       false},
      {"VWK-DB, colour", vwkdb, {}, with({"TERM=tmux-256color"}), demo, " File ", quitMenu, true},
      {"VWK-DB, NO_COLOR",
       vwkdb,
       {"CONTACTS", "COMPANY"},
       with({"TERM=tmux-256color", "NO_COLOR=1"}),
       demo,
       "Companies",
       {"Escape"},
       false},
      {"VWK-DB, NO_COLOR empty",
       vwkdb,
       {},
       with({"TERM=tmux-256color", "NO_COLOR="}),
       demo,
       " File ",
       quitMenu,
       true},
      {"escrow, colour",
       escrow,
       {"ACCOUNT"},
       with({"TERM=tmux-256color"}),
       demo / "escrow",
       "Withdraw an amount",
       quitEscrow,
       true},
      {"escrow, NO_COLOR",
       escrow,
       {"ACCOUNT"},
       with({"TERM=xterm-256color", "NO_COLOR=yes"}),
       demo / "escrow",
       "Withdraw an amount",
       quitEscrow,
       false},
  };
  for (const Case& c : cases) {
    const RawRun run = RunRecorded(c.program, c.args, c.env, c.data, c.ready, c.quit);
    ASSERT_TRUE(run.ended) << c.name << "\n" << run.screen;
    EXPECT_NE(run.screen.find("EXIT=0"), std::string::npos) << c.name << "\n" << run.screen;
    EXPECT_GT(run.bytes.size(), 1000u) << c.name << ": the screen was drawn";
    EXPECT_EQ(run.bytes.find("$<"), std::string::npos) << c.name << ": padding sent as text";
    EXPECT_EQ(ColourParameters(run.bytes).empty(), !c.colours) << c.name;
  }

  // With NO_COLOR the programs take the colours "/B" gives: the screens are
  // the same cell for cell, attributes included (the clock's row aside).
  auto shown = [&](const std::string& program, const std::vector<std::string>& args,
                   const fs::path& data, const char* ready) {
    TempDir dir;
    fs::copy(data, dir.path(), fs::copy_options::recursive);
    TmuxSession run(TmuxSession::Command(program, with({"TERM=tmux-256color", "NO_COLOR=1"}),
                                         dir.path(), args) +
                        "; sleep 120",
                    dir.path());
    EXPECT_TRUE(run.waitForText(ready)) << run.last;
    const std::string screen = run.screen(true);
    return screen.substr(screen.find('\n') + 1);
  };
  EXPECT_EQ(shown(vwkdb, {"CONTACTS"}, demo, "Select a Form Name"),
            shown(vwkdb, {"CONTACTS", "/B"}, demo, "Select a Form Name"));
  EXPECT_EQ(shown(escrow, {"ACCOUNT"}, demo / "escrow", "Withdraw an amount"),
            shown(escrow, {"ACCOUNT", "/B"}, demo / "escrow", "Withdraw an amount"));

  // Refused: a message naming TERM, status 2, and not one escape sequence.
  for (const char* term : {"TERM=dumb", "TERM=vwk-unknown-terminal"}) {
    for (const std::string& program : {vwkdb, escrow}) {
      const RawRun run = RunRecorded(program, {}, with({term}), demo / "escrow", "", {});
      ASSERT_TRUE(run.ended) << term << "\n" << run.screen;
      EXPECT_NE(run.screen.find("EXIT=2"), std::string::npos) << term << "\n" << run.screen;
      EXPECT_NE(run.screen.find(term), std::string::npos) << run.screen;
      EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << term << ": drawn on";
    }
  }
}

}  // namespace
}  // namespace vwk
