// Runs programs on the real terminal path inside a detached tmux session of
// 80 x 25, types keys with send-keys and reads the screen with capture-pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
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
  EXPECT_TRUE(tmux.waitForText("Please make this window at least 80 x 24")) << tmux.last;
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

// The forms program in an 80 x 24 terminal: the form is usable (a window of
// 24 of its 25 rows), pasted text stays in its field, a click moves to a
// field, row 25 shows its question; shrunk below 24 rows the notice's q ends
// the program and the changed record is saved.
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
  EXPECT_EQ(tmux.last.rfind("╔═", 0), 0u) << "rows 1-24 while a field is edited\n" << tmux.last;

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
  EXPECT_TRUE(tmux.waitForText("Please make this window at least 80 x 24")) << tmux.last;
  tmux.keys({"q"});
  EXPECT_TRUE(tmux.waitForText("EXIT=0")) << tmux.last;
  EXPECT_EQ(tmux.flags(), "0 0 1\n") << "terminal restored";
  EXPECT_GT(fs::file_size(fs::path(dir.path()) / "COMPANY.DAT"), before)
      << "the changed record was saved";
}

}  // namespace
}  // namespace vwk
