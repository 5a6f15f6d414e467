#include "services/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/error.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

TEST(JournalName, ReplacesTheLastCharacterOfTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"PEOPLE.DAT", "PEOPLE.DA$"},         {"ACCOUNT.ESC", "ACCOUNT.ES$"},
      {"D:\\APP\\X.IX1", "D:\\APP\\X.IX$"}, {"D:\\A.B\\NOEXT", "D:\\A.B\\NOEXT.$"},
      {"ACCOUNT.bal", "ACCOUNT.ba$"},       {"A.D", "A.$"},
  };
  for (const auto& [name, journal] : cases) EXPECT_EQ(JournalName(name), journal) << name;
}

// Drive D: is a fresh directory holding DATA.DAT and INDEX.IDX.
class JournalTest : public ::testing::Test {
 protected:
  JournalTest() : root_(fs::canonical(scratch_.dir)) {}
  void Put(const fs::path& rel, const std::string& bytes) {
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }
  std::string Get(const fs::path& rel) { return test::Slurp(root_ / rel); }
  std::optional<std::string> State(const fs::path& rel) {
    if (!fs::exists(root_ / rel)) return std::nullopt;
    return Get(rel);
  }

  // The change every test makes: a record of DATA.DAT rewritten in place,
  // one appended, the index emptied and rewritten shorter, a third file
  // appended to.
  void Change(HostFiles& files) {
    const int d = files.open("D:\\DATA.DAT", OpenHow::kReadWrite);
    files.writeAt(d, 600, std::string(700, 'N').data(), 700);
    files.writeAt(d, 2000, std::string(300, 'A').data(), 300);
    files.close(d);
    const int i = files.open("D:\\INDEX.IDX", OpenHow::kCreate);
    files.writeAt(i, 0, "short", 5);
    files.close(i);
    const int n = files.open("D:\\NEW.TMP", OpenHow::kReadWrite);
    files.writeAt(n, 3, "new", 3);
    files.close(n);
  }
  void Protect(Journal& j) {
    j.saveBytes("D:\\DATA.DAT", 600, 700);
    j.saveLength("D:\\DATA.DAT");
    j.saveWhole("D:\\INDEX.IDX");
    j.saveLength("D:\\NEW.TMP");
  }
  void Seed() {
    std::string data(2000, '\0');
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>('a' + k % 26);
    Put("DATA.DAT", data);
    Put("INDEX.IDX", std::string(1500, 'i'));
    Put("NEW.TMP", "old");
    before_ = {State("DATA.DAT"), State("INDEX.IDX"), State("NEW.TMP")};
  }
  using Snapshot = std::vector<std::optional<std::string>>;
  Snapshot Now() { return {State("DATA.DAT"), State("INDEX.IDX"), State("NEW.TMP")}; }

  test::ScratchDir scratch_{"vwk-journal-"};
  fs::path root_;
  test::FakeDevice device_;
  Snapshot before_;
};

TEST_F(JournalTest, CommitKeepsTheChangeAndRollbackUndoesIt) {
  Seed();
  HostFiles files({{'D', root_.string()}});
  Pc pc(device_, files);
  {
    Journal j(pc, {"D:\\DATA.DAT", "D:\\INDEX.IDX", "D:\\NEW.TMP"});
    Protect(j);
    j.write();
    EXPECT_TRUE(fs::exists(root_ / "DATA.DA$"));
    Change(files);
    j.commit();
  }
  EXPECT_FALSE(fs::exists(root_ / "DATA.DA$"));
  const Snapshot after = Now();
  EXPECT_EQ(after[0]->size(), 2300u);
  EXPECT_EQ(after[1], "short");
  EXPECT_EQ(after[2], "oldnew");

  Seed();
  {
    Journal j(pc, {"D:\\DATA.DAT", "D:\\INDEX.IDX", "D:\\NEW.TMP"});
    Protect(j);
    j.write();
    Change(files);
    j.rollback();
  }
  EXPECT_EQ(Now(), before_);
  EXPECT_FALSE(fs::exists(root_ / "DATA.DA$"));

  // A change that fails half-way is undone when the journal goes.
  Seed();
  try {
    Journal j(pc, {"D:\\DATA.DAT", "D:\\INDEX.IDX", "D:\\NEW.TMP"});
    Protect(j);
    j.write();
    files.faults().failNth(FileOp::kWrite, 3, err::kDiskFull);
    Change(files);
    FAIL() << "the fault did not fire";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kDiskFull);
  }
  EXPECT_EQ(Now(), before_);
  EXPECT_FALSE(fs::exists(root_ / "DATA.DA$"));
}

// A power cut at every change of the sequence, under several fates: after
// recovery the files are all as before or all as after, never a mixture,
// and always as after once commit() returned.
TEST_F(JournalTest, APowerCutAnywhereLeavesAllOrNothing) {
  Seed();
  Snapshot done;
  long total = 0;
  {
    HostFiles files({{'D', root_.string()}});
    Pc pc(device_, files);
    files.armPowerCut(0, 0);
    Journal j(pc, {"D:\\DATA.DAT", "D:\\INDEX.IDX", "D:\\NEW.TMP"});
    Protect(j);
    j.write();
    Change(files);
    j.commit();
    total = files.changesCounted();
    done = Now();
  }
  ASSERT_GT(total, 8);
  int rolledBack = 0, kept = 0;
  for (long cut = 1; cut <= total; ++cut) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      Seed();
      bool committed = false;
      {
        HostFiles files({{'D', root_.string()}});
        Pc pc(device_, files);
        files.armPowerCut(cut, seed);
        try {
          Journal j(pc, {"D:\\DATA.DAT", "D:\\INDEX.IDX", "D:\\NEW.TMP"});
          Protect(j);
          j.write();
          Change(files);
          j.commit();
          committed = true;
        } catch (const PowerCut&) {
        }
      }
      HostFiles files({{'D', root_.string()}});
      Pc pc(device_, files);
      RecoverJournal(pc, {"D:\\DATA.DAT", "D:\\INDEX.IDX", "D:\\NEW.TMP"});
      EXPECT_FALSE(fs::exists(root_ / "DATA.DA$"));
      const Snapshot after = Now();
      if (committed) {
        EXPECT_EQ(after, done) << "cut " << cut << " seed " << seed;
      } else {
        EXPECT_TRUE(after == before_ || after == done) << "cut " << cut << " seed " << seed;
      }
      if (after == before_) ++rolledBack;
      if (after == done) ++kept;
    }
  }
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(kept, 0);
}

// Leaves a complete journal on the disk as a crash would: the power goes at
// the first change after it was written.
void LeaveJournal(HostFiles& files, Pc& pc, const std::vector<std::string>& names,
                  const std::function<void(Journal&)>& save) {
  try {
    Journal j(pc, names);
    save(j);
    j.write();
    files.armPowerCut(1, 1);
    const int h = files.open("D:\\DATA.DAT", OpenHow::kReadWrite);
    files.writeAt(h, 0, "XXXX", 4);
  } catch (const PowerCut&) {
  }
  files.disarmPowerCut();
}

// A journal a crash left half written (or damaged since) is set aside
// without a word; one that is no journal at all is removed. Neither touches
// the data.
TEST_F(JournalTest, AnIncompleteJournalIsSetAsideAndNoJournalIsRemovedWithoutTouchingTheData) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
    bool setAside;  // false: no journal at all
  };
  const Case cases[] = {
      {"one byte short", [](std::string& j) { j.pop_back(); }, true},
      {"one byte long", [](std::string& j) { j += '\0'; }, true},
      {"a body byte changed", [](std::string& j) { j[20] = static_cast<char>(j[20] ^ 1); }, true},
      {"the checksum changed", [](std::string& j) { j.back() = static_cast<char>(j.back() ^ 1); },
       true},
      {"only the header", [](std::string& j) { j.resize(12); }, true},
      {"the magic changed", [](std::string& j) { j[0] = 'X'; }, false},
      {"empty", [](std::string& j) { j.clear(); }, false},
  };
  for (const auto& c : cases) {
    Seed();
    fs::remove(root_ / "DATA.DA$.bad");
    HostFiles files({{'D', root_.string()}});
    Pc pc(device_, files);
    LeaveJournal(files, pc, {"D:\\DATA.DAT"},
                 [](Journal& j) { j.saveBytes("D:\\DATA.DAT", 0, 100); });
    std::string journal = Get("DATA.DA$");
    ASSERT_FALSE(journal.empty()) << c.what;
    c.spoil(journal);
    Put("DATA.DA$", journal);
    Put("DATA.DAT", "changed by someone");
    const JournalRecovery r = RecoverJournal(pc, "D:\\DATA.DAT");
    EXPECT_FALSE(r.rolledBack) << c.what;
    EXPECT_EQ(Get("DATA.DAT"), "changed by someone") << c.what;
    EXPECT_FALSE(fs::exists(root_ / "DATA.DA$")) << c.what;
    EXPECT_EQ(fs::exists(root_ / "DATA.DA$.bad"), c.setAside) << c.what;
    EXPECT_EQ(r.setAside, "") << c.what;
  }
}

// A journal planted in the folder, with a right checksum: whatever it names
// besides its own file, or however it would change that file beyond what a
// change could have left, it writes nothing anywhere, is set aside and said.
TEST_F(JournalTest, APlantedJournalWritesNothingAndIsSetAside) {
  using Kind = JournalEntry::Kind;
  const auto length = [](std::string file, std::int64_t n) {
    return JournalEntry{Kind::kLength, std::move(file), -1, n, {}};
  };
  const auto bytes = [](std::string file, std::int64_t at, std::string b) {
    return JournalEntry{Kind::kOldBytes, std::move(file), at, 0, std::move(b)};
  };
  struct Case {
    const char* what;
    std::vector<JournalEntry> entries;
  };
  const Case cases[] = {
      {"a drive path", {bytes("D:\\VICTIM.TXT", 0, "owned"), length("D:\\VICTIM.TXT", 5)}},
      {"another drive's path, deleted", {length("C:\\GONE.TXT", -1)}},
      {"a host path", {bytes("/" + (root_ / "VICTIM.TXT").string().substr(1), 0, "owned")}},
      {"a path above", {bytes("..\\VICTIM.TXT", 0, "owned")}},
      {"a path below", {bytes("SUB\\DATA.DAT", 0, "owned")}},
      {"another name in the folder", {bytes("OTHER.DAT", 0, "owned"), length("OTHER.DAT", 5)}},
      {"its own file deleted", {length("DATA.DAT", -1)}},
      {"its own file grown with nothing saved", {length("DATA.DAT", 1 << 20)}},
      {"its own file with a length beyond sense", {length("data.dat", INT64_MAX)}},
      {"old bytes past its old end",
       {bytes("DATA.DAT", 30, std::string(10, 'Z')), length("DATA.DAT", 32)}},
      {"old bytes past its end", {bytes("DATA.DAT", 100, "Z")}},
      {"a place beyond sense", {bytes("DATA.DAT", INT64_MAX - 1, "ZZ")}},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "APP" / "SUB");
    Put("APP/DATA.DAT", "the form's own records");
    Put("APP/SUB/DATA.DAT", "inner");
    Put("APP/OTHER.DAT", "other");
    Put("VICTIM.TXT", "victim");
    Put("GONE.TXT", "still here");
    Put("APP/DATA.DA$", WriteJournalImage(c.entries));
    HostFiles files({{'C', root_.string()}, {'D', root_.string()}});
    Pc pc(device_, files);
    const JournalRecovery r = RecoverJournal(pc, "D:\\APP\\DATA.DAT");
    EXPECT_FALSE(r.rolledBack) << c.what;
    EXPECT_EQ(r.setAside.rfind("DATA.DA$ set aside as DATA.DA$.bad: ", 0), 0u)
        << c.what << ": " << r.setAside;
    EXPECT_EQ(Get("APP/DATA.DAT"), "the form's own records") << c.what;
    EXPECT_EQ(Get("APP/SUB/DATA.DAT"), "inner") << c.what;
    EXPECT_EQ(Get("APP/OTHER.DAT"), "other") << c.what;
    EXPECT_EQ(Get("VICTIM.TXT"), "victim") << c.what;
    EXPECT_EQ(State("GONE.TXT"), "still here") << c.what;
    EXPECT_FALSE(fs::exists(root_ / "APP" / "DATA.DA$")) << c.what;
    EXPECT_EQ(Get("APP/DATA.DA$.bad"), WriteJournalImage(c.entries)) << c.what;
  }
}

// The same journal, naming only its own files, is used: the names are
// matched without regard to case, and a second own file is one the reader
// names, never one the journal does.
TEST_F(JournalTest, AJournalAppliesToTheFilesItsReaderNames) {
  using Kind = JournalEntry::Kind;
  const std::vector<JournalEntry> entries{
      {Kind::kOldBytes, "data.dat", 0, 0, "OLD"},
      {Kind::kLength, "DATA.DAT", -1, 3, {}},
      {Kind::kLength, "INDEX.IDX", -1, 2, {}},
  };
  Seed();
  HostFiles files({{'D', root_.string()}});
  Pc pc(device_, files);
  Put("DATA.DA$", WriteJournalImage(entries));
  EXPECT_TRUE(
      RecoverJournal(pc, std::vector<std::string>{"D:\\DATA.DAT", "D:\\INDEX.IDX"}).rolledBack);
  EXPECT_EQ(Get("DATA.DAT"), "OLD");
  EXPECT_EQ(Get("INDEX.IDX"), "ii");

  Seed();
  Put("DATA.DA$", WriteJournalImage(entries));
  const JournalRecovery alone = RecoverJournal(pc, "D:\\DATA.DAT");
  EXPECT_FALSE(alone.rolledBack);
  EXPECT_NE(alone.setAside.find("names a file not its own"), std::string::npos) << alone.setAside;
  EXPECT_EQ(Now(), before_);
}

// A journal is written only for files beside it, and never for a file that
// is not there (a rollback never deletes).
TEST_F(JournalTest, AJournalRefusesFilesItCannotName) {
  Seed();
  fs::create_directories(root_ / "SUB");
  HostFiles files({{'D', root_.string()}});
  Pc pc(device_, files);
  EXPECT_THROW((Journal(pc, {"D:\\DATA.DAT", "D:\\SUB\\DATA.DAT"})), DosError);
  Journal j(pc, {"D:\\DATA.DAT", "D:\\MISSING.DAT"});
  EXPECT_THROW(j.saveWhole("D:\\SUB\\..\\INDEX.IDX"), DosError);
  EXPECT_THROW(j.saveLength("D:\\MISSING.DAT"), DosError);
  EXPECT_THROW(j.saveLength("D:\\INDEX.IDX"), DosError);  // not one of its files
}

TEST_F(JournalTest, RecoveryRestoresAndAStaleJournalIsFinishedFirst) {
  Seed();
  HostFiles files({{'D', root_.string()}});
  Pc pc(device_, files);
  LeaveJournal(files, pc, {"D:\\DATA.DAT"}, [](Journal& j) {
    j.saveBytes("D:\\DATA.DAT", 0, 10);
    j.saveLength("D:\\DATA.DAT");
  });
  EXPECT_EQ(Get("DATA.DAT").substr(0, 4), "XXXX");
  // A new change finds the old journal, rolls it back, then goes ahead.
  {
    Journal j(pc, {"D:\\DATA.DAT"});
    j.saveLength("D:\\DATA.DAT");
    j.write();
    EXPECT_EQ(Get("DATA.DAT"), *before_[0]);
    const int h = files.open("D:\\DATA.DAT", OpenHow::kAppend);
    files.writeAt(h, 2000, "+", 1);
    files.close(h);
    j.commit();
  }
  EXPECT_EQ(Get("DATA.DAT"), *before_[0] + "+");
  EXPECT_FALSE(RecoverJournal(pc, "D:\\DATA.DAT"));  // nothing left to do
  EXPECT_EQ(Get("DATA.DAT"), *before_[0] + "+");
}

// Three changes of DATA.DAT through the journal file kept between them: a
// rewrite across a sector boundary, an append, the same place again.
struct KeptChange {
  std::int64_t offset;
  char fill;
  std::size_t count;
};
constexpr KeptChange kKeptChanges[] = {{500, 'P', 40}, {2000, 'Q', 40}, {500, 'R', 40}};

// Runs the changes; with `newBytes` each journal also holds what the change
// writes. Returns how many committed (the power may go at any point).
int RunKeptChanges(HostFiles& files, Pc& pc, bool newBytes) {
  int committed = 0;
  try {
    const int kept = KeepJournal(pc, "D:\\DATA.DAT");
    for (const KeptChange& c : kKeptChanges) {
      const std::string bytes(c.count, c.fill);
      Journal j(pc, {"D:\\DATA.DAT"}, kept);
      j.saveBytes("D:\\DATA.DAT", c.offset, c.count);
      j.saveLength("D:\\DATA.DAT");
      if (newBytes) j.saveNewBytes("D:\\DATA.DAT", c.offset, bytes);
      j.write();
      const int h = files.open("D:\\DATA.DAT", OpenHow::kReadWrite);
      files.writeAt(h, c.offset, bytes.data(), bytes.size());
      files.close(h);
      j.commit();
      ++committed;
    }
    ReleaseJournal(pc, "D:\\DATA.DAT", kept);
  } catch (const PowerCut&) {
  }
  return committed;
}

// A power cut at every change of the sequence, under several fates: after
// recovery DATA.DAT is as after the last change that committed or as after
// the one in progress. With the new bytes in the journal its emptying is not
// synced, so a cut after the data's sync may bring the journal back whole:
// recovery must then keep the change, not undo it.
TEST_F(JournalTest, AKeptJournalLeavesEachChangeAllOrNothing) {
  for (const bool newBytes : {true, false}) {
    Seed();
    std::vector<std::string> states{*before_[0]};
    for (const KeptChange& c : kKeptChanges) {
      std::string next = states.back();
      if (next.size() < static_cast<std::size_t>(c.offset) + c.count) {
        next.resize(static_cast<std::size_t>(c.offset) + c.count, '\0');
      }
      next.replace(static_cast<std::size_t>(c.offset), c.count, std::string(c.count, c.fill));
      states.push_back(next);
    }
    long total = 0;
    {
      HostFiles files({{'D', root_.string()}});
      Pc pc(device_, files);
      files.armPowerCut(0, 0);
      ASSERT_EQ(RunKeptChanges(files, pc, newBytes), 3);
      total = files.changesCounted();
      EXPECT_EQ(Get("DATA.DAT"), states.back());
      EXPECT_FALSE(fs::exists(root_ / "DATA.DA$"));  // released when done
    }
    int keptWhole = 0, undone = 0;
    for (long cut = 1; cut <= total; ++cut) {
      for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        Seed();
        int committed = 0;
        {
          HostFiles files({{'D', root_.string()}});
          Pc pc(device_, files);
          files.armPowerCut(cut, seed);
          committed = RunKeptChanges(files, pc, newBytes);
        }
        const bool journal = fs::exists(root_ / "DATA.DA$") && fs::file_size(root_ / "DATA.DA$");
        HostFiles files({{'D', root_.string()}});
        Pc pc(device_, files);
        const bool rolledBack = RecoverJournal(pc, "D:\\DATA.DAT").rolledBack;
        EXPECT_FALSE(fs::exists(root_ / "DATA.DA$"));
        const std::string after = Get("DATA.DAT");
        const auto k = static_cast<std::size_t>(committed);
        const bool asCommitted = after == states[k];
        const bool withNext = k + 1 < states.size() && after == states[k + 1];
        EXPECT_TRUE(asCommitted || withNext)
            << "new bytes " << newBytes << " cut " << cut << " seed " << seed;
        if (journal && !rolledBack && after == states[k]) ++keptWhole;
        if (rolledBack) ++undone;
      }
    }
    EXPECT_GT(undone, 0) << newBytes;
    if (newBytes) {
      EXPECT_GT(keptWhole, 0);
    }
  }
}

// A journal with the new bytes found beside the files: the change is kept
// when all of it is there, undone when the file is anywhere on the way, and
// left alone (the journal set aside, the user told) when the file is longer
// than the change could leave it: someone wrote it since, and undoing the
// change would undo that too.
TEST_F(JournalTest, RecoveryKeepsAWholeChangeAndUndoesAnyOtherState) {
  const std::string record(40, 'N');
  struct Case {
    const char* what;
    std::function<void(std::string&)> data;  // from the state after the change
    bool kept;
    bool setAside = false;
  };
  const Case cases[] = {
      {"all of it", [](std::string&) {}, true},
      {"one byte not written", [](std::string& d) { d[2000] = 'x'; }, false},
      {"one byte long", [](std::string& d) { d += 'x'; }, false, true},
      {"one byte short", [](std::string& d) { d.pop_back(); }, false},
      {"none of it", [&](std::string& d) { d = *before_[0]; }, false},
  };
  for (const Case& c : cases) {
    Seed();
    HostFiles files({{'D', root_.string()}});
    Pc pc(device_, files);
    // A record at 1990: ten bytes over the old end, thirty appended.
    try {
      Journal j(pc, {"D:\\DATA.DAT"}, KeepJournal(pc, "D:\\DATA.DAT"));
      j.saveBytes("D:\\DATA.DAT", 1990, 40);
      j.saveLength("D:\\DATA.DAT");
      j.saveNewBytes("D:\\DATA.DAT", 1990, record);
      j.write();
      files.armPowerCut(1, 1);
      files.truncate(files.open("D:\\DATA.DAT", OpenHow::kReadWrite), 0);
    } catch (const PowerCut&) {
    }
    files.disarmPowerCut();
    ASSERT_GT(fs::file_size(root_ / "DATA.DA$"), 0u) << c.what;
    std::string whole = before_[0]->substr(0, 1990) + record;
    c.data(whole);
    Put("DATA.DAT", whole);
    HostFiles next({{'D', root_.string()}});
    Pc pc2(device_, next);
    const JournalRecovery r = RecoverJournal(pc2, "D:\\DATA.DAT");
    EXPECT_EQ(r.rolledBack, !c.kept && !c.setAside) << c.what;
    EXPECT_EQ(!r.setAside.empty(), c.setAside) << c.what << ": " << r.setAside;
    const std::string left = c.setAside ? whole
                             : c.kept   ? before_[0]->substr(0, 1990) + record
                                        : *before_[0];
    EXPECT_EQ(Get("DATA.DAT"), left) << c.what;
    EXPECT_FALSE(fs::exists(root_ / "DATA.DA$")) << c.what;
  }
}

}  // namespace
}  // namespace vwk
