// vwkforms pack: deleted records go, the record numbers that point at the
// packed form follow their records, and an interrupted pack leaves either the
// old or the new files, never a mixture.
#include "tools/vwkforms/maintenance/pack.h"

#include <gtest/gtest.h>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"
#include "services/dates.h"
#include "tests/tools/shop_fixture.h"
#include "tests/tools/sql_fixture.h"

namespace vwk::test {
namespace {

class PackTest : public ShopDir {
 protected:
  using Snap = std::map<std::string, Bytes>;
  struct AfterRepair {
    Snap now;
    bool isOld;  // both data files as before the pack
    bool isNew;  // both as the pack left them
  };
  // Packs TOWNS with the changes counted; how many it made.
  long PackCountingChanges() {
    forms::AppFiles app(App());
    app.files().armPowerCut(0, 0);
    forms::PackForm(app, "TOWNS");
    return app.files().changesCounted();
  }
  // The application as `old` holds it, then a pack of TOWNS with the power
  // cut at its `cut`-th change (what was written since a sync kept, dropped
  // or torn as `seed` chooses).
  void PackCutAt(const Snap& old, long cut, std::uint64_t seed) {
    for (const auto& name : Files("shop")) fs::remove(root_ / "shop" / name);
    for (const auto& [name, bytes] : old) Write(name, bytes);
    forms::AppFiles app(App());
    app.files().armPowerCut(cut, seed);
    try {
      forms::PackForm(app, "TOWNS");
    } catch (const PowerCut&) {
    }
  }
  // Runs `vwkforms repair` on the application and compares the data files
  // with those before and after a whole pack.
  AfterRepair Repaired(const Snap& old, const Snap& packed) const {
    const auto r = Vwkforms({"repair", App()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Snap now = Snapshot();
    const bool isOld =
        now.at("TOWNS.DAT") == old.at("TOWNS.DAT") && now.at("PEOPLE.DAT") == old.at("PEOPLE.DAT");
    const bool isNew = now.at("TOWNS.DAT") == packed.at("TOWNS.DAT") &&
                       now.at("PEOPLE.DAT") == packed.at("PEOPLE.DAT");
    return {std::move(now), isOld, isNew};
  }
  // What the live people's Town (CHOICE) and TownNo (LINKREF) fields show:
  // the linked town's name and number, or, for a LINKREF that names no
  // record, its own stored number.
  std::vector<std::string> Shown() const {
    const Bytes towns = Read("shop/TOWNS.DAT");
    const Bytes people = Read("shop/PEOPLE.DAT");
    const int count = static_cast<int>(towns.size()) / kTownLength;
    const auto town = [&](int p) { return towns.data() + (p - 1) * kTownLength; };
    std::vector<std::string> shown;
    for (std::size_t at = 0; at + kPersonLength <= people.size(); at += kPersonLength) {
      const std::uint8_t* rec = people.data() + at;
      if (rec[0] == '!') continue;
      std::string line(reinterpret_cast<const char*>(rec + at::kName), 20);
      const int choice = forms::GetI16(rec + at::kTown);
      line += " | ";
      if (choice >= 1 && choice <= count)
        line.append(reinterpret_cast<const char*>(town(choice) + 3), 20);
      const int ref = forms::GetI16(rec + at::kTownNo);
      line += " | " + std::to_string(ref >= 1 && ref <= count ? forms::GetI16(town(ref) + 1) : ref);
      shown.push_back(line);
    }
    return shown;
  }
};

TEST_F(PackTest, DeletedRecordsGoAndEveryLinkingFieldShowsWhatItShowedBefore) {
  // Bob's TownNo holds a number that names no town: it shows itself.
  Patch("PEOPLE.DAT", Person(2, at::kTownNo), Word(77));
  Patch("PEOPLE.DAT", Person(2, at::kTown), Word(4));
  Patch("PTOWN.NDX", 7 + 2 * 2, Word(4));
  const auto before = Shown();
  ASSERT_EQ(before.size(), 4u);
  const auto r = Vwkforms({"pack", App(), "towns"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("TOWNS.DAT: removed 1 deleted records, 3 left"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PEOPLE.DAT: 5 record numbers renumbered"), std::string::npos) << r.out;
  EXPECT_EQ(Read("shop/TOWNS.DAT").size(), 3u * kTownLength);
  EXPECT_EQ(Shown(), before);
  // Deleted Cy still points at the deleted town's old number.
  EXPECT_EQ(forms::GetI16(Read("shop/PEOPLE.DAT").data() + Person(3, at::kTown)), 2);
  EXPECT_EQ(Files("shop"), (std::vector<std::string>{"PBORN.NDX", "PEOPLE.DAT", "PEOPLE.FRM",
                                                     "PNAME.NDX", "PTOWN.NDX", "SHOP.VSL",
                                                     "TNAME.NDX", "TOWNS.DAT", "TOWNS.FRM"}));
  EXPECT_EQ(Vwkforms({"check", App()}).status, 0);
  const auto again = Vwkforms({"pack", App(), "TOWNS"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("no deleted records, nothing to pack"), std::string::npos);
}

TEST_F(PackTest, PackingTheLinkingFormDropsItsDeletedRecords) {
  const auto before = Shown();
  ASSERT_EQ(Vwkforms({"pack", App(), "PEOPLE"}).status, 0);
  EXPECT_EQ(Read("shop/PEOPLE.DAT").size(), 4u * kPersonLength);
  EXPECT_EQ(Shown(), before);
}

TEST_F(PackTest, RefusedWhileCheckFindsAProblem) {
  Patch("PEOPLE.DAT", Person(4, at::kTownNo), Word(2));  // a live record at the deleted town
  const auto files = Snapshot();
  const auto r = Vwkforms({"pack", App(), "TOWNS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pack refused"), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(), files);
}

// Every host operation of a kind in turn fails during a pack; after the
// roll-back the data files are all old or all new.
TEST_F(PackTest, AnInterruptedPackRollsBackOrCompletesAsAWhole) {
  const auto old = Snapshot();
  ASSERT_EQ(Vwkforms({"pack", App(), "TOWNS"}).status, 0);
  const auto packed = Snapshot();
  const auto restore = [&] {
    for (const auto& name : Files("shop")) fs::remove(root_ / "shop" / name);
    for (const auto& [name, bytes] : old) Write(name, bytes);
  };
  int rolledBack = 0, completed = 0;
  for (const FileOp op :
       {FileOp::kWrite, FileOp::kSync, FileOp::kRename, FileOp::kRemove, FileOp::kOpen}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(::testing::Message() << "operation " << static_cast<int>(op) << " #" << n);
      restore();
      bool failed = false;
      {
        forms::AppFiles app(App());
        app.files().faults().failNth(op, n, err::kDiskFull);
        try {
          forms::PackForm(app, "TOWNS");
        } catch (const DosError&) {
          failed = true;  // a failed open may surface as the file not found
        } catch (const forms::ToolError&) {
          failed = true;
        }
      }
      const auto [now, isOld, isNew] = Repaired(old, packed);
      EXPECT_TRUE(isOld || isNew);
      for (const auto& [name, bytes] : now) EXPECT_EQ(name.find(".PK"), std::string::npos) << name;
      if (!failed) break;
      (isOld ? rolledBack : completed) += 1;
    }
  }
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(completed, 0);
}

// The power goes at every change a pack makes, with writes since the last
// sync kept, dropped or torn; after repair the data files are all old or all
// new and the application is whole.
TEST_F(PackTest, APowerCutAtAnyPointLeavesTheOldOrTheNewFiles) {
  const auto old = Snapshot();
  const long total = PackCountingChanges();
  const auto packed = Snapshot();
  ASSERT_GT(total, 10);
  int rolledBack = 0, completed = 0;
  for (long cut = 1; cut <= total; ++cut) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(::testing::Message() << "cut " << cut << " seed " << seed);
      PackCutAt(old, cut, seed);
      const auto [now, isOld, isNew] = Repaired(old, packed);
      EXPECT_TRUE(isOld || isNew);
      rolledBack += isOld;
      completed += isNew;
    }
  }
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(completed, 0);
}

// A plan is acted on only when it was written to its end and names bare
// forms of its own folder: a torn plan never began its renames, and a name
// with a path in it is no form of the application.
TEST_F(PackTest, OnlyAWholePlanOfBareFormNamesIsPending) {
  const struct {
    const char* text;
    bool pending;
  } cases[] = {
      {"vwkforms pack plan 1\nform PEOPLE\nform TOWNS\nend\n", true},
      {"vwkforms pack plan 1\nform TOWNS\n", false},
      {"vwkforms pack plan 1\nform TOWNS\nend", false},
      {"vwkforms pack plan 1\nform TOWNS\nend\nform X\n", false},
      {"vwkforms pack plan 1\nform ../TOWNS\nend\n", false},
      {"vwkforms pack plan 1\nform /tmp/TOWNS\nend\n", false},
      {"vwkforms pack plan 1\nform C:TOWNS\nend\n", false},
      {"vwkforms pack plan 1\nform TOWNS.DAT\nend\n", false},
      {"vwkforms pack plan 2\nform TOWNS\nend\n", false},
      {"vwkforms pack plan 1\nfrom TOWNS\nend\n", false},
      {"vwkforms pack plan 1\nform PEOPLE\nend\n", false},  // another form's
  };
  HostFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText("shop/OTHER.PK$", c.text);
    EXPECT_EQ(PendingPacks(files, Path("shop/TOWNS.DAT")).size(), c.pending ? 1u : 0u);
  }
}

// While a pack is at work (its plan is there, held by the pack), opening a
// form of it is refused as when another program has the form open, the
// tools say the same, and nothing moves; once the pack is gone the program
// rolls its plan back and opens the form.
TEST_F(PackTest, AFormOfAPackAtWorkIsInUse) {
  WriteText("shop/TOWNS.PK$", PackPlanText({"TOWNS", "PEOPLE"}));
  HostFiles pack;
  const int h = pack.open(Path("shop/TOWNS.PK$"), OpenHow::kReadWrite);
  ASSERT_TRUE(pack.tryLock(h, true));
  const auto files = Snapshot();
  try {
    OpenForm program(Path("shop"), "PEOPLE");
    ADD_FAILURE() << "the form opened while its pack was at work";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kSharingViolation) << e.what();
  }
  const auto r = Vwkforms({"repair", App()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "TOWNS.PK$ is open in another program; close it and try again\n");
  EXPECT_EQ(Snapshot(), files);
  pack.close(h);
  { OpenForm program(Path("shop"), "PEOPLE"); }
  EXPECT_FALSE(fs::exists(Path("shop/TOWNS.PK$")));
  EXPECT_EQ(Read("shop/PEOPLE.DAT"), files.at("PEOPLE.DAT"));
}

// A pack of the linked form alone stopped after it moved that form's data
// file aside: opening the linking form puts it back instead of creating an
// empty one in its place.
TEST_F(PackTest, ALinkedFormsDataFileMovedAsideIsPutBack) {
  const Bytes towns = Read("shop/TOWNS.DAT");
  fs::rename(Path("shop/TOWNS.DAT"), Path("shop/TOWNS.PK%"));
  WriteText("shop/TOWNS.PK$", PackPlanText({"TOWNS"}));
  { OpenForm program(Path("shop"), "PEOPLE"); }
  EXPECT_EQ(Read("shop/TOWNS.DAT"), towns);
  EXPECT_FALSE(fs::exists(Path("shop/TOWNS.PK%")));
  EXPECT_FALSE(fs::exists(Path("shop/TOWNS.PK$")));
}

// The power goes at every change a pack makes; before anyone runs repair the
// program opens the linking form and saves a new person there. Whatever the
// pack had done, that record is there after repair, every earlier person
// shows what it showed, and the application is whole.
TEST_F(PackTest, ARecordSavedByTheProgramAfterAnInterruptedPackSurvivesRepair) {
  const auto old = Snapshot();
  const long total = PackCountingChanges();
  std::vector<std::string> expected = Shown();
  std::string zed = "Zed";
  zed.resize(20, ' ');
  std::string springfield = "Springfield";
  springfield.resize(20, ' ');
  expected.push_back(zed + " | " + springfield + " | 1");
  int rolledBack = 0;
  for (long cut = 1; cut <= total; ++cut) {
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(::testing::Message() << "cut " << cut << " seed " << seed);
      PackCutAt(old, cut, seed);
      rolledBack += fs::exists(root_ / "shop" / "TOWNS.PK$");
      {
        OpenForm program(Path("shop"), "PEOPLE");
        DbState& db = program.db;
        db.FieldBuf(0, 1) = " ";
        db.FieldBuf(1, 1) = "Zed";
        db.FieldBuf(2, 1) = StoreInt16(kBlankDay);
        db.FieldBuf(3, 1) = StoreDouble(0);
        db.FieldBuf(4, 1) = "N";
        db.FieldBuf(5, 1) = std::string(10, ' ');
        db.FieldBuf(6, 1) = StoreInt16(1);  // Springfield, record 1 before and after
        db.FieldBuf(7, 1) = StoreInt16(1);
        WriteDataRecord(db, 1, db.RecordCount + 1);
      }
      const auto r = Vwkforms({"repair", App()});
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(Shown(), expected);
    }
  }
  EXPECT_GT(rolledBack, 0);  // some cuts left a pack half done
}

}  // namespace
}  // namespace vwk::test
