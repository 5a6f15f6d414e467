// Readers after a pack killed at each of its renames (strace injects SIGKILL
// at that system call), and beside a pack at work: the exports, the SQL dump
// and the report program either give the records as they were before the
// pack or as a whole pack leaves them, or fail naming `vwkforms repair` (or
// the pack at work). Never zero records, never links into the wrong record,
// with exit status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

std::string Bin(const std::string& name) {
  return std::string(VWK_BINARY_DIR) + "/bin/" + name;
}

struct Ran {
  int status = -1;  // exit status; -1 when ended by a signal or not at all
  std::string out, err;
};

Ran RunIn(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path out = dir / "run.out", err = dir / "run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const char* v : {"VWK_PRINTER", "VWK_SYNC", "VWK_ROWS"}) unsetenv(v);
    setenv("VWK_CLOCK", "1990-07-04 10:30:00", 1);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::optional<int> ws = WaitWithin(pid, 60);
  if (!ws) ADD_FAILURE() << args[0] << " did not end within a minute";
  Ran r;
  if (ws && WIFEXITED(*ws)) r.status = WEXITSTATUS(*ws);
  r.out = Slurp(out.string());
  r.err = Slurp(err.string());
  fs::remove(out);
  fs::remove(err);
  return r;
}

// The readers, each as a user runs it in the application's folder.
const std::vector<std::pair<std::string, std::vector<std::string>>>& Readers() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> readers = {
      {"export COMPANY", {Bin("vwkforms"), "export", "COMPANY.FRM"}},
      {"export CONTACT (links)", {Bin("vwkforms"), "export", "CONTACT.FRM"}},
      {"export json CONTACT", {Bin("vwkforms"), "export", "CONTACT.FRM", "--format", "json"}},
      {"sql dump", {Bin("vwkforms"), "export", "CONTACTS.VSL", "--format", "sql"}},
      {"sql count", {Bin("vwkforms"), "sql", "CONTACTS.VSL", "SELECT count(*) FROM company"}},
      {"sql join",
       {Bin("vwkforms"), "sql", "CONTACTS.VSL",
        "SELECT contact.last_name, company.company FROM contact JOIN company ON "
        "company.rowid = contact.company_no ORDER BY 1"}},
      {"Vrpt COMPANY", {Bin("Vrpt"), "CONTACTS", "COMPANY", "BYSTATE", "--output", "-"}},
      {"Vrpt CONTACT",
       {Bin("Vrpt"), "CONTACTS", "CONTACT", "--output", "-", "--columns",
        "Last_name,Company,City"}},
  };
  return readers;
}

class ReadersAfterPack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Bin("vwkforms")) && fs::exists(Bin("Vrpt")));
    ASSERT_TRUE(fs::exists(fs::path(VWK_BINARY_DIR) / "demo" / "COMPANY.DAT"));
  }
  // The demo: COMPANY holds deleted records, so a pack of it renumbers
  // CONTACT's links: two forms, four renames.
  void Fresh() {
    for (const auto& e : fs::directory_iterator(dir_.dir)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(fs::path(VWK_BINARY_DIR) / "demo"))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir_.dir / e.path().filename());
  }
  // What each reader writes: before the pack, and after a whole one.
  std::vector<std::string> Outputs() {
    std::vector<std::string> out;
    for (const auto& [what, args] : Readers()) {
      const Ran r = RunIn(dir_.dir, args);
      EXPECT_EQ(r.status, 0) << what << ": " << r.err;
      out.push_back(r.out);
    }
    return out;
  }
  ScratchDir dir_{"vwk-readpack"};
};

TEST_F(ReadersAfterPack, AReaderNeverTakesAHalfDonePackForTheForm) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  Fresh();
  const std::vector<std::string> before = Outputs();
  ASSERT_EQ(RunIn(dir_.dir, {Bin("vwkforms"), "pack", "CONTACTS", "COMPANY"}).status, 0);
  const std::vector<std::string> after = Outputs();
  ASSERT_NE(before, after) << "the pack changed nothing";
  int kills = 0, refused = 0;
  for (int n = 1; n < 10; ++n) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    Fresh();
    const std::string calls = "rename,renameat,renameat2";
    const Ran pack =
        RunIn(dir_.dir, {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls,
                         "-e", "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(n),
                         Bin("vwkforms"), "pack", "CONTACTS", "COMPANY"});
    if (pack.status == 0) break;  // the pack renames no more than n - 1 times
    ++kills;
    for (std::size_t i = 0; i < Readers().size(); ++i) {
      const auto& [what, args] = Readers()[i];
      const Ran r = RunIn(dir_.dir, args);
      if (r.status == 0) {
        EXPECT_TRUE(r.out == before[i] || r.out == after[i]) << what << " answered:\n" << r.out;
      } else {
        ++refused;
        EXPECT_EQ(r.status, 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find("vwkforms repair"), std::string::npos) << what << ": " << r.err;
      }
    }
    // And repair puts the application right for them all.
    ASSERT_EQ(RunIn(dir_.dir, {Bin("vwkforms"), "repair", "CONTACTS"}).status, 0);
    for (std::size_t i = 0; i < Readers().size(); ++i) {
      const Ran r = RunIn(dir_.dir, Readers()[i].second);
      EXPECT_EQ(r.status, 0) << Readers()[i].first << ": " << r.err;
      EXPECT_TRUE(r.out == before[i] || r.out == after[i]) << Readers()[i].first;
    }
  }
  EXPECT_GE(kills, 4);  // two forms, two renames each; then the index files' own
  EXPECT_GT(refused, 0);
  RecordProperty("refused", refused);
}

}  // namespace
}  // namespace vwk::test
