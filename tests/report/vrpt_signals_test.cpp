// The report program ended from outside: a signal during --print ends the
// printer command with it, a failing printer command is an error with its
// status, a signal or a file-size limit during --output leaves the old file
// or none, and never a temporary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "Vrpt/output_file.h"
#include "platform/quit_signal.h"
#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

std::string VrptProgram() {
  return std::string(VWK_BINARY_DIR) + "/bin/Vrpt";
}

struct Child {
  pid_t pid = -1;
  std::string errFile;
};

// Starts Vrpt with `args` and the settings; its error output to errFile.
// `limit`: RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so that a write past
// it fails instead of ending the program.
Child StartVrpt(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& errFile, rlim_t limit = RLIM_INFINITY) {
  Child c{-1, errFile};
  c.pid = ::fork();
  if (c.pid == 0) {
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    if (limit != RLIM_INFINITY) {
      const rlimit lim{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    std::vector<char*> argv;
    const std::string program = VrptProgram();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return c;
}

// The exit status as a shell shows it.
int Wait(pid_t pid) {
  int ws = 0;
  while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

bool Running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie has ended: only its parent has not reaped it yet.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'Z';
}

class VrptEnded : public ReportDir {
 protected:
  void SetUp() override { MakeDemo(); }
  std::vector<std::string> Report() const { return {DemoApp(), "COMPANY", "BYSTATE"}; }
  // Names in demo/ that are neither the application's nor `allowed`.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> out;
    for (const auto& f : Files("demo"))
      if (f.find(".$") != std::string::npos || f.find(".tmp") != std::string::npos)
        out.push_back(f);
    return out;
  }
};

// The printer command tells its process number through a FIFO and then
// never reads; the signal comes once it runs. Vrpt ends with 128 + the
// signal and the command is gone with it.
TEST_F(VrptEnded, ASignalDuringPrintEndsThePrinterCommandToo) {
  const std::string fifo = Path("started");
  const std::string script = Path("printer.sh");
  WriteText("printer.sh", "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 1000\n");
  ::chmod(script.c_str(), 0755);
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto args = Report();
    args.push_back("--print");
    const Child vrpt = StartVrpt(args, {"VWK_PRINTER=|" + script + " " + fifo}, Path("err.txt"));
    // Opening blocks until the command has opened the FIFO to write.
    std::ifstream started(fifo);
    pid_t printer = -1;
    started >> printer;
    ASSERT_GT(printer, 0);
    ::kill(vrpt.pid, sig);
    EXPECT_EQ(Wait(vrpt.pid), 128 + sig);
    const bool left = Running(printer);
    if (left) ::kill(printer, SIGKILL);
    EXPECT_FALSE(left) << "the printer command outlived the program";
  }
}

// A printer command that fails is an error naming its status, whether it
// ends before or after the report went to it.
TEST_F(VrptEnded, AFailingPrinterCommandIsAnErrorWithItsStatus) {
  const struct {
    const char* printer;
    std::string message;
  } cases[] = {
      {"|/bin/false", "status 1"},
      {"|/bin/sh -c exit${IFS}3", "status 3"},
      {"|/bin/cat", ""},  // takes it all and ends well: printed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    ::setenv("VWK_PRINTER", c.printer, 1);
    std::string error;
    auto args = Report();
    args.push_back("--print");
    const auto parsed = report::ParseBatchArgs(args, error);
    ASSERT_TRUE(parsed) << error;
    std::ostringstream out, err;
    const int status = report::RunBatch(*parsed, out, err);
    ::unsetenv("VWK_PRINTER");
    if (c.message.empty()) {
      EXPECT_EQ(status, 0) << err.str();
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
  }
}

// Over a file-size limit the output fails with a message naming the file;
// the old file is kept, or none is made, and no temporary is left.
TEST_F(VrptEnded, AFileSizeLimitDuringOutputFailsCleanly) {
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "an old file" : "no file");
    const std::string target = Path("demo/out.txt");
    ::unlink(target.c_str());
    if (old) WriteText("demo/out.txt", "old report");
    auto args = Report();
    args.insert(args.end(), {"--output", target, "--force"});
    const Child vrpt = StartVrpt(args, {}, Path("err.txt"), 100);
    EXPECT_EQ(Wait(vrpt.pid), 1);
    const std::string err = ReadText("err.txt");
    EXPECT_NE(err.find("out.txt"), std::string::npos) << err;
    EXPECT_EQ(fs::exists(target), old);
    if (old) {
      EXPECT_EQ(ReadText("demo/out.txt"), "old report");
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

// A signal while an output is being written stops it at the next block:
// the temporary goes and the target is as it was. Run in a child, whose
// signal state is its own.
TEST_F(VrptEnded, ASignalDuringOutputLeavesTheOldFileAndNoTemporary) {
  WriteText("demo/out.txt", "old report");
  const pid_t child = ::fork();
  if (child == 0) {
    quit::Open();
    quit::InstallHandlers();
    int status = 10;
    try {
      report::OutputFile f(Path("demo/out.txt"), true);
      f.Write(std::string(100000, 'x'));
      ::raise(SIGTERM);
      f.Write(std::string(100000, 'y'));
      f.Commit();
      status = 11;  // written although asked to end
    } catch (const report::ReportError& e) {
      status = e.message.find("signal 15") != std::string::npos ? 0 : 12;
    }
    ::_exit(status);
  }
  EXPECT_EQ(Wait(child), 0);
  EXPECT_EQ(ReadText("demo/out.txt"), "old report");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vwk::test
