// Fault injection into the write paths of both programs: the host file
// layer fails the n-th write (or rename) with a full disk, an I/O error or
// a refused permission, and afterwards every record that was saved before
// must be intact, nothing may be half-written, a retried write lands once,
// and the next opening of the form finds every record through its index.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "VWK-DB/control/program.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "escrow/account_files.h"
#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "services/devices.h"
#include "services/files.h"
#include "tests/e2e/escrow_run.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/run_words.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

// Makes the current directory a scratch directory for one test.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Arms the fault plan when the trigger key is read (or at once when the
// trigger is empty), answers "Abort or Retry?" when the question shows, and
// keeps row 25 as it was at each key read once armed.
class FaultDevice : public FakeDevice {
 public:
  HostFiles* files = nullptr;
  const Pc* pc = nullptr;
  std::string trigger;
  FileOp op = FileOp::kWrite;
  long nth = 1;
  int error = 0;
  char answer = 0;
  bool armed = false;
  std::vector<std::string> rows25;

  std::optional<InputEvent> poll() override {
    if (Asking()) {
      answered_ = true;
      rows25.push_back(Row25());
      return InputEvent{InputEvent::Kind::kKey, std::string(1, answer), false, 0, 0, 0};
    }
    auto e = FakeDevice::poll();
    if (e && armed && pc != nullptr) rows25.push_back(Row25());
    if (e && !armed && error != 0 && e->kind == InputEvent::Kind::kKey && e->key == trigger) Arm();
    return e;
  }
  void wait(const CellGrid& screen, std::optional<double> deadline) override {
    if (Asking()) return;
    FakeDevice::wait(screen, deadline);
  }
  void Arm() {
    armed = true;
    files->faults().failNth(op, nth, error);
  }
  bool fired() const { return armed && files->faults().faults.empty(); }

 private:
  std::string Row25() const {
    std::string row;
    for (int c = 0; c < 80; ++c) row += static_cast<char>(pc->screen.charAt(0, 24, c));
    return row;
  }
  bool Asking() const {
    return armed && answer != 0 && !answered_ && pc != nullptr &&
           Row25().find("DISK FULL") != std::string::npos;
  }
  bool answered_ = false;
};

// ---- the forms database ----

const std::vector<Field> kFields = {
    {ftcode::kText, 3, 10, 29, 20, 0, 0, 1, "NAMEIDX"},
    {ftcode::kInteger, 5, 10, 15, 2},
};
constexpr std::size_t kLength = 23;

std::string FormRecord(const std::string& name, std::int16_t number) {
  std::string r = " " + name;
  r.resize(21, ' ');
  r += static_cast<char>(number & 0xFF);
  r += static_cast<char>((number >> 8) & 0xFF);
  return r;
}

int NameKey(const std::string& record) {
  return BuildKey(ftcode::kText, std::string_view(record).substr(1, 20));
}

// One write path: the keys before the faulted step, the key that starts it
// ("" = the form's opening), and the keys that finish the session when the
// step succeeds or is retried.
struct WritePath {
  const char* name;
  std::vector<std::string> before;
  std::string trigger;
  std::vector<std::string> after;
  bool removeIndex = false;
};

std::vector<WritePath> WritePaths() {
  const std::string f2 = ExtendedKey(scan::kF2), f3 = ExtendedKey(scan::kF3),
                    f7 = ExtendedKey(scan::kF7), copy = ExtendedKey(scan::kShiftF2);
  return {
      {"save new record", {"D", "e", "l", "t", "a"}, f2, {"\x1b"}},
      {"save existing record", {f3, "Z", "e", "d"}, f2, {"\x1b"}},
      {"save copy", {f3}, copy, {"\x1b"}},
      {"delete", {f3, f7}, "Y", {"\x1b"}},
      {"index save", {"D", "e", "l", "t", "a", f2}, "\x1b", {}},
      {"index build", {}, "", {"D", "e", "l", "t", "a", f2, "\x1b"}, true},
  };
}

class FormsFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string banner(80, ' ');
    std::string legend = kLegend;
    legend.resize(80, ' ');
    dir.Put("VWK-DB.Psl", ImageFile(Library({{"BANNERAP", Cells(banner, 0x1E)},
                                             {"FUNKEY", Cells(legend, 0x70)},
                                             {"HELP-APP", Cells("PROGRAM HELP", 0x1E)}},
                                            {5 * 160, 24 * 160, 10 * 160})));
    dir.Put("DEMO.VSL", ImageFile(Library({{"FORM", FormImage(kFields)}}, {0})));
    auto words = Definition(kFields);
    words.resize(20 * (kFields.size() + 1));
    dir.Put("FORM.FRM", ImageFile(words));
    original = FormRecord("Alpha", 1) + FormRecord("Beta", 2) + FormRecord("Gamma", 3);
  }

  void Reset(bool withIndex) {
    dir.Put("FORM.DAT", original);
    std::vector<std::int16_t> keys = {0};
    for (std::size_t at = 0; at < original.size(); at += kLength)
      keys.push_back(static_cast<std::int16_t>(NameKey(original.substr(at, kLength))));
    if (withIndex)
      dir.Put("NAMEIDX.NDX", ImageFile(keys));
    else
      fs::remove(dir / "NAMEIDX.NDX");
  }

  struct Outcome {
    std::string data;
    std::vector<std::string> rows25;  // row 25 at each key read after the fault was armed
    bool ended = false;               // the program reached its end (not the input's end)
    bool fired = false;               // the fault came (the path has that many writes)
    bool Showed(const std::string& text) const {
      for (const auto& r : rows25)
        if (r.find(text) != std::string::npos) return true;
      return false;
    }
  };

  // Runs "VWK-DB DEMO FORM" over the keys with the fault armed at the trigger.
  Outcome Run(const WritePath& path, const std::vector<std::string>& keys, int error, long nth,
              char answer = 0) {
    Reset(!path.removeIndex);
    InDirectory in(dir.dir);
    FaultDevice device;
    HostFiles files;
    device.files = &files;
    device.trigger = path.trigger;
    device.nth = nth;
    device.error = error;
    device.answer = answer;
    device.idleLimit = 20;
    for (const auto& k : keys) device.events.push_back({InputEvent::Kind::kKey, k, false, 0, 0, 0});
    if (path.trigger.empty() && error != 0) device.Arm();
    Pc pc(device, files);
    device.pc = &pc;
    Session s(pc);
    Outcome out;
    try {
      RunForms(s, "DEMO FORM");
      out.ended = true;
    } catch (const InputClosed&) {
    }
    CloseAll(pc);
    std::string row;
    for (int c = 0; c < 80; ++c) row += static_cast<char>(pc.screen.charAt(0, 24, c));
    out.rows25 = device.rows25;
    out.rows25.push_back(row);
    out.fired = device.fired();
    out.data = dir.Get("FORM.DAT");
    return out;
  }

  // Opens the form afresh (as the next run would) and checks that the index
  // holds the key of every record.
  void ExpectIndexFindsEveryRecord(const std::string& what) {
    FakeDevice device;
    HostFiles files;
    Pc pc(device, files);
    DbState db(pc);
    db.DataPath = dir.dir.string() + "/";
    ASSERT_TRUE(LoadFormDefinition(db, db.DataPath + "FORM.FRM", 1)) << what;
    OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
    db.RecordCount = CountRecords(db, 1);
    OpenLinkedForms(db);
    LoadIndexes(db);
    ASSERT_EQ(db.IndexField[1], 1) << what;
    const std::string data = dir.Get("FORM.DAT");
    for (int r = 1; r <= db.RecordCount; ++r) {
      const std::string rec = data.substr(static_cast<std::size_t>(r - 1) * kLength, kLength);
      EXPECT_EQ(db.IndexKeys[1][static_cast<std::size_t>(r)],
                static_cast<std::int16_t>(NameKey(rec)))
          << what << ": record " << r;
    }
    CloseAll(pc);
  }

  ScratchDir dir{"vwkfault"};
  std::string original;
};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(FormsFaults, EveryWritePathSurvivesFullDiskIoErrorAndRefusedPermission) {
  int faultsFired = 0;
  for (const WritePath& path : WritePaths()) {
    std::vector<std::string> all = path.before;
    if (!path.trigger.empty()) all.push_back(path.trigger);
    // The session without a fault: what the files hold after a clean run.
    const Outcome clean = Run(path, Join(all, path.after), 0, 1);
    ASSERT_TRUE(clean.ended) << path.name;
    ASSERT_NE(clean.data, original) << path.name << ": the session changes nothing";
    ASSERT_EQ(clean.data.size() % kLength, 0u) << path.name;

    struct Case {
      int error;
      char answer;  // R or A for the Abort-or-Retry question, 0 for none
    } cases[] = {{err::kDiskFull, 'R'},
                 {err::kDiskFull, 'A'},
                 {err::kDeviceIoError, 0},
                 {err::kPermissionDenied, 0}};
    for (const Case& c : cases) {
      for (long nth : {1L, 2L}) {
        const std::string what = std::string(path.name) + ", error " + std::to_string(c.error) +
                                 (c.answer ? std::string(" ") + c.answer : "") + ", write " +
                                 std::to_string(nth);
        // The whole session; after an error message its next key only
        // dismisses the message.
        const Outcome got = Run(path, Join(all, path.after), c.error, nth, c.answer);
        if (got.fired) ++faultsFired;

        // Whole records only, each the one saved before or the clean run's.
        ASSERT_EQ(got.data.size() % kLength, 0u) << what;
        EXPECT_LE(got.data.size(), clean.data.size()) << what;
        EXPECT_GE(got.data.size(), original.size()) << what;
        for (std::size_t at = 0; at < got.data.size(); at += kLength) {
          const std::string rec = got.data.substr(at, kLength);
          const bool asBefore = at < original.size() && rec == original.substr(at, kLength);
          const bool asClean = rec == clean.data.substr(at, kLength);
          EXPECT_TRUE(asBefore || asClean) << what << ": record " << at / kLength + 1;
        }
        if (!got.fired || c.answer == 'R') {
          // No such write on this path, or the write retried: exactly what
          // the clean run wrote, once.
          EXPECT_EQ(got.data, clean.data) << what;
          EXPECT_TRUE(got.ended) << what;
        } else if (c.answer == 'A') {
          EXPECT_TRUE(got.Showed("DISK FULL or TOO MANY FILES!")) << what;
        } else {
          // The system error with its number; an index file (an image file)
          // reports any failed write as a full disk.
          EXPECT_TRUE(got.Showed("Error Occurred, # " + std::to_string(c.error) + ".") ||
                      got.Showed("DISK FULL"))
              << what << ": " << got.rows25.back();
        }
        ExpectIndexFindsEveryRecord(what);
      }
    }
  }
  RecordProperty("faultsFired", faultsFired);
  EXPECT_GT(faultsFired, 30);
}

// ---- escrow ----

constexpr char kSetup[] = "14,1,3,1,5\r\n\"DATA\",\"\\\"\r\n";

struct EscrowRun {
  std::string esc, chk, bal;
  bool temporaryLeft = false;
  bool fired = false;
};

std::string Checkbook(const std::string& tail) {
  return escrow_run::Checkbook() + tail;
}

// `tail`: bytes after the checkbook's last record (a transfer refuses a
// checkbook that ends in part of a record).
EscrowRun RunTransfer(const ScratchDir& dir, FileOp op, long nth, int error,
                      const std::string& tail) {
  dir.Put("SETUP.DAT", kSetup);
  dir.Put("DATA/HOME.CHK", Checkbook(tail));
  dir.Put("DATA/HOME.bal", "512.37,7,\"Home account\"\r\n");
  fs::remove(dir / "DATA/HOME.esc");
  fs::remove(dir / "DATA/HOME.ESC");
  InDirectory in(dir.dir);
  {
    // A first run makes the escrow file with its opening record.
    FakeDevice device;
    HostFiles files;
    Pc pc(device, files);
    escrow::EscrowState st;
    device.ext(scan::kEnd);
    device.type("\r");
    escrow::RunEscrow(pc, st, "home");
  }
  FaultDevice device;
  HostFiles files;
  device.files = &files;
  device.trigger = "Y";
  device.op = op;
  device.nth = nth;
  device.error = error;
  device.type("\r100\rY");
  device.ext(scan::kEnd);
  device.type("\r");
  Pc pc(device, files);
  escrow::EscrowState st;
  try {
    escrow::RunEscrow(pc, st, "home");
  } catch (const DosError&) {
  } catch (const InputClosed&) {
  } catch (const escrow::ProgramEnd&) {
  }
  CloseAll(pc);
  EscrowRun r;
  r.fired = device.fired();
  for (const auto& e : fs::directory_iterator(dir / "DATA")) {
    const std::string name = e.path().filename().string();
    if (name == "HOME.esc" || name == "HOME.ESC")
      r.esc = Slurp(e.path());
    else if (name == "HOME.CHK")
      r.chk = Slurp(e.path());
    else if (name == "HOME.bal")
      r.bal = Slurp(e.path());
    else
      r.temporaryLeft = true;
  }
  return r;
}

TEST(EscrowFaults, AFaultAtEachWriteOfATransferLeavesAllThreeFilesBeforeOrAfterIt) {
  ScratchDir dir{"vwkfault"};
  const std::string oldBalance = "512.37,7,\"Home account\"\r\n";
  int fired = 0, cases = 0;

  // Every host operation of a transfer after the answer Y: the opens and
  // locks of the three files, the journal's write and sync, the appends,
  // the balance file's rewrite and cut, the syncs, the journal's removal.
  struct Case {
    FileOp op;
    int upTo;
  } kinds[] = {{FileOp::kOpen, 5}, {FileOp::kLock, 3},   {FileOp::kWrite, 6},
               {FileOp::kSync, 5}, {FileOp::kRemove, 1}, {FileOp::kClose, 1}};
  const EscrowRun clean = RunTransfer(dir, FileOp::kWrite, 1, 0, "");
  ASSERT_EQ(clean.esc.size(), 160u);
  ASSERT_EQ(clean.chk.size(), 240u);
  ASSERT_EQ(clean.chk.substr(0, 160), Checkbook(""));
  ASSERT_EQ(clean.bal, "412.37,7,\"Home account\"\r\n");
  for (const Case& k : kinds) {
    for (int nth = 1; nth <= k.upTo; ++nth) {
      for (int error : {err::kDiskFull, err::kDeviceIoError, err::kPermissionDenied}) {
        const std::string what = "op " + std::to_string(static_cast<int>(k.op)) + " #" +
                                 std::to_string(nth) + ", error " + std::to_string(error);
        const EscrowRun got = RunTransfer(dir, k.op, nth, error, "");
        ++cases;
        if (got.fired) ++fired;
        EXPECT_FALSE(got.temporaryLeft) << what;
        // The transfer happened in all three files or in none: the journals
        // never disagree and the balance file is the old line or the new one.
        const bool done = got.bal == clean.bal;
        if (done) {
          EXPECT_EQ(got.esc, clean.esc) << what;
          EXPECT_EQ(got.chk, clean.chk) << what;
        } else {
          EXPECT_EQ(got.bal, oldBalance) << what;
          EXPECT_EQ(got.esc, clean.esc.substr(0, 80)) << what;
          EXPECT_EQ(got.chk, Checkbook("")) << what;
        }
      }
    }
  }
  RecordProperty("cases", cases);
  RecordProperty("faultsFired", fired);
  EXPECT_GE(fired, 50);
}

}  // namespace
}  // namespace vwk::test
