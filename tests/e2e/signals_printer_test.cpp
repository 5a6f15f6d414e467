// Signals and the printer pipe: a printer command that never reads cannot
// hold escrow past SIGTERM, SIGHUP or SIGINT, which end it with 128 + the
// signal and take the command with it; the printer command is looked for in
// the absolute entries of PATH only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/printer_sink.h"
#include "tests/e2e/escrow_run.h"

namespace vwk::test {
namespace {

using namespace escrow_run;

// The process ids of a process's children.
std::vector<pid_t> Children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t c; in >> c;) out.push_back(c);
  return out;
}

bool Alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// 3,000 records: a report far larger than a pipe holds, escrow is held in a
// write; 10 records: the report fits, escrow is held at its end waiting for
// the printer command to finish.
TEST(Signals, PrinterThatNeverReadsGivesWayToTheSignal) {
  for (const int records : {3000, 10})
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", " + std::to_string(records) + " records");
      Scratch s;
      std::string esc;
      for (int i = 0; i < records; ++i) {
        escrow::AccountRecord r;
        r.mark = '+';
        r.amount = 1;
        r.balance = i;
        r.secondText = " withdraw from checking";
        const auto b = r.encode();
        esc.append(b.begin(), b.end());
      }
      s.Put("DATA/HOME.esc", esc);
      Launch l;
      l.env["VWK_PRINTER"] = "|/bin/sleep 1000";
      // The report, printer output, the whole listing.
      l.keys = "<Home><Down><Down><Enter><End><Enter>T" + std::string(kLeave);
      const pid_t pid = Start(s.dir, l);
      // A failed assertion below must not leave escrow or its printer running.
      struct Reaper {
        pid_t pid;
        std::vector<pid_t>* kids;
        bool reaped = false, passed = false;
        ~Reaper() {
          if (!reaped && pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
          }
          if (passed) return;
          for (pid_t k : *kids) {
            if (k > 0) ::kill(k, SIGKILL);
          }
        }
      };
      // The printer command starts when the routing menu asks whether the
      // printer is ready; the handlers are in place long before.
      std::vector<pid_t> kids;
      Reaper reaper{pid, &kids};
      for (int i = 0; i < 3000 && kids.empty(); ++i) {
        kids = Children(pid);
        if (kids.empty()) ::usleep(10000);
      }
      ASSERT_EQ(kids.size(), 1u) << "the printer command never started";
      // Wait until escrow is held by the printer, not somewhere before it:
      // the report has filled the pipe (the command's standard input once it
      // has been started; pages fill with whole writes, so "full" is within a
      // page), or the run has ended and written its last screen.
      int capacity = 0, queued = 0;
      auto held = [&] {
        if (records < 100) return s.Get("screen.txt").find("@@ screen end") != std::string::npos;
        return capacity > 0 && queued > capacity - 4096;
      };
      for (int i = 0; i < 3000 && !held(); ++i) {
        const int pipe =
            ::open(("/proc/" + std::to_string(kids[0]) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
        if (pipe >= 0) {
          capacity = ::fcntl(pipe, F_GETPIPE_SZ);
          ::ioctl(pipe, FIONREAD, &queued);
          ::close(pipe);
        }
        if (!held()) ::usleep(10000);
      }
      ASSERT_TRUE(held()) << "escrow never reached the printer: " << queued;
      ::kill(pid, sig);
      const std::optional<int> ws = WaitWithin(pid, 30);
      reaper.reaped = true;  // by Wait, killed first when it had to
      ASSERT_TRUE(ws.has_value()) << "escrow is still waiting for the printer";
      ASSERT_TRUE(WIFEXITED(*ws)) << "killed by signal " << WTERMSIG(*ws);
      EXPECT_EQ(WEXITSTATUS(*ws), 128 + sig);
      EXPECT_FALSE(Alive(kids[0])) << "the printer command outlived escrow";
      reaper.passed = !Alive(kids[0]);
    }
}

// The printer command "lpfake" exists in the current directory, in a
// relative directory and in an absolute one; only the absolute PATH entry
// may find it.
TEST(Signals, PrinterCommandIsSearchedInAbsolutePathEntriesOnly) {
  Scratch s;
  const fs::path old = fs::current_path();
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  auto plant = [&](const fs::path& dir, const std::string& tag) {
    fs::create_directories(dir);
    const fs::path p = dir / "lpfake";
    std::ofstream(p) << "#!/bin/sh\necho " << tag << " > " << (s / "ran").string()
                     << "\ncat > /dev/null\n";
    fs::permissions(p, fs::perms(0755));
  };
  plant(s.dir, "cwd");
  plant(s / "rel", "relative");
  plant(s / "abs", "absolute");
  fs::current_path(s.dir);
  const struct {
    std::string path;
    const char* ran;  // "" = not found, printer not ready
  } cases[] = {
      {":/usr/bin:/bin", ""},
      {"/usr/bin::/bin", ""},
      {".:/usr/bin:/bin", ""},
      {"rel:/usr/bin:/bin", ""},
      {"/usr/bin:/bin:" + (s / "abs").string(), "absolute\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove(s / "ran");
    setenv("PATH", c.path.c_str(), 1);
    {
      PrinterSink printer("|lpfake", true);
      EXPECT_EQ(printer.ready(), c.ran[0] != '\0');
      if (printer.ready()) {
        EXPECT_TRUE(printer.write("x"));
      }
    }  // waits for the command
    EXPECT_EQ(s.Get("ran"), c.ran);
  }
  setenv("PATH", savedPath.c_str(), 1);
  fs::current_path(old);
}

}  // namespace
}  // namespace vwk::test
