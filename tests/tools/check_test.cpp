// vwkforms check and repair over an application with one kind of damage at a
// time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/error.h"
#include "services/journal.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_device.h"
#include "tests/tools/shop_fixture.h"
#include "tests/tools/sql_fixture.h"
#include "tools/vwkforms/maintenance/repair.h"

namespace vwk::test {
namespace {

// Runs vwkforms check and repair on a small application whose files are damaged by patching bytes
// at known offsets, then compares exit status, printed lines and file contents. The damages that
// check must name sit in one table, each paired with its expected line, and a parameterized test
// applies one entry per run to the fixture's files. The later tests cover what needs more than one
// patch: repair of tails and indexes, files held open elsewhere, leftover journals and failing
// writes. Offsets are spelled out by hand, so a change to the fixture's records or field order
// shifts the expected messages too.
class CheckTest : public ShopDir {};

TEST_F(CheckTest, TheUndamagedApplicationIsWhole) {
  const auto r = Vwkforms({"check", Path("shop/SHOP")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The count includes deleted records: PEOPLE has 5, of which record 3 is deleted, and TOWNS has
  // 4, of which record 2 is deleted, so 5 + 4 = 9.
  EXPECT_EQ(r.out, "SHOP.VSL: whole (2 forms, 9 records)\n");
}

// Gives the eight bytes low byte first whatever the host's byte order, because they are shifted
// out of the integer. The memcpy reads the bit pattern without breaking the aliasing rules, and a
// NaN passes through as bits.
Bytes DoubleBytes(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return b;
}

struct Damage {
  // Serves both as the trace text and, through CaseName, as the source of the test's name, so two
  // entries need different names.
  const char* name;
  // Must leave the files damaged on return; check runs right after it.
  std::function<void(ShopDir&)> apply;
  const char* line;  // the problem line check must print
};

// The parameter is an index into kDamages, not the damage itself.
class CheckDamage : public CheckTest, public ::testing::WithParamInterface<int> {
 public:
  // Gives the table's lambdas access to the fixture's helpers.
  void PatchFile(const std::string& f, std::size_t o, const Bytes& b) { Patch(f, o, b); }
  // Read takes a path from the fixture's root while Patch and Write take a name inside shop, so
  // the prefix is added here and not in the other two.
  Bytes ReadFile(const std::string& f) const { return Read("shop/" + f); }
  void WriteFile(const std::string& f, const Bytes& b) { Write(f, b); }
};

// The cast is unchecked and holds only because IsReportedOnItsOwnLine passes its own object.
// Calling a table entry from a plain CheckTest would be undefined behaviour.
CheckDamage& As(ShopDir& d) {
  return static_cast<CheckDamage&>(d);
}
// Records count from 1 and the data file has no header, so P(1, 0) is 0 and P(2, 0) is
// kPersonLength. Field offset 0 is the status byte.
std::size_t P(int record, int field) {
  return static_cast<std::size_t>((record - 1) * kPersonLength + field);
}
// Low byte first: 32000 is 7D00h and becomes 00h, 7Dh. Bits above the lower 16 are dropped.
Bytes W(int v) {
  return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)};
}

const Damage kDamages[] = {
    {"partial tail",
     [](ShopDir& d) {
       Bytes b = As(d).ReadFile("PEOPLE.DAT");
       b.insert(b.end(), {' ', 'Z', 'o'});
       As(d).WriteFile("PEOPLE.DAT", b);
     },
     "PEOPLE.DAT: partial record of 3 bytes at the end (after record 5)"},
    {"status byte", [](ShopDir& d) { As(d).PatchFile("PEOPLE.DAT", P(2, 0), {'X'}); },
     "PEOPLE.DAT: record 2: status byte 58h is neither blank nor \"!\""},
    {"date out of range",
     [](ShopDir& d) {
       // Through the index too, so that only the value is wrong.
       As(d).PatchFile("PEOPLE.DAT", P(4, at::kBorn), W(32000));
       As(d).PatchFile("PBORN.NDX", 7 + 2 * 4, W(32000));
     },
     "PEOPLE.DAT: record 4, field Born: day number 32000 is no date the form can show"},
    {"money not a number",
     [](ShopDir& d) {
       As(d).PatchFile("PEOPLE.DAT", P(1, at::kOwes),
                       DoubleBytes(std::numeric_limits<double>::quiet_NaN()));
     },
     "PEOPLE.DAT: record 1, field Owes: not a finite number"},
    {"toggle character",
     [](ShopDir& d) { As(d).PatchFile("PEOPLE.DAT", P(2, at::kMember), {'Q'}); },
     "PEOPLE.DAT: record 2, field Member: \"Q\" is neither of the toggle's two characters"},
    {"phone digits", [](ShopDir& d) { As(d).PatchFile("PEOPLE.DAT", P(1, at::kPhone + 4), {'x'}); },
     "PEOPLE.DAT: record 1, field Phone: holds the byte 78h where digits belong"},
    {"control character in text",
     [](ShopDir& d) { As(d).PatchFile("PEOPLE.DAT", P(5, at::kName + 5), {0x07}); },
     "PEOPLE.DAT: record 5, field Name: holds the control character 07h"},
    {"choice beyond the linked file",
     [](ShopDir& d) {
       As(d).PatchFile("PEOPLE.DAT", P(5, at::kTown), W(9));
       As(d).PatchFile("PTOWN.NDX", 7 + 2 * 5, W(9));
     },
     "PEOPLE.DAT: record 5, field Town: record number 9 is outside the linked file (4 records)"},
    {"choice at a deleted record",
     [](ShopDir& d) {
       As(d).PatchFile("PEOPLE.DAT", P(2, at::kTown), W(2));
       As(d).PatchFile("PTOWN.NDX", 7 + 2 * 2, W(2));
     },
     "PEOPLE.DAT: record 2, field Town: points at record 2, which is deleted"},
    {"linkref at a deleted record",
     [](ShopDir& d) { As(d).PatchFile("PEOPLE.DAT", P(4, at::kTownNo), W(2)); },
     "PEOPLE.DAT: record 4, field TownNo: points at record 2, which is deleted"},
    {"stale index key of the first record",
     [](ShopDir& d) { As(d).PatchFile("PNAME.NDX", 7 + 2 * 1, W(0x4141)); },
     "PNAME.NDX: record 1, field Name: key \"AA\", the data gives \"AN\""},
    {"stale index key", [](ShopDir& d) { As(d).PatchFile("PNAME.NDX", 7 + 2 * 2, W(0x4141)); },
     "PNAME.NDX: record 2, field Name: key \"AA\", the data gives \"BO\""},
    {"stale index key of the last record",
     [](ShopDir& d) { As(d).PatchFile("PNAME.NDX", 7 + 2 * 5, W(0x4141)); },
     "PNAME.NDX: record 5, field Name: key \"AA\", the data gives \"ED\""},
    {"stale number key", [](ShopDir& d) { As(d).PatchFile("PBORN.NDX", 7 + 2 * 2, W(5)); },
     "PBORN.NDX: record 2, field Born: key 5, the data gives -32765"},
    {"index of another count",
     [](ShopDir& d) {
       Bytes b = As(d).ReadFile("TNAME.NDX");
       b.resize(b.size() - 2);
       b[5] = static_cast<std::uint8_t>(b.size() - 7);
       As(d).WriteFile("TNAME.NDX", b);
     },
     "TNAME.NDX: holds keys of 3 records, TOWNS.DAT has 4"},
    {"index of a broken size",
     [](ShopDir& d) {
       Bytes b = As(d).ReadFile("TNAME.NDX");
       b.push_back(0);
       As(d).WriteFile("TNAME.NDX", b);
     },
     "TNAME.NDX: size 18 is not that of a whole index (19 for 5 records)"},
    {"index cut short by a byte",
     [](ShopDir& d) {
       // An even size: the last key has only its first byte.
       Bytes b = As(d).ReadFile("TNAME.NDX");
       b.pop_back();
       As(d).WriteFile("TNAME.NDX", b);
     },
     "TNAME.NDX: size 16 is not that of a whole index (17 for 4 records)"},
    {"definition width",
     [](ShopDir& d) {
       // Field 2 (Born, a DATE) of PEOPLE claims 3 stored bytes.
       As(d).PatchFile("PEOPLE.FRM", 7 + 2 * (40 + 4), W(3));
     },
     "PEOPLE.FRM: field 2: stored width does not match its type"},
    {"record length", [](ShopDir& d) { As(d).PatchFile("TOWNS.FRM", 7 + 2 * 1, W(10)); },
     "TOWNS.FRM: record length 10 is shorter than its fields need"},
    {"link to a form without definition",
     [](ShopDir& d) {
       // Field 6 (Town) of PEOPLE names the form TOWNX.
       As(d).PatchFile("PEOPLE.FRM", 7 + 2 * (120 + 8), {'X'});
     },
     "PEOPLE.FRM: field 6: links to form TOWNX, which has no definition file"},
    {"link to a missing field",
     [](ShopDir& d) { As(d).PatchFile("PEOPLE.FRM", 7 + 2 * (140 + 10), W(7)); },
     "PEOPLE.FRM: field 7: links to field 7 of TOWNS, which has 2 fields"},
    {"shared index name",
     [](ShopDir& d) {
       // PEOPLE's Name index becomes TNAME, the index of TOWNS.
       As(d).PatchFile("PEOPLE.FRM", 7 + 2 * (20 + 12), {'T'});
     },
     "PEOPLE.FRM: field 1: index TNAME.NDX is also that of TOWNS field 2"},
    {"temporary left by an index save",
     [](ShopDir& d) {
       As(d).WriteFile("PNAME.NDX.$4242-1", Bytes{0xFD, 0, 0});
     },
     "PNAME.NDX.$4242-1: temporary file left by an index save that did not finish"},
    {"library entry outside the file",
     [](ShopDir& d) { As(d).PatchFile("SHOP.VSL", 7 + 2 * 11, W(30000)); },
     "SHOP.VSL: entry 1 (TOWNS): its image lies outside the file"},
};

TEST_P(CheckDamage, IsReportedOnItsOwnLine) {
  const Damage& d = kDamages[GetParam()];
  SCOPED_TRACE(d.name);
  d.apply(*this);
  const auto r = Vwkforms({"check", App()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The added newline makes the message match up to the end of its line. Other problem lines may
  // stand beside it.
  EXPECT_NE(r.out.find(std::string(d.line) + "\n"), std::string::npos) << r.out;
  const auto json = Vwkforms({"check", App(), "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"whole\": false"), std::string::npos) << json.out;
}

// The range follows the size of the table, so a new entry is run without a change here.
INSTANTIATE_TEST_SUITE_P(Kinds, CheckDamage,
                         ::testing::Range(0, static_cast<int>(std::size(kDamages))),
                         [](const auto& info) {
                           // GoogleTest does not allow blanks in test names, and the table's names
                           // have them.
                           return test::CaseName(kDamages[info.param].name);
                         });

TEST_F(CheckTest, KeysTheProgramSavesAreAcceptedAndDeletedRecordsAreNotJudged) {
  // A name with leading blanks: the program saves the key of the two blanks,
  // a build takes the first two letters; both are what the program writes.
  Patch("PEOPLE.DAT", Person(2, at::kName), {' ', ' ', 'B', 'o', 'b'});
  // The key of two blanks, 20h twice, so the byte order of the word does not matter.
  Patch("PNAME.NDX", 7 + 2 * 2, Word(0x2020));
  // Deleted person 3 holds a value no live record may hold (its key stays
  // in the index: deleted records have keys too).
  Patch("PEOPLE.DAT", Person(3, at::kBorn), Word(32000));
  // The key is changed to agree with the data, so the bad date is the one thing check could object
  // to.
  Patch("PBORN.NDX", 7 + 2 * 3, Word(32000));
  const auto r = Vwkforms({"check", App()});
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(CheckTest, JsonListsEachProblemWithItsRecordAndField) {
  Patch("PEOPLE.DAT", Person(2, at::kMember), {'Q'});
  const auto r = Vwkforms({"check", App(), "--json"});
  EXPECT_EQ(r.status, 1);
  // The whole output is compared, so the order of members, the line breaks and the escaped quotes
  // are part of what is fixed here. The counts still cover the whole application, deleted records
  // included.
  EXPECT_EQ(r.out,
            "{\"application\": \"SHOP.VSL\", \"whole\": false, \"forms\": 2, \"records\": 9, "
            "\"problems\": [\n  {\"file\": \"PEOPLE.DAT\", \"record\": 2, \"field\": \"Member\", "
            "\"message\": \"\\\"Q\\\" is neither of the toggle's two characters\"}\n], "
            "\"actions\": []}\n");
}

TEST_F(CheckTest, OnlyTheNamedFormsAreChecked) {
  Patch("PEOPLE.DAT", Person(2, at::kMember), {'Q'});
  // The damage is in PEOPLE, so naming TOWNS alone must give a clean result.
  EXPECT_EQ(Vwkforms({"check", App(), "TOWNS"}).status, 0);
  EXPECT_EQ(Vwkforms({"check", App(), "people"}).status, 1);
  const auto r = Vwkforms({"check", App(), "NOSUCH"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("NOSUCH: not a form of SHOP.VSL"), std::string::npos) << r.out;
}

TEST_F(CheckTest, RepairMovesAPartialTailAsideAndKeepsEveryRecord) {
  Bytes data = Read("shop/PEOPLE.DAT");
  // Copied before the tail is added, as the exact content repair has to bring back.
  const Bytes whole = data;
  data.insert(data.end(), {'t', 'a', 'i', 'l'});
  Write("PEOPLE.DAT", data);
  const auto r = Vwkforms({"repair", App()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PEOPLE.DAT: moved a partial record of 4 bytes into PEOPLE.TAIL"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Read("shop/PEOPLE.DAT"), whole);
  EXPECT_EQ(ReadText("shop/PEOPLE.TAIL"), "tail");
  // A second tail does not overwrite the first one.
  data = whole;
  data.push_back('2');
  Write("PEOPLE.DAT", data);
  EXPECT_EQ(Vwkforms({"repair", App()}).status, 0);
  EXPECT_EQ(ReadText("shop/PEOPLE.TAIL"), "tail");
  // The taken name gets a number, starting at 2, and the first file keeps its content.
  EXPECT_EQ(ReadText("shop/PEOPLE.TAIL.2"), "2");
}

// While the program has a form open, every command that reads or writes the
// application's files for good says so in one line naming the file, prints
// nothing else and changes nothing.
TEST_F(CheckTest, EveryCommandRefusesFilesAnotherProgramHolds) {
  WriteText("towns2.csv", "No,Town\n9,Nowhere\n");
  const std::vector<std::string> commands[] = {
      {"check", App()},
      {"repair", App()},
      {"pack", App(), "TOWNS"},
      {"import", Path("shop/TOWNS.FRM"), Path("towns2.csv"), "--replace"},
      {"import", Path("shop/TOWNS.FRM"), Path("towns2.csv"), "--append"},
      {"build", Path("SHOP.src"), "-o", Path("shop")},
  };
  {
    OpenForm program(Path("shop"), "TOWNS");
    const auto files = Snapshot();
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0]);
      const auto r = Vwkforms(args);
      EXPECT_EQ(r.status, 1);
      // The holder named: this test's own process, through the form it opened.
      EXPECT_TRUE(r.err.starts_with("TOWNS.DAT is open in another program (")) << r.err;
      EXPECT_TRUE(r.err.ends_with("(process " + std::to_string(::getpid()) +
                                  ")); close it and try again\n"))
          << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Snapshot(), files);
  }
  EXPECT_EQ(Vwkforms({"check", App()}).status, 0);
}

// A data file that is no regular file is never taken for an empty one.
TEST_F(CheckTest, ADataFileThatIsNoRegularFileIsRefused) {
  fs::remove(Path("shop/TOWNS.DAT"));
  // Opening a FIFO for reading normally blocks until a writer comes, so the commands must look at
  // the file's type before such an open or this test would hang. The regular file is removed first
  // because mkfifo fails on a name that exists.
  ASSERT_EQ(::mkfifo(Path("shop/TOWNS.DAT").c_str(), 0644), 0);
  for (const char* command : {"check", "repair"}) {
    const auto r = Vwkforms({command, App()});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("TOWNS.DAT: not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CheckTest, AJournalLeftByTheProgramIsRolledBackFirst) {
  const Bytes before = Read("shop/PEOPLE.DAT");
  Bytes changed = before;
  // X is no valid status byte, so if the change were not rolled back check would report record 2
  // and return 1.
  changed[Person(2, 0)] = 'X';  // a change in progress, not finished
  {
    // A journal as the program writes it before changing record 2; the
    // program then dies with the change half made.
    FakeDevice device;
    HostFiles files;
    Pc pc(device, files);
    Journal j(pc, {Path("shop/PEOPLE.DAT")});
    // Saves the whole of record 2 as it stands, since the file has not been changed yet.
    j.saveBytes(Path("shop/PEOPLE.DAT"), static_cast<std::int64_t>(Person(2, 0)), kPersonLength);
    j.write();
    // The copy must be made while j is alive: its end rolls back, and the journal file would not
    // be left for check to find.
    fs::copy_file(root_ / "shop" / "PEOPLE.DA$", root_ / "journal");
  }  // (the journal object rolls back here; the copy stays)
  fs::copy_file(root_ / "journal", root_ / "shop" / "PEOPLE.DA$");
  // Put in place after the block has ended, or the rollback there could touch the changed record.
  Write("PEOPLE.DAT", changed);
  // Beside it the empty journal a program keeps while a form is open, left
  // by a crash: it means no journal, and goes without a word.
  const Bytes towns = Read("shop/TOWNS.DAT");
  // Opening the stream for output creates the file, and with nothing written it stays at zero
  // bytes.
  std::ofstream(root_ / "shop" / "TOWNS.DA$", std::ios::binary).flush();
  const auto r = Vwkforms({"check", App()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PEOPLE.DA$: rolled back an unfinished change to PEOPLE.DAT\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("TOWNS.DA$"), std::string::npos) << r.out;
  EXPECT_EQ(Read("shop/PEOPLE.DAT"), before);
  EXPECT_EQ(Read("shop/TOWNS.DAT"), towns);
  EXPECT_FALSE(fs::exists(root_ / "shop" / "PEOPLE.DA$"));
  EXPECT_FALSE(fs::exists(root_ / "shop" / "TOWNS.DA$"));
}

TEST_F(CheckTest, APartialTailIsNeverLostWhenAWriteFails) {
  const Bytes whole = Read("shop/PEOPLE.DAT");
  Bytes data = whole;
  data.insert(data.end(), {'t', 'a', 'i', 'l'});
  // Fails the first, second and third write in turn, so repair is interrupted at different points.
  // Where repair makes fewer than n writes it simply finishes, which the test accepts too.
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    Write("PEOPLE.DAT", data);
    // A tail left by the previous pass would push the new one to PEOPLE.TAIL.2, and the test below
    // would read the old file. Removing a file that is not there is no error.
    fs::remove(root_ / "shop" / "PEOPLE.TAIL");
    {
      forms::AppFiles app(App());
      // The fault belongs to this object's files, so repair is called on the object directly and
      // not through the command line.
      app.files().faults().failNth(FileOp::kWrite, n, err::kDiskFull);
      try {
        forms::RepairApplication(app, {});
      } catch (const DosError&) {
      }
    }
    // Either the data file still has its tail, or it is cut and the tail is whole in PEOPLE.TAIL.
    // A copy already made while the data file is still uncut counts as kept.
    const bool kept = Read("shop/PEOPLE.DAT") == data;
    const bool moved = Read("shop/PEOPLE.DAT") == whole && ReadText("shop/PEOPLE.TAIL") == "tail";
    EXPECT_TRUE(kept || moved);
  }
}

TEST_F(CheckTest, RepairRebuildsOnlyTheIndexesThatDisagree) {
  Patch("PNAME.NDX", 7 + 2 * 2, Word(0x4141));
  const Bytes towns = Read("shop/TNAME.NDX");
  const Bytes born = Read("shop/PBORN.NDX");
  const auto r = Vwkforms({"repair", App()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Five keys for five records: deleted record 3 gets one too.
  EXPECT_NE(r.out.find("PNAME.NDX: rebuilt from PEOPLE.DAT (5 keys)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("PBORN.NDX"), std::string::npos) << r.out;
  EXPECT_EQ(Read("shop/TNAME.NDX"), towns);
  // PBORN belongs to the same data file as the damaged index, so repair has to decide index by
  // index, not form by form.
  EXPECT_EQ(Read("shop/PBORN.NDX"), born);
  EXPECT_EQ(Vwkforms({"check", App()}).status, 0);
}

// Those of index saves (written only under the lock repair holds) and those
// whose program has ended go; a running program's and look-alikes stay.
TEST_F(CheckTest, RepairRemovesTheTemporariesOfIndexSavesAndEndedPrograms) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string gone = std::to_string(ended);
  const std::string running = std::to_string(::getpid());
  Write("PNAME.NDX.$4242-1", Bytes{0xFD, 0, 0});
  Write("TNAME.NDX.$17-3", Bytes{0xFD});
  Write("NOTES.TXT.$" + running + "-1", Bytes{'n'});  // beside no index, its program runs
  Write("REPORT.TXT.$" + gone + "-2", Bytes{'r'});    // an output killed midway
  Write("PNAME.NDX.$x-1", Bytes{'k'});                // not a temporary's name
  const auto check = Vwkforms({"check", App()});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(
      check.out.find("REPORT.TXT.$" + gone +
                     "-2: temporary file left by a program that ended (process " + gone + ")\n"),
      std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("NOTES.TXT"), std::string::npos) << check.out;
  const Bytes index = Read("shop/PNAME.NDX");
  const auto r = Vwkforms({"repair", App()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PNAME.NDX.$4242-1: removed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TNAME.NDX.$17-3: removed"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(root_ / "shop" / "PNAME.NDX.$4242-1"));
  EXPECT_FALSE(fs::exists(root_ / "shop" / "TNAME.NDX.$17-3"));
  EXPECT_TRUE(fs::exists(root_ / "shop" / ("NOTES.TXT.$" + running + "-1")));
  EXPECT_FALSE(fs::exists(root_ / "shop" / ("REPORT.TXT.$" + gone + "-2")));
  EXPECT_TRUE(fs::exists(root_ / "shop" / "PNAME.NDX.$x-1"));
  EXPECT_EQ(Read("shop/PNAME.NDX"), index);
  EXPECT_EQ(Vwkforms({"check", App()}).status, 0);
}

TEST_F(CheckTest, RepairNeverRewritesARecord) {
  Patch("PEOPLE.DAT", Person(2, at::kMember), {'Q'});
  // Taken after the damage, so equality at the end means that repair changed no file at all.
  const auto before = Snapshot();
  const auto r = Vwkforms({"repair", App()});
  // The right toggle character cannot be worked out from the other files, so the problem remains
  // and the status stays 1.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("nothing to repair"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 2, field Member"), std::string::npos) << r.out;
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace vwk::test
