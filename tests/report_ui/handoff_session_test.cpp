// The hand-off from the forms program to the report program, whole: the
// real VWK-DB run headless from a key script opens a form, leaves it and
// chooses Report; after it ends it starts the report program found beside
// its own executable, else through the absolute PATH entries, with the
// application and the form. The report programs here are scripts that write
// down how they were started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/one_form.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

struct Started {
  int status = -1;
  std::string err;
};

class HandOffSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // A blank in the directory: the application's path stays one argument.
    root = fs::canonical(scratch.dir);
    work = root / "my forms";
    fs::create_directories(work);
    PutOneFormApp(work);
    fs::create_directories(root / "own");
    fs::create_directories(root / "path");
    fs::copy_file(std::string(VWK_BINARY_DIR) + "/bin/VWK-DB", root / "own" / "VWK-DB");
  }
  // A stand-in report program that writes its tag, whether it was handed the
  // key script, and its arguments, one a line.
  void Program(const fs::path& where, const std::string& tag) const {
    std::ofstream(where)
        << "#!/bin/sh\n{ echo " << tag
        << "; echo \"keys=${VWK_KEYS-unset}\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
        << (root / "started.txt").string() << "'\n";
    ASSERT_EQ(::chmod(where.c_str(), 0755), 0);
  }
  // Runs the copied VWK-DB on DEMO in the application's directory with PATH.
  Started Run(const std::string& path,
              const std::string& script = "<Enter><Esc><Right><Enter>") const {
    const fs::path keys = root / "keys.txt";
    std::ofstream(keys) << script;
    const std::string program = (root / "own" / "VWK-DB").string();
    const fs::path errFile = root / "err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(work.c_str()) != 0) _exit(126);
      for (const char* v : {"VWK_PRINTER", "VWK_ROWS", "VWK_CLOCK", "VWK_SCREEN"}) unsetenv(v);
      setenv("VWK_KEYS", keys.c_str(), 1);
      setenv("VWK_NOMOUSE", "1", 1);
      setenv("VWK_SCREEN", (root / "screen.txt").c_str(), 1);
      setenv("PATH", path.c_str(), 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      execl(program.c_str(), program.c_str(), "DEMO", static_cast<char*>(nullptr));
      _exit(125);
    }
    Started s;
    const auto ws = WaitWithin(pid, 30);
    if (ws && WIFEXITED(*ws)) s.status = WEXITSTATUS(*ws);
    s.err = Slurp(errFile);
    return s;
  }

  ScratchDir scratch{"report handoff"};
  fs::path root, work;
};

TEST_F(HandOffSession, BesideTheProgramFirstThenAbsolutePath) {
  const std::string app = (work / "DEMO.VSL").string();
  const std::string pathDir = (root / "path").string();
  const struct {
    const char* what;
    bool beside, inPath, inWorkDir;
    std::string path;
    int status;
    std::string started;  // what the report program wrote; "" = none ran
  } cases[] = {
      {"beside wins over PATH", true, true, true, ".:" + pathDir, 0,
       "own\nkeys=unset\n" + app + "\nFORM\n"},
      {"PATH when none beside", false, true, true, ".:" + pathDir, 0,
       "path\nkeys=unset\n" + app + "\nFORM\n"},
      {"never the current directory", false, false, true, ".::relative", 127, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& p :
         {root / "own" / "Vrpt", root / "path" / "Vrpt", work / "Vrpt", root / "started.txt"})
      fs::remove(p);
    if (c.beside) Program(root / "own" / "Vrpt", "own");
    if (c.inPath) Program(root / "path" / "Vrpt", "path");
    if (c.inWorkDir) Program(work / "Vrpt", "cwd");
    const Started s = Run(c.path);
    EXPECT_EQ(s.status, c.status) << s.err;
    EXPECT_EQ(Slurp(root / "started.txt"), c.started);
    if (c.status == 127) {
      EXPECT_EQ(s.err, "Vrpt: not found beside this program or in PATH\n");
    }
  }
}

// After Change Directory the forms program reads the form's files from the
// new folder, the application still the one it loaded: it hands both over,
// and the report program, started with what it was handed, reads the same
// records (3 in the folder changed to, none beside the application).
TEST_F(HandOffSession, TheReportReadsTheFolderTheFormsProgramReads) {
  const fs::path moved = work / "moved";
  fs::create_directories(moved);
  fs::copy_file(work / "FORM.FRM", moved / "FORM.FRM");
  std::string records;
  for (const char* name : {"Ann", "Bob", "Cy"}) {
    std::string r = std::string(" ") + name;
    r.resize(21, ' ');
    r += std::string("\x07\x00", 2);
    records += r;
  }
  std::ofstream(moved / "FORM.DAT", std::ios::binary) << records;
  Program(root / "own" / "Vrpt", "own");
  const struct {
    const char* what;
    std::string keys;
    std::vector<std::string> extra;  // handed over after the application and the form
    int records;                     // the handed-over report lists
  } cases[] = {
      {"no Change Directory", "<Enter><Esc><Right><Enter>", {}, 0},
      {"after Change Directory",
       "<Esc><Down><Enter>moved<Enter><Up><Enter><Enter><Esc><Right><Enter>",
       {"--data", moved.string()},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root / "started.txt");
    fs::remove(root / "screen.txt");
    const Started s = Run(".:" + (root / "path").string(), c.keys);
    EXPECT_EQ(s.status, 0) << s.err;
    std::vector<std::string> handed;
    std::istringstream in(Slurp(root / "started.txt"));
    for (std::string line; std::getline(in, line);) handed.push_back(line);
    std::vector<std::string> expected = {"own", "keys=unset", (work / "DEMO.VSL").string(), "FORM"};
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(handed, expected) << Slurp(root / "screen.txt");
    // The report program run with what it was handed.
    std::string command = "'" + std::string(VWK_BINARY_DIR) + "/bin/Vrpt'";
    for (std::size_t i = 2; i < handed.size(); ++i) command += " '" + handed[i] + "'";
    command += " --output - 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      EXPECT_EQ(pclose(p), 0) << out;
    }
    const std::string want = "Grand total, " + std::to_string(c.records) + " record";
    EXPECT_NE(out.find(want), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace vwk::test
