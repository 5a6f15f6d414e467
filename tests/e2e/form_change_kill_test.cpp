// A change of the demo's COMPANY form over its records (a field widened, the
// fields put in another order, so that CONTACT's and CALLS's links into it
// are renumbered), run by `vwkforms build` and killed by strace at each of
// its opens, locks, writes, syncs, renames, removals and closes in turn.
// After each kill: export reads the old records or refuses; the program,
// headless, shows CONTACT's records and their linked values as before;
// repair and check pass; and the form is whole: every one of its files old,
// or every one new.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/headless_device.h"
#include "tests/e2e/killed_at_call.h"
#include "tests/e2e/program_in_dir.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

std::string Bin(const std::string& name) {
  return std::string(VWK_BINARY_DIR) + "/bin/" + name;
}

std::string Samples() {
  return std::string(VWK_SOURCE_DIR) + "/samples";
}

bool Ok(int ws) {
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

// The demo's source with Industry widened and City put first, and COMPANY's
// help screen saying so (the application's screen library changes with it).
std::string ChangedSource() {
  std::string s = Slurp(Samples() + "/contacts/CONTACTS.src");
  const auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the demo's source: " + from);
    s.replace(at, from.size(), to);
  };
  replace("  Industry   8  17-36  UPPER", "  Industry   8  17-40  UPPER");
  replace("typed in capitals.        Customer", "typed in capitals, 24.    Customer");
  replace("  City      11  17-36  TEXT     \n", "");
  replace("  No         5  17-21  INTEGER",
          "  order=asis\n  City      11  17-36  TEXT\n  No         5  17-21  INTEGER");
  return s;
}

// The demo built with its records into `dir`.
void MakeDemo(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  ASSERT_TRUE(Ok(RunIn(dir,
                       {Bin("vwkforms"), "build", Samples() + "/screens/VWK-DB.src",
                        Samples() + "/contacts/CONTACTS.src", "-o", "."},
                       "setup")));
  for (const char* form : {"COMPANY", "CONTACT", "CALLS"}) {
    ASSERT_TRUE(Ok(RunIn(dir,
                         {Bin("vwkforms"), "import", std::string(form) + ".FRM",
                          Samples() + "/contacts/" + form + ".csv"},
                         "setup")));
  }
  std::ofstream(dir / "NEW.src", std::ios::binary) << ChangedSource();
}

// The files a change of COMPANY touches, as they stand.
std::vector<std::string> FormFiles(const fs::path& dir) {
  std::vector<std::string> files;
  for (const char* f :
       {"COMPANY.DAT", "COMPANY.FRM", "CONTACT.FRM", "CALLS.FRM", "CONTACT.DAT", "CONTACTS.VSL"})
    files.push_back(fs::exists(dir / f) ? Slurp(dir / f) : "(missing)");
  return files;
}

// Three of CONTACT's records in the program (their screens, text only) and
// one of COMPANY's.
const char* const kBrowse = "<F3><mark c1><F3><mark c2><F3><mark c3>\n<Esc><Esc>\n";

std::vector<std::vector<std::string>> Shown(const fs::path& dir, const std::string& form) {
  const int ws = RunIn(dir, {Bin("VWK-DB"), "CONTACTS", form}, "program", kBrowse);
  EXPECT_TRUE(WIFEXITED(ws)) << Slurp(dir / "program.err");
  std::vector<std::vector<std::string>> screens;
  for (const ScreenDump& d : ReadScreenDumps((dir / "program.screen").string()))
    if (d.name != "end") screens.push_back(d.text);
  return screens;
}

// export's CSV by record and column (the column order follows the fields).
using Rows = std::map<std::string, std::map<std::string, std::string>>;
Rows Exported(const fs::path& dir, const std::string& form, int* status = nullptr) {
  const int ws = RunIn(dir, {Bin("vwkforms"), "export", form + ".FRM"}, "export");
  if (status != nullptr) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  Rows rows;
  std::vector<std::string> header;
  std::istringstream in(Slurp(dir / "export.out"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    if (header.empty()) {
      header = cells;
      continue;
    }
    for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i)
      rows[cells[0]][header[i]] = cells[i];
  }
  return rows;
}

class FormChangeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(Bin("VWK-DB")) && fs::exists(Bin("vwkforms")));
    MakeDemo(d.dir);
    oldFiles = FormFiles(d.dir);
    for (const char* form : {"COMPANY", "CONTACT", "CALLS"}) {
      shown[form] = Shown(d.dir, form);
      exported[form] = Exported(d.dir, form);
    }
    MakeDemo(d.dir);
  }
  ScratchDir d{"vwk-formchange"};
  std::vector<std::string> oldFiles;
  std::map<std::string, std::vector<std::vector<std::string>>> shown;
  std::map<std::string, Rows> exported;
};

// Unbroken, the change shows every form's records, and the values they link
// to, as they were; only COMPANY's files changed, and its old ones stay.
TEST_F(FormChangeRun, TheProgramShowsTheSameRecordsAndLinkedValuesAfterTheChange) {
  ASSERT_TRUE(Ok(RunIn(d.dir, {Bin("vwkforms"), "build", "NEW.src", "-o", "."}, "build")))
      << Slurp(d.dir / "build.err");
  EXPECT_NE(Slurp(d.dir / "build.out").find("CONTACT field 6 now names COMPANY field 1 (was 7)"),
            std::string::npos)
      << Slurp(d.dir / "build.out");
  const auto now = FormFiles(d.dir);
  EXPECT_NE(now[0], oldFiles[0]);
  EXPECT_EQ(now[4], oldFiles[4]);  // CONTACT's records stay byte for byte
  EXPECT_NE(now[5], oldFiles[5]);  // the new help screen
  EXPECT_EQ(Slurp(d.dir / "COMPANY.DBK"), oldFiles[0]);
  EXPECT_EQ(Slurp(d.dir / "COMPANY.FBK"), oldFiles[1]);
  for (const char* form : {"COMPANY", "CONTACT", "CALLS"}) {
    SCOPED_TRACE(form);
    const auto screens = Shown(d.dir, form);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens, shown[form]);
    EXPECT_EQ(Exported(d.dir, form), exported[form]);
  }
}

// Under the sanitizers every program runs several times slower, and a kill
// at each of some 300 calls (each followed by seven program runs) takes too
// long there: that build kills at every rename, the swap itself, and at a
// spread of the other calls (the first few of each kind, then ever wider
// steps), which still meets every kind. The normal build kills at every call.
#ifdef VWK_SANITIZE
constexpr bool kSampleKills = true;
#else
constexpr bool kSampleKills = false;
#endif

int NextSample(int n) {
  return n < 4 ? n + 1 : n + n / 2;
}

TEST_F(FormChangeRun, AKillAtAnyStepLeavesTheOldFormOrTheNewOneWhole) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  ASSERT_TRUE(Ok(RunIn(d.dir, {Bin("vwkforms"), "build", "NEW.src", "-o", "."}, "build")));
  const auto newFiles = FormFiles(d.dir);
  int kills = 0, rolledBack = 0, refusedReads = 0;
  std::map<std::string, int> killsOf;  // by kind of call
  for (const std::string calls : {"openat", "fcntl", "pwrite64,write", "fdatasync,fsync",
                                  "rename,renameat,renameat2", "unlink,unlinkat", "close"}) {
    const bool everyCall = !kSampleKills || calls.starts_with("rename");
    bool ended = false;  // a build past the last call of the kind ran to its end
    for (int n = 1; n < 400; n = everyCall ? n + 1 : NextSample(n)) {
      SCOPED_TRACE(calls + " #" + std::to_string(n));
      MakeDemo(d.dir);
      const int ws = RunIn(
          d.dir, KilledAtCall(calls, n, {Bin("vwkforms"), "build", "NEW.src", "-o", "."}), "build");
      const bool finished = Ok(ws);
      if (!finished) {
        ++kills;
        ++killsOf[calls];
      }
      // A reader first: the old records, or a refusal while a plan is there.
      int status = 0;
      const Rows csv = Exported(d.dir, "CONTACT", &status);
      if (status == 0) {
        EXPECT_EQ(csv, exported["CONTACT"]);
      } else {
        ++refusedReads;
        EXPECT_NE(Slurp(d.dir / "export.err").find("cut short"), std::string::npos)
            << Slurp(d.dir / "export.err");
      }
      // The program opens the form (and puts back what the kill left).
      EXPECT_EQ(Shown(d.dir, "CONTACT"), shown["CONTACT"]);
      EXPECT_TRUE(Ok(RunIn(d.dir, {Bin("vwkforms"), "repair", "CONTACTS"}, "repair")))
          << Slurp(d.dir / "repair.out") << Slurp(d.dir / "repair.err");
      EXPECT_TRUE(Ok(RunIn(d.dir, {Bin("vwkforms"), "check", "CONTACTS"}, "check")))
          << Slurp(d.dir / "check.out");
      const auto files = FormFiles(d.dir);
      EXPECT_TRUE(files == oldFiles || files == newFiles);
      if (files == oldFiles && !finished) ++rolledBack;
      EXPECT_EQ(Exported(d.dir, "COMPANY"), exported["COMPANY"]);
      EXPECT_EQ(Exported(d.dir, "CALLS"), exported["CALLS"]);
      if (finished) {
        ended = true;
        break;  // this call came no more often than n - 1 times
      }
    }
    EXPECT_GT(killsOf[calls], 0) << "no kill at " << calls;
    EXPECT_TRUE(ended) << "no build ran past its last " << calls;
  }
  // Every kind of call was met and killed at least once; some kills came
  // after the commit point (new form), most before (old form).
  EXPECT_GE(kills, 7);
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(kills, rolledBack);
  for (const auto& [calls, n] : killsOf) std::printf("kills at %s: %d\n", calls.c_str(), n);
  RecordProperty("kills", kills);
  RecordProperty("rolled_back", rolledBack);
  RecordProperty("refused_reads", refusedReads);
  std::printf("form change kills: %d, old form back: %d, new form whole: %d, reads refused: %d\n",
              kills, rolledBack, kills - rolledBack, refusedReads);
}

}  // namespace
}  // namespace vwk::test
