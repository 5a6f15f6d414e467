// A form's data and index files under a second program, a power cut, a
// file the user may not write, and index files that cannot be trusted.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/error.h"
#include "services/files.h"
#include "services/journal.h"
#include "tests/dbfiles/dbfiles_support.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

std::optional<DosError> ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DosError& e) {
    return e;
  }
  return std::nullopt;
}

class DataSafetyTest : public DbFilesTest {
 protected:
  // PEOPLE: 1 TEXT(6) indexed NAMEIX, 2 INTEGER; record length 10.
  std::vector<std::int16_t> People() const {
    return FormWords({{.type = ftcode::kText, .width = 6, .indexed = 1, .index = "NAMEIX"},
                      {.type = ftcode::kInteger, .width = 2}},
                     /*extra=*/1);
  }
  static std::string Record(char status, const std::string& name, std::int16_t n) {
    std::string r(1, status);
    r += name;
    r.resize(7, ' ');
    return r + StoreInt16(n) + std::string(1, '\0');
  }
  // Puts the PEOPLE form into a slot of another program's field table.
  void PutPeople(DbState& d, int slot) const {
    const std::vector<std::int16_t> words = People();
    std::copy(words.begin(), words.end(), d.FieldTable.column(slot).begin());
  }
  std::string Name() const { return db.DataPath + "PEOPLE.DAT"; }
  void Save(DbState& d, int n, char status, const std::string& name, std::int16_t v) {
    d.FieldBuf(0, 1) = std::string(1, status);
    d.FieldBuf(1, 1) = name;
    d.FieldBuf(2, 1) = StoreInt16(v);
    WriteDataRecord(d, 1, n);
  }
};

TEST_F(DataSafetyTest, ASecondProgramIsRefusedWithSharingViolationAndMayRetry) {
  SetSlot(1, People());
  OpenDataFile(db, Name(), 1);

  TestPc other;
  DbState db2{other.pc};
  db2.DataPath = db.DataPath;
  PutPeople(db2, 1);
  PutPeople(db2, 2);
  const auto refused = ErrorOf([&] { OpenDataFile(db2, Name(), 1); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->number(), err::kSharingViolation);
  EXPECT_NE(refused->detail().find("PEOPLE.DAT"), std::string::npos) << refused->detail();
  EXPECT_FALSE(IsOpen(other.pc, 1));  // nothing left half open
  // A linked form only reads its file: no lock is needed for it.
  OpenDataFile(db2, Name(), 2);

  // Retry once the first program has closed the form.
  int asked = 0;
  db2.AskRetry = [&](const DosError& e) {
    EXPECT_EQ(e.number(), err::kSharingViolation);
    ++asked;
    CloseFile(t.pc, 1);
    return true;
  };
  WithRetry(db2, [&] { OpenDataFile(db2, Name(), 1); });
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsOpen(other.pc, 1));
  Save(db2, 1, ' ', "BOB", 2);
  // Now the first program is the one kept out.
  EXPECT_EQ(ErrorOf([&] { OpenDataFile(db, Name(), 1); })->number(), err::kSharingViolation);
  CloseAll(other.pc);
}

TEST_F(DataSafetyTest, AFileTheUserMayNotWriteFailsWhenTheFormOpens) {
  SetSlot(1, People());
  SetSlot(2, People());
  Put("PEOPLE.DAT", Record(' ', "ANN", 1));
  for (const int slot : {1, 2}) {
    t.files.faults().failNth(FileOp::kOpen, 1, err::kPermissionDenied);
    const auto e = ErrorOf([&] { OpenDataFile(db, Name(), slot); });
    ASSERT_TRUE(e.has_value()) << slot;
    EXPECT_EQ(e->number(), err::kPermissionDenied);
    EXPECT_EQ(e->detail(), Name() + ": permission denied");
    EXPECT_FALSE(IsOpen(t.pc, slot));
  }
}

TEST_F(DataSafetyTest, AReadOnlyFileOnTheHostFailsWhenTheFormOpens) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  SetSlot(1, People());
  Put("PEOPLE.DAT", Record(' ', "ANN", 1));
  fs::permissions(HostPath("PEOPLE.DAT"), fs::perms::owner_read);
  const auto e = ErrorOf([&] { OpenDataFile(db, Name(), 1); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->number(), err::kPermissionDenied);
}

// While the form is open its journal file stays, ended between saves. An
// opening that saves nothing syncs nothing; the first save syncs the journal,
// its folder and the data file, every later one the journal and the data
// file only. The journal goes when the form is closed. An empty journal a
// crash left means nothing.
TEST_F(DataSafetyTest, TheFormKeepsItsJournalWhileOpenAndASaveSyncsTwice) {
  SetSlot(1, People());
  const std::string start = Record(' ', "ANN", 1) + Record(' ', "BEN", 2);
  Put("PEOPLE.DAT", start);
  t.files.faults().failNth(FileOp::kSync, 1, err::kDeviceIoError);
  OpenDataFile(db, Name(), 1);
  EXPECT_TRUE(Exists("PEOPLE.DA$"));
  CloseAll(t.pc);
  EXPECT_FALSE(Exists("PEOPLE.DA$"));
  EXPECT_EQ(t.files.faults().faults.size(), 1u) << "a sync without a save";
  t.files.faults().clear();

  Put("PEOPLE.DA$", "");
  OpenDataFile(db, Name(), 1);
  EXPECT_EQ(Get("PEOPLE.DAT"), start);
  ASSERT_TRUE(Exists("PEOPLE.DA$"));
  struct Case {
    int record;
    const char* name;
  };
  // What a recovery would find beside the files as they are now: nothing
  // to do (the data file copied stays as it is).
  auto nothingToRecover = [&] {
    fs::create_directories(dir_ / "copy");
    for (const char* name : {"PEOPLE.DAT", "PEOPLE.DA$"}) {
      fs::copy_file(HostPath(name), dir_ / "copy" / name, fs::copy_options::overwrite_existing);
    }
    TestPc other;
    const std::string data = Get("PEOPLE.DAT");
    return !RecoverJournal(other.pc, (dir_ / "copy" / "PEOPLE.DAT").string()) &&
           Get("copy/PEOPLE.DAT") == data;
  };
  std::uintmax_t size = 0;
  bool first = true;
  for (const Case& c : {Case{2, "BETTY"}, Case{3, "CAT"}, Case{3, "CATHY"}}) {
    // One sync of any kind (file or folder) more than the save needs fails it.
    t.files.faults().failNth(FileOp::kSync, first ? 4 : 3, err::kDeviceIoError);
    first = false;
    Save(db, c.record, ' ', c.name, 7);
    t.files.faults().clear();
    EXPECT_EQ(Get("PEOPLE.DAT").substr(static_cast<std::size_t>(c.record - 1) * 10, 10),
              Record(' ', c.name, 7))
        << c.name;
    EXPECT_TRUE(nothingToRecover()) << c.name;
    // Overwritten in place: the journal file keeps its size (an append's
    // journal is shorter than a change's).
    if (size == 0) size = fs::file_size(HostPath("PEOPLE.DA$"));
    EXPECT_EQ(fs::file_size(HostPath("PEOPLE.DA$")), size) << c.name;
  }
  CloseAll(t.pc);
  EXPECT_FALSE(Exists("PEOPLE.DA$"));

  // Where the journal file cannot be made at opening, the form still opens
  // and each save makes its own.
  t.files.faults().failNth(FileOp::kOpen, 2, err::kPathFileAccessError);
  OpenDataFile(db, Name(), 1);
  t.files.faults().clear();
  EXPECT_FALSE(Exists("PEOPLE.DA$"));
  Save(db, 1, ' ', "ANNA", 1);
  EXPECT_FALSE(Exists("PEOPLE.DA$"));
  CloseAll(t.pc);
  EXPECT_EQ(Get("PEOPLE.DAT"),
            Record(' ', "ANNA", 1) + Record(' ', "BETTY", 7) + Record(' ', "CATHY", 7));
}

// Saves, a change in place, a delete mark and another save, with the power
// cut at every change they make and under several fates of unsynced
// writes. After the next opening the file is exactly as after the last save
// that returned, or as after the one in progress: no record shown as saved
// is lost, none is torn.
TEST_F(DataSafetyTest, APowerCutDuringASaveLosesNothingShownAsSaved) {
  SetSlot(1, People());
  const std::string start = Record(' ', "ANN", 1) + Record(' ', "BEN", 2) + Record(' ', "CAT", 3);
  struct Op {
    int record;
    char status;
    const char* name;
    std::int16_t value;
  };
  const Op ops[] = {
      {4, ' ', "DAN", 4}, {2, ' ', "BETTY", 22}, {1, '!', "ANN", 1}, {5, ' ', "EVE", 5}};
  std::vector<std::string> states{start};
  for (const Op& op : ops) {
    std::string next = states.back();
    const std::string r = Record(op.status, op.name, op.value);
    const auto at = static_cast<std::size_t>(op.record - 1) * 10;
    if (next.size() < at + 10) next.resize(at + 10, '\0');
    next.replace(at, 10, r);
    states.push_back(next);
  }
  auto run = [&](HostFiles& files, DbState& d, long cut, std::uint64_t seed) {
    files.armPowerCut(cut, seed);
    int saved = 0;
    try {
      OpenDataFile(d, Name(), 1);
      for (const Op& op : ops) {
        Save(d, op.record, op.status, op.name, op.value);
        ++saved;
      }
    } catch (const PowerCut&) {
    }
    return saved;
  };
  long total = 0;
  {
    Put("PEOPLE.DAT", start);
    TestPc p;
    DbState d{p.pc};
    d.DataPath = db.DataPath;
    PutPeople(d, 1);
    EXPECT_EQ(run(p.files, d, 0, 0), 4);
    total = p.files.changesCounted();
    EXPECT_EQ(Get("PEOPLE.DAT"), states.back());
  }
  ASSERT_GE(total, 4);  // at least a change per save
  // VWK_POWERCUT_SEEDS sets the fates tried per cut (scripts/reliability
  // runs many more).
  const auto seeds = static_cast<std::uint64_t>(Setting("VWK_POWERCUT_SEEDS", 4));
  int keptInProgress = 0, undone = 0;
  for (long cut = 1; cut <= total; ++cut) {
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
      Put("PEOPLE.DAT", start);
      int saved = 0;
      {
        TestPc p;
        DbState d{p.pc};
        d.DataPath = db.DataPath;
        PutPeople(d, 1);
        saved = run(p.files, d, cut, seed);
      }
      // The next program opens the form.
      TestPc p;
      DbState d{p.pc};
      d.DataPath = db.DataPath;
      PutPeople(d, 1);
      OpenDataFile(d, Name(), 1);
      CloseAll(p.pc);
      EXPECT_FALSE(Exists("PEOPLE.DA$"));
      const std::string after = Get("PEOPLE.DAT");
      const auto k = static_cast<std::size_t>(saved);
      const bool asSaved = after == states[k];
      const bool withNext = k + 1 < states.size() && after == states[k + 1];
      EXPECT_TRUE(asSaved || withNext) << "cut " << cut << " seed " << seed << " saved " << saved;
      if (withNext) ++keptInProgress;
      if (asSaved && k < 4) ++undone;
    }
  }
  EXPECT_GT(keptInProgress, 0);
  EXPECT_GT(undone, 0);
  RecordProperty("cuts", static_cast<int>(total * static_cast<long>(seeds)));
}

// A journal beside a linked form's file: rolled back when no program has
// that form open, left to the program that has (its change may be in
// progress). Either way the linked form opens and its records are read.
TEST_F(DataSafetyTest, ALinkedFormsJournalIsRolledBackOnlyWhenNoProgramHasItOpen) {
  const std::string before = Record(' ', "ANN", 1) + Record(' ', "BEN", 2);
  const std::string changed = Record(' ', "ANN", 1) + Record(' ', "BOB", 9);
  for (const bool otherHasIt : {false, true}) {
    Put("PEOPLE.DAT", before);
    Put("PEOPLE.FRM", Image(Bytes16(People())));
    Put("MAIN.DAT", "");
    SetSlot(1,
            FormWords({{.type = ftcode::kLinkCopy, .width = 6, .link = "PEOPLE", .linkField = 1}}));
    TestPc other;
    DbState db2{other.pc};
    db2.DataPath = db.DataPath;
    PutPeople(db2, 1);
    if (otherHasIt) OpenDataFile(db2, Name(), 1);
    {
      // A change cut short: its journal is on the disk, record 2 rewritten.
      TestPc maker;
      try {
        Journal j(maker.pc, {Name()});
        j.saveBytes(Name(), 10, 10);
        j.saveLength(Name());
        j.write();
        const int h = maker.files.open(Name(), OpenHow::kReadWrite);
        maker.files.writeAt(h, 10, changed.data() + 10, 10);
        maker.files.sync(h);
        maker.files.close(h);
        maker.files.armPowerCut(1, 1);
        maker.files.syncDirectory(Name());
      } catch (const PowerCut&) {
      }
    }
    ASSERT_TRUE(Exists("PEOPLE.DA$"));
    OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
    OpenLinkedForms(db);
    ASSERT_TRUE(IsOpen(t.pc, 2)) << otherHasIt;
    EXPECT_EQ(Exists("PEOPLE.DA$"), otherHasIt);
    EXPECT_EQ(Get("PEOPLE.DAT"), otherHasIt ? changed : before);
    ReadDataRecord(db, 2, 2);
    EXPECT_EQ(db.FieldBuf(1, 2), otherHasIt ? "BOB   " : "BEN   ");
    CloseAll(t.pc);
    CloseAll(other.pc);
    std::filesystem::remove(HostPath("PEOPLE.DA$"));
  }
}

// Journals planted beside a form's data file, or a linked form's, each
// with a right checksum or one a crash could have left: opening the form
// writes nothing anywhere, sets the journal aside and, for a whole one,
// says so on row 25 (a key goes on).
TEST_F(DataSafetyTest, APlantedJournalBesideAFormOrALinkedFormWritesNothing) {
  using Kind = JournalEntry::Kind;
  const fs::path outside = dir_ / "outside";
  const std::string victim = (outside / "victim.txt").string();
  struct Case {
    const char* what;
    std::vector<JournalEntry> entries;
    bool torn;  // the checksum spoilt
  };
  const Case cases[] = {
      {"a host path",
       {{Kind::kOldBytes, victim, 0, 0, "owned"}, {Kind::kLength, victim, -1, 5, {}}},
       false},
      {"a drive path deleted", {{Kind::kLength, "C:" + victim, -1, -1, {}}}, false},
      {"a name beside it", {{Kind::kOldBytes, "OTHER.DAT", 0, 0, "owned"}}, false},
      {"its own file deleted", {{Kind::kLength, "PEOPLE.DAT", -1, -1, {}}}, false},
      {"its own file grown", {{Kind::kLength, "PEOPLE.DAT", -1, 1 << 24, {}}}, false},
      {"a forged checksum", {{Kind::kOldBytes, victim, 0, 0, "owned"}}, true},
  };
  const std::string people = Record(' ', "ANN", 1) + Record(' ', "BEN", 2);
  for (const bool linked : {false, true}) {
    for (const Case& c : cases) {
      fs::create_directories(outside);
      std::ofstream(victim, std::ios::binary) << "victim";
      Put("OTHER.DAT", "other");
      Put("PEOPLE.DAT", people);
      std::string journal = WriteJournalImage(c.entries);
      if (c.torn) journal.back() = static_cast<char>(journal.back() ^ 1);
      Put("PEOPLE.DA$", journal);
      t.device.keys({"x"});
      if (linked) {
        PutForm("PEOPLE", People());
        SetSlot(
            1,
            FormWords({{.type = ftcode::kLinkCopy, .width = 6, .link = "PEOPLE", .linkField = 1}}));
        Put("MAIN.DAT", "");
        OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
        OpenLinkedForms(db);
      } else {
        SetSlot(1, People());
        OpenDataFile(db, Name(), 1);
      }
      const std::string what = std::string(c.what) + (linked ? " (linked form)" : "");
      std::string row25;
      for (int col = 0; col < 80; ++col) row25 += static_cast<char>(t.pc.screen.charAt(0, 24, col));
      EXPECT_EQ(Get("PEOPLE.DAT"), people) << what;
      EXPECT_EQ(test::Slurp(victim), "victim") << what;
      EXPECT_EQ(Get("OTHER.DAT"), "other") << what;
      EXPECT_FALSE(Exists("PEOPLE.DA$") && Get("PEOPLE.DA$") == journal) << what;
      EXPECT_EQ(Get("PEOPLE.DA$.bad"), journal) << what;
      // Told once, for a whole journal; a half-written one is what a crash
      // leaves, and goes without a word.
      EXPECT_EQ(row25.find("PEOPLE.DA$ set aside as PEOPLE.DA$.bad") != std::string::npos, !c.torn)
          << what << ": " << row25;
      EXPECT_EQ(t.device.events.empty(), !c.torn) << what;
      t.device.events.clear();
      CloseAll(t.pc);
      t.pc.screen.clear();
      fs::remove(HostPath("PEOPLE.DA$.bad"));
    }
  }
}

// A symbolic link where the form's data file or its kept journal belongs
// is never written through: the form does not open on a link (a dangling
// one is not created through), and a link put in place of the kept journal
// while the form is open makes the save fail, with the link's target as it
// was.
TEST_F(DataSafetyTest, NothingIsWrittenThroughALink) {
  SetSlot(1, People());
  const fs::path target = dir_ / "elsewhere.dat";
  // A dangling link, then one to a file.
  for (const bool dangling : {true, false}) {
    fs::remove(target);
    if (!dangling) std::ofstream(target, std::ios::binary) << "target";
    fs::remove(HostPath("PEOPLE.DAT"));
    fs::create_symlink(target, HostPath("PEOPLE.DAT"));
    const auto e = ErrorOf([&] { OpenDataFile(db, Name(), 1); });
    ASSERT_TRUE(e.has_value()) << dangling;
    EXPECT_EQ(e->number(), err::kPathFileAccessError) << dangling;
    EXPECT_EQ(fs::exists(target), !dangling) << dangling;
    if (!dangling) {
      EXPECT_EQ(test::Slurp(target), "target");
    }
    EXPECT_FALSE(IsOpen(t.pc, 1));
  }
  fs::remove(HostPath("PEOPLE.DAT"));
  Put("PEOPLE.DAT", Record(' ', "ANN", 1));
  std::ofstream(target, std::ios::binary) << "target";
  OpenDataFile(db, Name(), 1);
  Save(db, 2, ' ', "BEN", 2);
  fs::remove(HostPath("PEOPLE.DA$"));
  fs::create_symlink(target, HostPath("PEOPLE.DA$"));
  const auto e = ErrorOf([&] { Save(db, 3, ' ', "CAT", 3); });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->number(), err::kPathFileAccessError);
  EXPECT_EQ(test::Slurp(target), "target");
  EXPECT_EQ(Get("PEOPLE.DAT"), Record(' ', "ANN", 1) + Record(' ', "BEN", 2));
  CloseAll(t.pc);
  EXPECT_EQ(test::Slurp(target), "target");
  EXPECT_TRUE(fs::is_symlink(HostPath("PEOPLE.DA$")));  // not ours to remove
}

// The data file deleted, or replaced by another, while the form is open:
// the next save fails with 75 naming the file instead of writing into the
// file no one will read again, and the file now under the name is left as
// it is.
TEST_F(DataSafetyTest, ADataFileDeletedOrReplacedWhileOpenFailsTheNextSave) {
  SetSlot(1, People());
  const std::string one = Record(' ', "ANN", 1);
  for (const bool replaced : {false, true}) {
    Put("PEOPLE.DAT", one);
    OpenDataFile(db, Name(), 1);
    Save(db, 2, ' ', "BEN", 2);
    fs::remove(HostPath("PEOPLE.DAT"));
    if (replaced) {
      Put("NEW.DAT", "someone else's");
      fs::rename(HostPath("NEW.DAT"), HostPath("PEOPLE.DAT"));
    }
    const auto e = ErrorOf([&] { Save(db, 3, ' ', "CAT", 3); });
    ASSERT_TRUE(e.has_value()) << replaced;
    EXPECT_EQ(e->number(), err::kPathFileAccessError) << replaced;
    EXPECT_EQ(e->detail(), Name() + ": deleted or replaced while open") << replaced;
    EXPECT_EQ(Exists("PEOPLE.DAT"), replaced);
    if (replaced) {
      EXPECT_EQ(Get("PEOPLE.DAT"), "someone else's");
    }
    CloseAll(t.pc);
    fs::remove(HostPath("PEOPLE.DAT"));
  }
}

class IndexTrustTest : public DataSafetyTest {
 protected:
  // Three records; the true keys of NAMEIX and a stale set of the same size.
  void Make() {
    SetSlot(1, People());
    Put("PEOPLE.DAT", Record(' ', "ANN", 1) + Record(' ', "BEN", 2) + Record(' ', "CAT", 3));
  }
  static std::string IndexImage(const std::vector<std::int16_t>& keys) {
    return Image(Bytes16(keys));
  }
  static constexpr std::int16_t Key(char a, char b) {
    return static_cast<std::int16_t>(b * 256 + a);
  }
  std::vector<std::int16_t> Truth() const {
    return {0, Key('A', 'N'), Key('B', 'E'), Key('C', 'A')};
  }
  std::vector<std::int16_t> Stale() const { return {0, 11, 22, 33}; }
  void Load() {
    OpenDataFile(db, Name(), 1);
    db.RecordCount = CountRecords(db, 1);
    OpenLinkedForms(db);
    LoadIndexes(db);
  }
  std::vector<std::int16_t> Loaded() const {
    const auto& a = db.IndexKeys[1];
    return {a.begin(), a.begin() + 4};
  }
};

// An index is trusted by its keys, never by its file's time: one whose
// keys fit the records is used even when the data file looks newer (a
// backup restored with its times, or any write that left the keys right);
// one with a key that does not fit, or of the wrong size, is rebuilt even
// when it looks newer than the data (a backup of the data restored with
// cp -p under an index saved since). Element 0, which no rule reads, shows
// whether the file was used as it stands.
TEST_F(IndexTrustTest, AnIndexIsTrustedByItsKeysNotByItsTime) {
  std::vector<std::int16_t> marked = Truth();
  marked[0] = 77;
  std::vector<std::int16_t> oneStale = marked;
  oneStale[2] = Key('B', 'X');
  struct Case {
    const char* what;
    std::string index;
    bool dataWrittenLater;
    bool trusted;
  };
  const Case cases[] = {
      {"its keys, written after the data", IndexImage(marked), false, true},
      {"its keys, written before the data", IndexImage(marked), true, true},
      {"one stale key, written after the data", IndexImage(oneStale), false, false},
      {"stale keys, written after the data", IndexImage(Stale()), false, false},
      {"one byte short", IndexImage(marked).substr(0, IndexImage(marked).size() - 1), false, false},
      {"one byte long", IndexImage(marked) + "x", false, false},
  };
  for (const Case& c : cases) {
    Make();
    Put("NAMEIX.NDX", c.index);
    const auto indexTime = fs::last_write_time(HostPath("NAMEIX.NDX"));
    fs::last_write_time(
        HostPath("PEOPLE.DAT"),
        indexTime + (c.dataWrittenLater ? std::chrono::seconds(2) : -std::chrono::seconds(2)));
    Load();
    EXPECT_EQ(Loaded(), c.trusted ? marked : Truth()) << c.what;
    EXPECT_EQ(Get("NAMEIX.NDX"), c.trusted ? c.index : IndexImage(Truth())) << c.what;
    CloseAll(t.pc);
  }
}

// A key stored when a record was saved is taken from the text as it stands
// (blanks first included), one built from the data file after the blanks:
// either fits its record.
TEST_F(IndexTrustTest, AKeyASaveStoresFitsItsRecord) {
  SetSlot(1, People());
  Put("PEOPLE.DAT", Record(' ', "  DAN", 1) + Record(' ', "EVE", 2));
  const std::vector<std::int16_t> saved{5, Key(' ', ' '), Key('E', 'V')};
  Put("NAMEIX.NDX", IndexImage(saved));
  Load();
  EXPECT_EQ(std::vector<std::int16_t>(db.IndexKeys[1].begin(), db.IndexKeys[1].begin() + 3), saved);
  EXPECT_EQ(Get("NAMEIX.NDX"), IndexImage(saved));
  CloseAll(t.pc);
}

// A record's key changed and the index saved on leaving, with the power cut
// at every change of both and under several fates: whatever the cut left
// (old index, new index, a temporary beside the old one), the next opening
// uses keys that are those of the data file, and leaves no temporary.
// Run also with proofs of passed checks kept and used (index_proof.h), the
// files counting as settled at once: a proof made before the save is never
// taken for what the cut left, and the opening after a cut before the first
// change is proven.
TEST_F(IndexTrustTest, APowerCutDuringAnIndexSaveNeverLeavesAWrongIndexTrusted) {
  for (const bool proofs : {false, true}) {
    SCOPED_TRACE(proofs ? "with proofs" : "without proofs");
    const auto start = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10);
    int provenOpenings = 0;
    const auto reset = [&] {
      Make();
      Put("NAMEIX.NDX", IndexImage(Truth()));
      fs::last_write_time(HostPath("PEOPLE.DAT"), start);
      fs::last_write_time(HostPath("NAMEIX.NDX"), start);
    };
    const auto open = [&](DbState& d) {
      d.Proofs.folder = proofs ? HostPath("proofs") : "";
      d.Proofs.clock = [] {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return (static_cast<std::int64_t>(t.tv_sec) + 10) * 1'000'000'000 + t.tv_nsec;
      };
      PutPeople(d, 1);
      OpenDataFile(d, Name(), 1);
      d.RecordCount = CountRecords(d, 1);
      OpenLinkedForms(d);
      LoadIndexes(d);
    };
    const auto run = [&](long cut, std::uint64_t seed) {
      TestPc p;
      DbState d{p.pc};
      d.DataPath = db.DataPath;
      open(d);
      p.files.armPowerCut(cut, seed);
      try {
        Save(d, 2, ' ', "BOB", 9);
        UpdateKey(d, 1, 2);
        SaveIndexes(d);
      } catch (const PowerCut&) {
      }
      return p.files.changesCounted();
    };
    // The keys the data file gives, by the build rule.
    const auto keysOfData = [&] {
      const std::string data = Get("PEOPLE.DAT");
      std::vector<std::int16_t> keys{0};
      for (std::size_t at = 0; at + 10 <= data.size(); at += 10) {
        keys.push_back(static_cast<std::int16_t>(BuildKey(ftcode::kText, data.substr(at + 1, 6))));
      }
      return keys;
    };
    const auto temporaries = [&] {
      int n = 0;
      for (const auto& e : fs::directory_iterator(dir_)) {
        n += e.path().filename().string().rfind("NAMEIX.NDX.$", 0) == 0;
      }
      return n;
    };
    reset();
    const long total = run(0, 0);
    ASSERT_GT(total, 4);
    const auto seeds = static_cast<std::uint64_t>(Setting("VWK_POWERCUT_SEEDS", 4));
    int staleLeft = 0, temporaryLeft = 0, newKept = 0;
    for (long cut = 1; cut <= total; ++cut) {
      for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        reset();
        run(cut, seed);
        const std::string left = Get("NAMEIX.NDX");
        temporaryLeft += temporaries() > 0;
        TestPc p;
        DbState d{p.pc};
        d.DataPath = db.DataPath;
        open(d);  // rolls back a journal the cut left, then loads the index
        provenOpenings += static_cast<int>(d.Proofs.proven);
        CloseAll(p.pc);
        const std::vector<std::int16_t> truth = keysOfData();
        ASSERT_EQ(truth.size(), 4u);
        staleLeft += left != IndexImage(truth);
        newKept += left == IndexImage(truth) && truth[2] != Key('B', 'E');
        const auto& a = d.IndexKeys[1];
        EXPECT_EQ(std::vector<std::int16_t>(a.begin(), a.begin() + 4), truth)
            << "cut " << cut << " seed " << seed;
        EXPECT_EQ(Get("NAMEIX.NDX"), IndexImage(truth)) << "cut " << cut << " seed " << seed;
        EXPECT_EQ(temporaries(), 0) << "cut " << cut << " seed " << seed;
      }
    }
    EXPECT_GT(staleLeft, 0);
    EXPECT_GT(temporaryLeft, 0);
    EXPECT_GT(newKept, 0);
    // The proofs were used where the files were as checked (a cut before
    // the first change), and only there.
    if (proofs) {
      EXPECT_GT(provenOpenings, 0);
    }
    RecordProperty("cuts", static_cast<int>(total * static_cast<long>(seeds)));
  }
}

// At opening, under the form's lock, the temporaries of its own index
// files go; files that only look alike, or belong to other files, stay.
TEST_F(IndexTrustTest, OpeningRemovesOnlyTheTemporariesOfTheFormsOwnIndexes) {
  Make();
  Put("NAMEIX.NDX", IndexImage(Truth()));
  const char* gone[] = {"NAMEIX.NDX.$4242-1", "NAMEIX.NDX.$1-17"};
  const char* kept[] = {"OTHERIX.NDX.$4242-1", "NAMEIX.NDX.$42", "NAMEIX.NDX.$a-1",
                        "NAMEIX.NDX.TMP"};
  for (const char* name : gone) Put(name, "x");
  for (const char* name : kept) Put(name, "x");
  Load();
  for (const char* name : gone) EXPECT_FALSE(Exists(name)) << name;
  for (const char* name : kept) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_EQ(Loaded(), Truth());
  CloseAll(t.pc);
}

TEST_F(IndexTrustTest, AFailedIndexSaveKeepsTheOldFileAndNamesItsCause) {
  struct Case {
    FileOp op;
    int error;
  };
  const Case cases[] = {{FileOp::kOpen, err::kPermissionDenied},
                        {FileOp::kWrite, err::kDeviceIoError},
                        {FileOp::kSync, err::kDeviceIoError},
                        {FileOp::kRename, err::kPathFileAccessError},
                        {FileOp::kWrite, err::kDiskFull}};
  for (const Case& c : cases) {
    Make();
    Put("NAMEIX.NDX", IndexImage(Truth()));
    Load();
    db.IndexKeys[1][1] = 99;
    db.AskRetry = [](const DosError&) { return false; };
    t.files.faults().failNth(c.op, 1, c.error);
    const auto e = ErrorOf([&] { SaveIndexes(db); });
    t.files.faults().clear();
    ASSERT_TRUE(e.has_value()) << c.error;
    EXPECT_EQ(e->number(), c.error);
    EXPECT_EQ(Get("NAMEIX.NDX"), IndexImage(Truth())) << c.error;
    CloseAll(t.pc);
    // No temporary left, and the form's journal went with the form.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"NAMEIX.NDX", "PEOPLE.DAT"})) << c.error;
  }
}

// Remembers row 25 as it was when the program last waited for a key (keys
// reach it only then).
struct Row25Device : TypistDevice {
  std::string row25;
  void wait(const CellGrid& screen, std::optional<double> deadline) override {
    row25.clear();
    for (int col = 0; col < 80; ++col) row25 += static_cast<char>(screen.charAt(0, 24, col));
    TypistDevice::wait(screen, deadline);
  }
};

TEST_F(IndexTrustTest, MoreRecordsThanAnIndexCanHoldOpenWithoutIndexesAfterAMessage) {
  std::string data;
  for (int i = 0; i < kMaxIndexRecords + 1; ++i) data += Record(' ', "X", 1);
  Put("PEOPLE.DAT", data);
  for (const bool tooMany : {true, false}) {
    if (!tooMany) Put("PEOPLE.DAT", data.substr(0, data.size() - 10));
    Row25Device device;
    HostFiles files;
    Pc pc(device, files);
    DbState d{pc};
    d.DataPath = db.DataPath;
    PutPeople(d, 1);
    device.keys({"x"});
    OpenDataFile(d, Name(), 1);
    d.RecordCount = CountRecords(d, 1);
    LoadIndexes(d);
    CloseAll(pc);
    if (tooMany) {
      EXPECT_EQ(d.IndexField[1], 0);
      EXPECT_EQ(FieldWord(d, 1, 1, fword::kIndexed), 0);
      EXPECT_FALSE(Exists("NAMEIX.NDX"));
      EXPECT_TRUE(device.events.empty());  // the message waited for a key
      EXPECT_NE(device.row25.find("PEOPLE.DAT: more than 32766 records"), std::string::npos)
          << device.row25;
    } else {
      EXPECT_EQ(d.IndexField[1], 1);
      EXPECT_EQ(Get("NAMEIX.NDX").size(), 7u + 2 * (kMaxIndexRecords + 1));
      EXPECT_FALSE(device.events.empty());  // no message, no key taken
    }
  }
}

}  // namespace
}  // namespace vwk::test
