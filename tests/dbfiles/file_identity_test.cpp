// A journal belongs to its file, not to its folder, and a save checks after
// its wait that the file is still the one it opened, as long as it left it:
// a hard link of the data file in another folder, a copy of the folder, a
// backup moved over the file or a program that cuts it never takes or loses
// a save without a word.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/form_lock.h"
#include "platform/error.h"
#include "services/journal.h"
#include "tests/dbfiles/dbfiles_support.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

// PEOPLE: 1 TEXT(6), 2 INTEGER; record length 10.
std::vector<std::int16_t> People() {
  return FormWords({{.type = ftcode::kText, .width = 6}, {.type = ftcode::kInteger, .width = 2}},
                   /*extra=*/1);
}

std::string Record(const std::string& name, std::int16_t n) {
  std::string r(1, ' ');
  r += name;
  r.resize(7, ' ');
  return r + StoreInt16(n) + std::string(1, '\0');
}

// One program with the PEOPLE form of a folder open.
struct Program {
  TestPc t;
  DbState db{t.pc};
  explicit Program(const fs::path& dir) {
    db.DataPath = dir.string() + "/";
    const auto words = People();
    std::copy(words.begin(), words.end(), db.FieldTable.column(1).begin());
    t.device.keys({"x", "x"});  // for a notice on row 25
  }
  std::string Name() const { return db.DataPath + "PEOPLE.DAT"; }
  void Open() { OpenDataFile(db, Name(), 1); }
  void Save(int n, const std::string& name) {
    db.FieldBuf(0, 1) = " ";
    db.FieldBuf(1, 1) = name;
    db.FieldBuf(2, 1) = StoreInt16(static_cast<std::int16_t>(n));
    WriteDataRecord(db, 1, n);
  }
  std::string Row25() const {
    std::string row;
    for (int col = 0; col < 80; ++col) row += static_cast<char>(t.pc.screen.charAt(0, 24, col));
    return row;
  }
};

class FileIdentityTest : public ::testing::Test {
 protected:
  fs::path Dir(const std::string& name) {
    fs::create_directories(scratch_ / name);
    return scratch_ / name;
  }
  static void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Get(const fs::path& p) { return Slurp(p.string()); }
  // Folder A's program saves record 4 and the power goes at the record's
  // write: A/PEOPLE.DA$ holds the change, synced.
  void CrashMidSave(const fs::path& a, std::uint64_t seed) {
    Program p(a);
    p.Open();
    p.t.files.armPowerCut(3, seed);  // journal write, its sync, the record
    try {
      p.Save(4, "DAN");
      FAIL() << "no power cut";
    } catch (const PowerCut&) {
    }
    ASSERT_GT(fs::file_size(a / "PEOPLE.DA$"), 8u);
  }
  const std::string three_ = Record("ANN", 1) + Record("BEN", 2) + Record("CAT", 3);
  ScratchDir scratch_{"identity"};
};

// Folder A is killed in a save; folder H holds a hard link to A's data file
// and saves three records through it; A's next opening must not undo them.
TEST_F(FileIdentityTest, AJournalInOneFolderNeverUndoesSavesMadeThroughAHardLink) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const fs::path a = Dir("a" + std::to_string(seed)), h = Dir("h" + std::to_string(seed));
    Put(a / "PEOPLE.DAT", three_);
    fs::create_hard_link(a / "PEOPLE.DAT", h / "PEOPLE.DAT");
    CrashMidSave(a, seed);
    std::string saved;
    {
      Program other(h);
      other.Open();
      const int count = CountRecords(other.db, 1);
      for (int k = 1; k <= 3; ++k) other.Save(count + k, "H" + std::to_string(k));
      CloseAll(other.t.pc);
      saved = Get(h / "PEOPLE.DAT");
      ASSERT_GE(saved.size(), 60u);
    }
    Program again(a);
    again.Open();
    EXPECT_EQ(Get(a / "PEOPLE.DAT"), saved) << "seed " << seed;
    EXPECT_EQ(Get(a / "PEOPLE.DAT").substr(0, 30), three_) << "seed " << seed;
    EXPECT_TRUE(fs::exists(a / "PEOPLE.DA$.bad")) << "seed " << seed;
    EXPECT_NE(again.Row25().find("PEOPLE.DA$ set aside"), std::string::npos) << again.Row25();
    EXPECT_NE(again.Row25().find("written since"), std::string::npos) << again.Row25();
    CloseAll(again.t.pc);
  }
}

// A journal left by a crash, found beside a file it was not written for.
TEST_F(FileIdentityTest, AJournalIsAppliedToItsOwnFileOnly) {
  struct Case {
    const char* what;
    bool appliedToItsFile;
  };
  const Case cases[] = {
      {"its own file", true},
      {"a copy of the folder, journal and all", false},
      {"a backup moved over the data file", false},
      {"an earlier version's journal (no identity), its own file", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path a = Dir("case" + std::to_string(n++));
    Put(a / "PEOPLE.DAT", three_);
    CrashMidSave(a, 2);
    fs::path where = a;
    const std::string what = c.what;
    if (what.starts_with("a copy")) {
      where = Dir("copy" + std::to_string(n));
      for (const char* f : {"PEOPLE.DAT", "PEOPLE.DA$"}) fs::copy_file(a / f, where / f);
    } else if (what.starts_with("a backup")) {
      Put(a / "backup.DAT", three_);
      fs::rename(a / "backup.DAT", a / "PEOPLE.DAT");
      // The crash's record, so that a roll back would have something to do.
      std::ofstream(a / "PEOPLE.DAT", std::ios::binary | std::ios::app) << Record("DAN", 4);
    } else if (what.starts_with("an earlier")) {
      // The same change written down as the earlier version did: without
      // identity entries.
      const std::string image = Get(a / "PEOPLE.DA$");
      const JournalReading r = ReadJournalImage(
          image, {{"PEOPLE.DAT", static_cast<std::int64_t>(fs::file_size(a / "PEOPLE.DAT"))}});
      ASSERT_EQ(r.state, JournalReading::State::kValid);
      ASSERT_TRUE(r.identified);
      const std::string old = WriteJournalImage(r.entries);
      ASSERT_EQ(ReadJournalImage(old, {{"PEOPLE.DAT", 30}}).identified, false);
      Put(a / "PEOPLE.DA$", old);
    }
    const std::string before = Get(where / "PEOPLE.DAT");
    Program p(where);
    p.Open();
    if (c.appliedToItsFile) {
      const std::string after = Get(where / "PEOPLE.DAT");
      EXPECT_TRUE(after == three_ || after == three_ + Record("DAN", 4)) << what;
      EXPECT_FALSE(fs::exists(where / "PEOPLE.DA$.bad")) << what;
    } else {
      EXPECT_EQ(Get(where / "PEOPLE.DAT"), before) << what;
      EXPECT_TRUE(fs::exists(where / "PEOPLE.DA$.bad")) << what;
      EXPECT_NE(p.Row25().find("written for another file"), std::string::npos)
          << what << ": " << p.Row25();
    }
    CloseAll(p.t.pc);
  }
}

// Another program changes the data file while a save waits for a reader:
// the save must fail with 75 naming the file, and write nothing anywhere.
// The change is made at the save's third lock request (pending byte, a
// refused try at the exclusive level, the next try), through the fault plan.
TEST_F(FileIdentityTest, AFileReplacedOrCutDuringTheSavesWaitTakesNoSave) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::string left;  // what the name holds afterwards
    const char* message;
  };
  const std::string backup = Record("OLD", 9) + Record("OLD", 8);
  const Case cases[] = {
      {"a backup moved over it",
       [&](const fs::path& d) {
         Put(d / "backup.DAT", backup);
         fs::rename(d / "backup.DAT", d / "PEOPLE.DAT");
       },
       backup, "deleted or replaced while open"},
      {"opened O_TRUNC by another program", [&](const fs::path& d) { Put(d / "PEOPLE.DAT", ""); },
       "", "changed by another program (0 bytes where this program left 30)"},
      {"cut by a record", [&](const fs::path& d) { fs::resize_file(d / "PEOPLE.DAT", 20); },
       three_.substr(0, 20), "changed by another program (20 bytes where this program left 30)"},
      {"written past its end",
       [&](const fs::path& d) {
         std::ofstream(d / "PEOPLE.DAT", std::ios::binary | std::ios::app) << Record("EVE", 5);
       },
       three_ + Record("EVE", 5),
       "changed by another program (40 bytes where this program left 30)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path d = Dir("wait" + std::to_string(n++));
    Put(d / "PEOPLE.DAT", three_);
    Program p(d);
    p.Open();
    // A reader holds the shared level, so the save waits.
    HostFiles readerFiles;
    const int rh = readerFiles.open(p.Name(), OpenHow::kRead);
    std::optional<ReadLevel> reading(std::in_place, readerFiles, rh);
    bool changed = false;
    p.t.files.faults().atNth(FileOp::kLock, 3, [&] {
      c.change(d);
      reading.reset();
      changed = true;
    });
    try {
      p.Save(2, "BETTY");
      ADD_FAILURE() << c.what << ": the save was shown as done";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), err::kPathFileAccessError) << c.what;
      EXPECT_EQ(e.detail(), p.Name() + ": " + c.message) << c.what;
    }
    EXPECT_TRUE(changed) << c.what << ": the save never waited";
    EXPECT_EQ(Get(d / "PEOPLE.DAT"), c.left) << c.what;
    readerFiles.close(rh);
    CloseAll(p.t.pc);
  }
}

// The same change made just after the journal is written (at its sync),
// before the record's write: the save fails with 75, the record goes
// nowhere, and the journal is not rolled back into the other program's file:
// it stays, and the next opening sets it aside and says so.
TEST_F(FileIdentityTest, AFileChangedAfterTheJournalIsWrittenIsNeitherWrittenNorRolledBack) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::string left;
    const char* message;
  };
  const std::string backup = Record("OLD", 9) + Record("OLD", 8);
  const Case cases[] = {
      {"a backup moved over it",
       [&](const fs::path& d) {
         Put(d / "backup.DAT", backup);
         fs::rename(d / "backup.DAT", d / "PEOPLE.DAT");
       },
       backup, "deleted or replaced while open"},
      {"opened O_TRUNC", [&](const fs::path& d) { Put(d / "PEOPLE.DAT", ""); }, "",
       "changed by another program (0 bytes where this program left 30)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path d = Dir("late" + std::to_string(n++));
    Put(d / "PEOPLE.DAT", three_);
    {
      Program p(d);
      p.Open();
      bool changed = false;
      p.t.files.faults().atNth(FileOp::kSync, 1, [&] {
        c.change(d);
        changed = true;
      });
      try {
        p.Save(2, "BETTY");
        ADD_FAILURE() << c.what << ": the save was shown as done";
      } catch (const DosError& e) {
        EXPECT_EQ(e.number(), err::kPathFileAccessError) << c.what;
        EXPECT_EQ(e.detail(), p.Name() + ": " + c.message) << c.what;
      }
      EXPECT_TRUE(changed) << c.what;
      EXPECT_EQ(Get(d / "PEOPLE.DAT"), c.left) << c.what << ": written or rolled back into";
      CloseAll(p.t.pc);
    }
    EXPECT_EQ(Get(d / "PEOPLE.DAT"), c.left) << c.what << ": the closing wrote it";
    Program next(d);
    next.Open();
    EXPECT_EQ(Get(d / "PEOPLE.DAT"), c.left) << c.what << ": the next opening wrote it";
    EXPECT_TRUE(fs::exists(d / "PEOPLE.DA$.bad")) << c.what;
    EXPECT_NE(next.Row25().find("set aside"), std::string::npos) << c.what << ": " << next.Row25();
    CloseAll(next.t.pc);
  }
}

}  // namespace
}  // namespace vwk::test
