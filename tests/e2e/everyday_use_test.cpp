// The real programs as a user meets them, run headless from key scripts on a
// copy of the demo: the misuse of a command line, Ctrl+C as the habitual way
// out, code page 437 text typed into a form, and what a run leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless_device.h"

extern char** environ;

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A copy of the demo directory (with escrow/ and its DATA/).
class DemoDir {
 public:
  DemoDir() {
    std::string t = (fs::temp_directory_path() / "vwk-everyday-XXXXXX").string();
    path_ = mkdtemp(t.data());
    fs::copy(fs::path(VWK_BINARY_DIR) / "demo", path_, fs::copy_options::recursive);
  }
  ~DemoDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Outcome {
  int status = -1;
  std::string out, err;
  std::vector<ScreenDump> dumps;
  const ScreenDump* dump(const std::string& name) const {
    for (const ScreenDump& d : dumps)
      if (d.name == name) return &d;
    return nullptr;
  }
  // Row `row` (1-based) of a dump; "" when there is no such dump.
  std::string row(const std::string& name, int row) const {
    const ScreenDump* d = dump(name);
    if (d == nullptr || row < 1 || row > static_cast<int>(d->text.size())) return {};
    return d->text[static_cast<std::size_t>(row - 1)];
  }
};

// Runs a program of the build in `dir`, headless when keys are given, with
// a file-size limit (as `ulimit -f` sets) when one is given.
Outcome RunProgram(const fs::path& dir, const std::string& program,
                   const std::vector<std::string>& args, const std::string& keys = {},
                   std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  const fs::path scratch = dir / "run";
  fs::create_directories(scratch);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("VWK_", 0) != 0) env.push_back(s);
  }
  std::ofstream(scratch / "keys.txt", std::ios::binary) << keys;
  fs::remove(scratch / "screen.txt");
  env.push_back("VWK_KEYS=" + (scratch / "keys.txt").string());
  env.push_back("VWK_SCREEN=" + (scratch / "screen.txt").string());
  env.push_back("VWK_QUIET=1");
  std::vector<std::string> argv = {std::string(VWK_BINARY_DIR) + "/bin/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> av, ev;
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (std::string& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);
  const std::string out = (scratch / "out.txt").string();
  const std::string err = (scratch / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Outcome run;
  pid_t pid = -1;
  // The child starts with SIGXFSZ's default action (an ignored signal would
  // be inherited), so a program that does not ignore it is ended by it. The
  // limit is inherited too: set here around the spawn alone.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  if (fileSizeLimit) {
    const rlimit lim{*fileSizeLimit, before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  const int spawned = posix_spawn(&pid, av[0], &actions, &attr, av.data(), ev.data());
  if (fileSizeLimit) setrlimit(RLIMIT_FSIZE, &before);
  posix_spawnattr_destroy(&attr);
  if (spawned == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(out);
  run.err = Slurp(err);
  if (fs::exists(scratch / "screen.txt"))
    run.dumps = ReadScreenDumps((scratch / "screen.txt").string());
  return run;
}

// An option no program knows is refused on standard error with the usage
// line, status 2, before anything else happens.
TEST(EverydayUse, UnknownOptionsAreRefusedByEveryProgram) {
  DemoDir demo;
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* option;  // the one refused
    const char* usage;
  } cases[] = {
      {"VWK-DB", {"--bogus"}, "--bogus", "Usage: VWK-DB [application] [form] [/B]"},
      {"VWK-DB", {"CONTACTS", "-x"}, "-x", "Usage: VWK-DB [application] [form] [/B]"},
      {"escrow", {"--bogus"}, "--bogus", "Usage: escrow [account] [/B]"},
      {"escrow", {"-x", "ACCOUNT"}, "-x", "Usage: escrow [account] [/B]"},
      {"vwkforms", {"--bogus"}, "--bogus", "usage: vwkforms COMMAND"},
      {"vwkforms", {"-x"}, "-x", "usage: vwkforms COMMAND"},
      {"vwk-setup", {"--bogus"}, "--bogus", "usage: vwk-setup [options]"},
      {"vwk-setup", {"--fore", "7", "-x"}, "-x", "usage: vwk-setup [options]"},
      {"Vrpt", {"--bogus"}, "--bogus", "Usage: Vrpt [APP [FORM [REPORT]]]"},
      {"Vrpt", {"CONTACTS", "COMPANY", "-x"}, "-x", "Usage: Vrpt [APP [FORM [REPORT]]]"},
  };
  for (const auto& c : cases) {
    const std::string shown = std::string(c.program) + " " + c.option;
    const Outcome run = RunProgram(demo.path(), c.program, c.args);
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_NE(run.err.find(std::string("unknown option '") + c.option + "'"), std::string::npos)
        << shown << "\n"
        << run.err;
    EXPECT_NE(run.err.find(c.usage), std::string::npos) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(run.dumps.empty()) << shown;  // the screen was never touched
  }
}

// -h and --version answer on standard output, status 0, before the terminal
// is touched: the whole help (down to its settings) and "NAME VERSION".
TEST(EverydayUse, HelpAndVersionFromEveryProgramOnTheTerminal) {
  DemoDir demo;
  for (const std::string program : {"VWK-DB", "escrow", "Vrpt"}) {
    SCOPED_TRACE(program);
    const Outcome version = RunProgram(demo.path(), program, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, program + " " + VWK_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(version.dumps.empty());
    const Outcome help = RunProgram(demo.path(), program, {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: " + program + " ")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\nSettings (environment variables):\n"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("VWK_PRINTER"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.dumps.empty());
  }
}

// A report file larger than the file-size limit (ulimit -f) is a failed write
// told with the file's name, status 1, and leaves nothing behind; the limit's
// signal does not end the program mid-write (that would be status 153).
TEST(EverydayUse, AReportBeyondTheFileSizeLimitFailsCleanly) {
  DemoDir demo;
  const Outcome whole =
      RunProgram(demo.path(), "Vrpt", {"CONTACTS", "COMPANY", "BYSTATE", "--output", "whole.txt"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto size = fs::file_size(demo.path() / "whole.txt");
  ASSERT_GT(size, 1024u);
  const Outcome cut = RunProgram(
      demo.path(), "Vrpt", {"CONTACTS", "COMPANY", "BYSTATE", "--output", "cut.txt"}, {}, 1024);
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_NE(cut.err.find("cut.txt"), std::string::npos) << cut.err;
  for (const auto& e : fs::directory_iterator(demo.path()))
    EXPECT_EQ(e.path().filename().string().find("cut"), std::string::npos) << e.path();
}

// Ctrl+C: Quit in the main menu, Esc in a form (its question when there
// are unsaved changes), escrow's exit question anywhere.
TEST(EverydayUse, CtrlCIsTheWayOut) {
  DemoDir demo;
  // The main menu: the program ends at once; the screen is left blank.
  Outcome run = RunProgram(demo.path(), "VWK-DB", {}, "<C-C><mark after>");
  EXPECT_EQ(run.status, 0);
  ASSERT_NE(run.dump("end"), nullptr);
  EXPECT_EQ(run.dump("end")->screenText().find_first_not_of(" \n"), std::string::npos)
      << run.dump("end")->screenText();

  // A form with a change: the question of Esc; "n" leaves without saving.
  const std::string before = Slurp(demo.path() / "COMPANY.DAT");
  run = RunProgram(demo.path(), "VWK-DB", {"CONTACTS", "COMPANY"}, "<Down>Zed<C-C><mark q>n");
  EXPECT_NE(run.row("q", 25).find("This form has changed!"), std::string::npos) << run.row("q", 25);
  EXPECT_EQ(Slurp(demo.path() / "COMPANY.DAT"), before);
  // Unchanged: Esc leaves a form opened from the command line, which ends
  // the program.
  run = RunProgram(demo.path(), "VWK-DB", {"CONTACTS", "COMPANY"}, "<C-C><mark after><Down>");
  EXPECT_EQ(run.status, 0);
  ASSERT_NE(run.dump("end"), nullptr);
  EXPECT_EQ(run.dump("end")->screenText().find("CONTACTS BOOK"), std::string::npos)
      << run.dump("end")->screenText();

  // escrow: the exit question at its menu; "n" goes on, "y" ends.
  const fs::path books = demo.path() / "escrow";
  run = RunProgram(books, "escrow", {"ACCOUNT"}, "<C-C><mark q>n<mark back><C-C>y");
  EXPECT_EQ(run.status, 0);
  const char* question = "Are you sure you want to exit this program (Y-N) ?";
  EXPECT_NE(run.row("q", 25).find(question), std::string::npos) << run.row("q", 25);
  EXPECT_EQ(run.row("back", 25).find(question), std::string::npos) << run.row("back", 25);
  EXPECT_NE(run.dump("back")->screenText().find("Exit escrow routine."), std::string::npos);
  EXPECT_EQ(run.dump("end")->screenText().find("Exit escrow routine."), std::string::npos);
  // At a text entry (the transfer's amount) the same question.
  run = RunProgram(books, "escrow", {"ACCOUNT"}, "<Enter><C-C><mark q>y");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.row("q", 25).find(question), std::string::npos) << run.row("q", 25);
}

// Text typed and pasted into a form is stored as code page 437 bytes; UPPER
// takes the capitals the code page has; characters it lacks are left out.
TEST(EverydayUse, FormTakesCodePage437Text) {
  DemoDir demo;
  const Outcome run = RunProgram(demo.path(), "VWK-DB", {"CONTACTS", "COMPANY"},
                                 "<Down>Caf\u00e9 M\u00fcller<paste , Stra\u00dfe \u20ac\u00a3>"
                                 "<Down>se\u00f1or \u00e9t\u00e9<mark typed><Esc>y");
  EXPECT_EQ(run.status, 0);
  const ScreenDump* typed = run.dump("typed");
  ASSERT_NE(typed, nullptr);
  EXPECT_NE(typed->screenText().find("Caf\u00e9 M\u00fcller, Stra\u00dfe \u00a3"),
            std::string::npos)
      << typed->screenText();
  EXPECT_NE(typed->screenText().find("SE\u00d1OR \u00c9T\u00c9"), std::string::npos)
      << typed->screenText();
  const std::string data = Slurp(demo.path() / "COMPANY.DAT");
  EXPECT_NE(data.find("Caf\x82 M\x81ller, Stra\xE1"
                      "e \x9C"),
            std::string::npos);
  EXPECT_NE(data.find("SE\xA5OR \x90T\x90"), std::string::npos);
}

// A headless run that ends while a form is open (its script ran out) leaves
// no journal file beside the data file, as a terminal session does not.
TEST(EverydayUse, HeadlessRunLeavesNoJournalBehind) {
  DemoDir demo;
  for (const char* keys : {"", "<Down>Acme", "<Down>Acme<F2>"}) {
    const Outcome run = RunProgram(demo.path(), "VWK-DB", {"CONTACTS", "COMPANY"}, keys);
    EXPECT_EQ(run.status, 0) << keys;
    EXPECT_FALSE(fs::exists(demo.path() / "COMPANY.DA$")) << keys;
  }
}

}  // namespace
}  // namespace vwk::test
