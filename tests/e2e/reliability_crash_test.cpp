// Crash safety of the forms database: the real program runs headless over a
// long key script of saves, changes of indexed keys and deletions and is
// killed with SIGKILL at random moments, run after run on the same files.
// After every kill the next opening (which rolls back a change the kill left
// unfinished) must find each record of the data file whole and well-formed,
// no partial record at the end, and every record through its index (stale
// indexes rebuilt).
//
// VWK_CRASH_RUNS sets the number of kills (default 20; scripts/reliability
// runs more).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "services/files.h"
#include "tests/e2e/one_form.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

// Record names are "N" + five digits, or "Q" + five digits for the values
// a change gives (20000 and up), so every change alters the indexed key; the
// number field holds the same number, so a record mixed from two writes
// shows.
std::string Name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%05d", i >= 20000 ? 'Q' : 'N', i);
  return buf;
}

// The number typed over a whole six-column number field.
std::string Number(int n) {
  std::string t = std::to_string(n);
  t.resize(6, ' ');
  return t;
}

// Keys that type record n into the shown record, from its first field.
std::string Entry(int n) {
  return "<C-Home>" + Name(n) + "<Tab>" + Number(n);
}

// Saves new records, changes the name and number of earlier ones (F3 and a
// save), deletes some (F3 F7 Y) and leaves the form at the end.
// Numbers wrap so that every one fits the INTEGER field however many runs.
std::string KeyScript(int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) {
    s += Entry(i % 20000) + "<F2>\n";
    if (i % 4 == 3) s += "<F3><F3>" + Entry(20000 + i % 10000) + "<F2><F6>\n";
    if (i % 7 == 6) s += "<F3><F7>Y<F6>\n";
  }
  return s + "<Esc>";
}

// A record as the key script saves it: name and number from one value.
std::string Record(char status, int n) {
  std::string rec = std::string(1, status) + Name(n) + std::string(14, ' ');
  rec += static_cast<char>(n & 0xFF);
  rec += static_cast<char>((n >> 8) & 0xFF);
  return rec;
}

bool WellFormed(const std::string& rec) {
  if (rec.size() != kLength || (rec[1] != 'N' && rec[1] != 'Q')) return false;
  if (rec[0] != ' ' && rec[0] != kDeletedMark) return false;
  const int n = std::atoi(rec.substr(2, 5).c_str());
  return rec == Record(rec[0], n);
}

// Every record of the data file must be whole and well-formed: the status
// byte, the name pattern, the number matching the name, blanks after the
// name; no partial record at the end. Called after the next opening, which
// rolls back whatever a kill left half written.
void ExpectWellFormed(const std::string& data, const std::string& what) {
  EXPECT_EQ(data.size() % kLength, 0u) << what << ": a partial record at the end";
  const std::size_t whole = data.size() - data.size() % kLength;
  for (std::size_t at = 0; at < whole; at += kLength) {
    const std::string rec = data.substr(at, kLength);
    if (!WellFormed(rec)) {
      ADD_FAILURE() << what << ", record " << at / kLength + 1 << " is damaged: " << rec;
    }
  }
}

// The next opening: the index of the name field holds every record's key.
void ExpectIndexFindsEveryRecord(const fs::path& dir, const std::string& what) {
  FakeDevice device;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  db.DataPath = dir.string() + "/";
  ASSERT_TRUE(LoadFormDefinition(db, db.DataPath + "FORM.FRM", 1));
  OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
  db.RecordCount = CountRecords(db, 1);
  OpenLinkedForms(db);
  LoadIndexes(db);
  ASSERT_EQ(db.IndexField[1], 1) << what;
  const std::string data = Slurp(dir / "FORM.DAT");
  for (int r = 1; r <= db.RecordCount; ++r) {
    const std::string rec = data.substr(static_cast<std::size_t>(r - 1) * kLength, kLength);
    ASSERT_EQ(db.IndexKeys[1][static_cast<std::size_t>(r)],
              static_cast<std::int16_t>(BuildKey(ftcode::kText, rec.substr(1, 20))))
        << what << ": record " << r << " is not found through the index";
  }
  CloseAll(pc);
}

// Starts the program headless in dir; returns its process id.
pid_t Start(const std::string& program, const fs::path& dir, const fs::path& keys) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("VWK_KEYS", keys.c_str(), 1);
    unsetenv("VWK_SCREEN");
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    execl(program.c_str(), program.c_str(), "DEMO", "FORM", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(CrashSafety, KilledAtRandomMomentsLeavesWholeRecordsAndAWorkingIndex) {
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  ASSERT_TRUE(fs::exists(program)) << program << " is built with the tests";
  const ScratchDir scratch("vwkcrash");
  const fs::path& dir = scratch.dir;
  PutOneFormApp(dir);
  const int runs = Setting("VWK_CRASH_RUNS", 20);
  constexpr int kPerRun = 60;

  // A whole run without a kill gives the time span to kill in.
  scratch.Put("keys.txt", KeyScript(0, kPerRun));
  const double begin = Now();
  int status = 0;
  const pid_t first = Start(program, dir, dir / "keys.txt");
  ASSERT_GT(first, 0);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const double span = std::max(0.02, Now() - begin);
  // The journal file the form kept while open went when the program ended.
  EXPECT_FALSE(fs::exists(dir / "FORM.DA$"));
  ExpectIndexFindsEveryRecord(dir, "clean run");
  ExpectWellFormed(Slurp(dir / "FORM.DAT"), "clean run");

  std::mt19937 random(Seed("crash runs"));
  std::uniform_real_distribution<double> when(0.0, span);
  int killed = 0;
  int journals = 0;
  for (int run = 1; run <= runs; ++run) {
    const std::string what = "run " + std::to_string(run);
    scratch.Put("keys.txt", KeyScript(run * kPerRun, kPerRun));
    const pid_t pid = Start(program, dir, dir / "keys.txt");
    ASSERT_GT(pid, 0);
    const double delay = when(random);
    timespec ts{static_cast<time_t>(delay),
                static_cast<long>((delay - static_cast<int>(delay)) * 1e9)};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    // A change was in progress (between saves the kept journal is ended:
    // empty, or its mark at the start zeroed).
    if (fs::exists(dir / "FORM.DA$") && Slurp(dir / "FORM.DA$").rfind("VWKJRNL1", 0) == 0) {
      ++journals;
    }
    ExpectIndexFindsEveryRecord(dir, what);
    EXPECT_FALSE(fs::exists(dir / "FORM.DA$")) << what;
    ExpectWellFormed(Slurp(dir / "FORM.DAT"), what);
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("kills", killed);
  RecordProperty("journals_found", journals);  // rolled back, or kept when whole
  RecordProperty("records", static_cast<int>(Slurp(dir / "FORM.DAT").size() / kLength));
  // Most runs end by the kill, not by the end of their keys.
  EXPECT_GE(killed, runs / 4);
}

// The run ends without leaving the form (the terminal closed, the key script
// ran out) right after records were changed but none added: the record count
// still matches the index file, and the next opening must not trust keys
// that no longer belong to the records.
TEST(CrashSafety, EndOfInputAfterChangesLeavesAnIndexThatFindsEveryRecord) {
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  ASSERT_TRUE(fs::exists(program)) << program << " is built with the tests";
  const ScratchDir scratch("vwkcrash");
  const fs::path& dir = scratch.dir;
  PutOneFormApp(dir);
  auto run = [&](const std::string& keys) {
    std::ofstream(dir / "keys.txt", std::ios::binary) << keys;
    int status = 0;
    const pid_t pid = Start(program, dir, dir / "keys.txt");
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  };
  run(KeyScript(0, 6));  // six records, indexes saved on leaving
  ExpectIndexFindsEveryRecord(dir, "after the first run");
  // Two names changed, then the input ends.
  run("<F3>" + Entry(20700) + "<F2><F3><F3>" + Entry(20701) + "<F2>");
  const std::string data = Slurp(dir / "FORM.DAT");
  EXPECT_EQ(data.size(), 6 * kLength);
  EXPECT_NE(data.find(Name(20700)), std::string::npos);
  EXPECT_NE(data.find(Name(20701)), std::string::npos);
  ExpectWellFormed(data, "after the changes");
  // The index was saved on the way out: it holds the changed keys as it
  // stands, without a rebuild at the next opening.
  {
    const std::string index = Slurp(dir / "NAMEIDX.NDX");
    ASSERT_EQ(index.size(), 7u + 2 * 7);
    for (int r = 1; r <= 6; ++r) {
      const std::string rec = data.substr(static_cast<std::size_t>(r - 1) * kLength, kLength);
      const int key = BuildKey(ftcode::kText, rec.substr(1, 20));
      EXPECT_EQ(static_cast<std::uint8_t>(index[7 + 2 * r]), key & 0xFF) << r;
      EXPECT_EQ(static_cast<std::uint8_t>(index[8 + 2 * r]), (key >> 8) & 0xFF) << r;
    }
  }
  ExpectIndexFindsEveryRecord(dir, "after the changes");
}

}  // namespace
}  // namespace vwk::test
