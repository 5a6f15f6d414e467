// Crash safety of the forms database: the real program runs headless over a
// long key script of saves, changes and deletions and is killed with SIGKILL
// at random moments, run after run on the same files. After every kill each
// record of the data file must be whole and well-formed, and the next opening
// must find every record through its index (stale indexes rebuilt).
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
#include "tests/engine/engine_rig.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

const std::vector<Field> kFields = {
    {ftcode::kText, 3, 10, 29, 20, 0, 0, 1, "NAMEIDX"},
    {ftcode::kInteger, 5, 10, 15, 2},
};
constexpr std::size_t kLength = 23;

// Record names are "N" + five digits; the number field holds the same
// number, so a record mixed from two writes shows.
std::string Name(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%05d", i);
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
  if (rec.size() != kLength || rec[1] != 'N') return false;
  if (rec[0] != ' ' && rec[0] != kDeletedMark) return false;
  const int n = std::atoi(rec.substr(2, 5).c_str());
  return rec == Record(rec[0], n);
}

// The kernel copies a write page by page and a SIGKILL between two pages ends
// it short. A record rewritten in place across a page boundary can then hold
// the new bytes before the boundary and the old ones after it: the script's
// change of record x (to 20000 + x % 10000) cut at the boundary.
bool TornAtPageBoundary(const std::string& rec, std::size_t at) {
  constexpr std::size_t kPage = 4096;
  const std::size_t cut = kPage - at % kPage;
  if (cut >= kLength) return false;
  std::vector<int> olds;
  if (cut <= 21) olds.push_back(static_cast<std::uint16_t>(LoadInt16(rec.substr(21, 2))));
  const int y = std::atoi(rec.substr(2, 5).c_str());
  olds.push_back(y - 20000);
  olds.push_back(y - 10000);
  for (const int x : olds) {
    if (x < 0 || x >= 20000) continue;
    const std::string newer = Record(' ', 20000 + x % 10000);
    for (const char status : {' ', kDeletedMark}) {
      const std::string older = Record(status, x);
      if (rec == newer.substr(0, cut) + older.substr(cut)) return true;
    }
  }
  return false;
}

// Whole records of the data file must be well-formed: the status byte, the
// name pattern, the number matching the name, blanks after the name. Records
// torn by the kernel at a page boundary (above) are collected in `torn`
// instead. The same splitting can leave a partial tail after an append: it is
// not counted as a record and the next append overwrites it. Such a tail must
// be the start of a new record, and the next run's appends must realign the
// file (checked by every later call, since records past a misplaced append
// would not parse).
void ExpectWellFormed(const std::string& data, const std::string& what,
                      std::set<std::size_t>& torn) {
  const std::size_t whole = data.size() - data.size() % kLength;
  const std::string tail = data.substr(whole);
  if (!tail.empty()) {
    EXPECT_EQ(tail[0], ' ') << what << ": partial tail " << tail;
  }
  if (tail.size() >= 2) {
    EXPECT_EQ(tail[1], 'N') << what << ": partial tail " << tail;
  }
  for (std::size_t at = 0; at < whole; at += kLength) {
    const std::string rec = data.substr(at, kLength);
    if (WellFormed(rec)) continue;
    if (TornAtPageBoundary(rec, at)) {
      torn.insert(at / kLength + 1);
      continue;
    }
    ADD_FAILURE() << what << ", record " << at / kLength + 1 << " is damaged: " << rec;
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

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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

// A directory with the program library, the application DEMO with the
// form FORM, and an empty data file.
fs::path MakeFormDirectory() {
  std::string t = (fs::temp_directory_path() / "vwkcrashXXXXXX").string();
  if (mkdtemp(t.data()) == nullptr) return {};
  const fs::path dir = t;
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  std::string banner(80, ' ');
  std::string legend = kLegend;
  legend.resize(80, ' ');
  put("VWK-DB.Psl", ImageFile(Library({{"BANNERAP", Cells(banner, 0x1E)},
                                       {"FUNKEY", Cells(legend, 0x70)},
                                       {"HELP-APP", Cells("PROGRAM HELP", 0x1E)}},
                                      {5 * 160, 24 * 160, 10 * 160})));
  put("DEMO.VSL", ImageFile(Library({{"FORM", FormImage(kFields)}}, {0})));
  auto words = Definition(kFields);
  words.resize(20 * (kFields.size() + 1));
  put("FORM.FRM", ImageFile(words));
  put("FORM.DAT", "");
  return dir;
}

// Only the mix a cut write leaves at a page boundary passes as torn.
TEST(CrashSafety, TornRecordsAreToldFromDamagedOnes) {
  const std::string older = Record(' ', 1234), newer = Record(' ', 21234);
  const std::string cut10 = newer.substr(0, 10) + older.substr(10);
  EXPECT_FALSE(WellFormed(cut10));
  EXPECT_TRUE(TornAtPageBoundary(cut10, 4096 - 10));
  EXPECT_FALSE(TornAtPageBoundary(cut10, 4096 - 2));  // a cut there leaves the old record
  EXPECT_FALSE(TornAtPageBoundary(cut10, 8192));      // not across a boundary
  const std::string cut22 = newer.substr(0, 22) + older.substr(22);
  EXPECT_TRUE(TornAtPageBoundary(cut22, 4096 - 22));
  std::string garbage = cut10;
  garbage[15] = 'x';
  EXPECT_FALSE(TornAtPageBoundary(garbage, 4096 - 10));
  EXPECT_FALSE(TornAtPageBoundary(Record(' ', 1234).replace(3, 1, "9"), 4096 - 10));
}

TEST(CrashSafety, KilledAtRandomMomentsLeavesWholeRecordsAndAWorkingIndex) {
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  ASSERT_TRUE(fs::exists(program)) << program << " is built with the tests";
  const fs::path dir = MakeFormDirectory();
  ASSERT_FALSE(dir.empty());
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  const char* env = std::getenv("VWK_CRASH_RUNS");
  const int runs = env ? std::max(1, std::atoi(env)) : 20;
  constexpr int kPerRun = 60;

  // A whole run without a kill gives the time span to kill in.
  put("keys.txt", KeyScript(0, kPerRun));
  const double begin = Now();
  int status = 0;
  const pid_t first = Start(program, dir, dir / "keys.txt");
  ASSERT_GT(first, 0);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const double span = std::max(0.02, Now() - begin);
  std::set<std::size_t> torn;
  ExpectWellFormed(Slurp(dir / "FORM.DAT"), "clean run", torn);
  EXPECT_TRUE(torn.empty());
  ExpectIndexFindsEveryRecord(dir, "clean run");

  std::mt19937 random(static_cast<unsigned>(getpid()));
  std::uniform_real_distribution<double> when(0.0, span);
  int killed = 0;
  int tails = 0;
  for (int run = 1; run <= runs; ++run) {
    const std::string what = "run " + std::to_string(run);
    put("keys.txt", KeyScript(run * kPerRun, kPerRun));
    const pid_t pid = Start(program, dir, dir / "keys.txt");
    ASSERT_GT(pid, 0);
    const double delay = when(random);
    timespec ts{static_cast<time_t>(delay),
                static_cast<long>((delay - static_cast<int>(delay)) * 1e9)};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
    const std::string data = Slurp(dir / "FORM.DAT");
    if (data.size() % kLength != 0) ++tails;
    ExpectWellFormed(data, what, torn);
    ExpectIndexFindsEveryRecord(dir, what);
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("kills", killed);
  RecordProperty("partial_tails", tails);
  RecordProperty("torn_at_page_boundary", static_cast<int>(torn.size()));
  RecordProperty("records", static_cast<int>(Slurp(dir / "FORM.DAT").size() / kLength));
  // Most runs end by the kill, not by the end of their keys.
  EXPECT_GE(killed, runs / 4);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The run ends without leaving the form (the terminal closed, the key script
// ran out) right after records were changed but none added: the record count
// still matches the index file, and the next opening must not trust keys
// that no longer belong to the records.
TEST(CrashSafety, EndOfInputAfterChangesLeavesAnIndexThatFindsEveryRecord) {
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/VWK-DB";
  ASSERT_TRUE(fs::exists(program)) << program << " is built with the tests";
  const fs::path dir = MakeFormDirectory();
  ASSERT_FALSE(dir.empty());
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
  run("<F3>" + Entry(700) + "<F2><F3><F3>" + Entry(701) + "<F2>");
  const std::string data = Slurp(dir / "FORM.DAT");
  EXPECT_EQ(data.size(), 6 * kLength);
  EXPECT_NE(data.find(Name(700)), std::string::npos);
  EXPECT_NE(data.find(Name(701)), std::string::npos);
  std::set<std::size_t> torn;
  ExpectWellFormed(data, "after the changes", torn);
  EXPECT_TRUE(torn.empty());
  ExpectIndexFindsEveryRecord(dir, "after the changes");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace vwk::test
