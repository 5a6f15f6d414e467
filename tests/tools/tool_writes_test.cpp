// What vwkforms writes, it writes as the program would: an import replaces a
// data file that holds records only when told to and keeps the old one, rolls
// back what a crash left first, and neither import nor export ever writes
// through a link put in the way of a temporary or an output.
#include <gtest/gtest.h>
#include <unistd.h>

#include "VWK-DB/files/data_file.h"
#include "services/journal.h"
#include "tests/support/fake_device.h"
#include "tests/tools/shop_fixture.h"
#include "tests/tools/sql_fixture.h"
#include "tools/vwkforms/data/data_formats.h"
#ifdef VWK_HAVE_SQLITE
#include "tools/sqlite/sql_command.h"
#endif

namespace vwk::test {
namespace {

class ToolWrites : public ShopDir {
 protected:
  ToolWrites() {
    WriteText("towns2.csv", "No,Town\n7,Capital City\n8,Cypress Creek\n");
    WriteText("victim.txt", "keep me");
  }
  std::vector<std::string> Import(const std::string& flag) const {
    std::vector<std::string> args{"import", Path("shop/TOWNS.FRM"), Path("towns2.csv")};
    if (!flag.empty()) args.push_back(flag);
    return args;
  }
};

// A data file that holds records is replaced or added to only when the
// command says which, and the old file is kept beside it as FORM.BAK.
TEST_F(ToolWrites, ImportIntoRecordsNeedsReplaceOrAppendAndKeepsTheOldFile) {
  const Bytes old = Read("shop/TOWNS.DAT");
  const auto before = Snapshot();
  auto r = Vwkforms(Import(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Path("shop/TOWNS.DAT") +
                       " holds records; give --replace to replace them (the old file is kept as "
                       "TOWNS.BAK) or --append to add to them\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(
      Vwkforms({"import", Path("shop/TOWNS.FRM"), Path("towns2.csv"), "--replace", "--append"})
          .status,
      2);
  EXPECT_EQ(Snapshot(), before);

  const struct {
    const char* flag;
    std::size_t records;
  } cases[] = {{"--replace", 2}, {"--append", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    for (const auto& [name, bytes] : before) Write(name, bytes);
    fs::remove(Path("shop/TOWNS.BAK"));
    r = Vwkforms(Import(c.flag));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kept the old records as " + Path("shop/TOWNS.BAK")), std::string::npos)
        << r.out;
    EXPECT_EQ(Read("shop/TOWNS.BAK"), old);
    const Bytes now = Read("shop/TOWNS.DAT");
    EXPECT_EQ(now.size(), c.records * kTownLength);
    EXPECT_EQ(std::string(now.end() - kTownLength + 3, now.end()).substr(0, 13), "Cypress Creek");
  }
  // Into an empty data file no flag is needed and nothing is kept.
  fs::remove(Path("shop/TOWNS.BAK"));
  Write("TOWNS.DAT", {});
  r = Vwkforms(Import(""));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(Path("shop/TOWNS.BAK")));
}

// A change the program left half done when it was killed is rolled back
// before the import reads the file; the imported records then survive the
// program's next opening.
TEST_F(ToolWrites, ImportRollsBackALeftoverJournalFirst) {
  {
    FakeDevice device;
    HostFiles files;
    Pc pc(device, files);
    Journal j(pc, {Path("shop/TOWNS.DAT")});
    j.saveBytes(Path("shop/TOWNS.DAT"), 0, 4 * kTownLength);
    j.write();
    fs::copy_file(Path("shop/TOWNS.DA$"), Path("journal"));
  }  // (the journal object rolls back here; the copy stays)
  fs::copy_file(Path("journal"), Path("shop/TOWNS.DA$"));
  const auto r = Vwkforms(Import("--replace"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TOWNS.DA$: rolled back an unfinished change to TOWNS.DAT"),
            std::string::npos)
      << r.out;
  const Bytes imported = Read("shop/TOWNS.DAT");
  ASSERT_EQ(imported.size(), 2u * kTownLength);
  { OpenForm program(Path("shop"), "TOWNS"); }
  EXPECT_EQ(Read("shop/TOWNS.DAT"), imported);
}

// Links planted where the tools write: at the names a temporary may take
// (the old fixed name too) and at an export's output. The link's target is
// never written; an output that is a link is replaced by the file itself.
TEST_F(ToolWrites, NothingIsWrittenThroughAPlantedLink) {
  const std::string victim = Path("victim.txt");
  const std::string pid = std::to_string(::getpid());
  const std::string dat = Path("shop/TOWNS.DAT");
  for (const std::string& name : {dat + ".vwkforms-tmp", dat + ".$" + pid + "-1",
                                  dat + ".$" + pid + "-2", Path("out.csv.$") + pid + "-1"})
    fs::create_symlink(victim, name);
  auto r = Vwkforms(Import("--replace"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("shop/TOWNS.DAT").size(), 2u * kTownLength);
  EXPECT_FALSE(fs::is_symlink(dat));

  fs::create_symlink(victim, Path("out.csv"));
  r = Vwkforms({"export", Path("shop/TOWNS.FRM"), "-o", Path("out.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(Path("out.csv")));
  EXPECT_TRUE(ReadText("out.csv").starts_with("Record,"));
  EXPECT_EQ(ReadText("victim.txt"), "keep me");
}

#ifdef VWK_HAVE_SQLITE
// An existing database file is replaced only with --force; a refusal leaves
// it as it was, and a link there is replaced, not written through.
TEST_F(ToolWrites, ExportToAnExistingDatabaseNeedsForce) {
  forms::SetDatabaseWriter(&forms::WriteSqliteDatabase);  // as vwkforms' main does
  WriteText("old.db", "a table the user had");
  fs::create_symlink(Path("victim.txt"), Path("link.db"));
  for (const char* target : {"old.db", "link.db"}) {
    SCOPED_TRACE(target);
    const std::vector<std::string> args{"export", App(), "--format", "sqlite", Path(target)};
    const std::string was = ReadText(target);
    auto r = Vwkforms(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Path(target) + ": the file exists; give --force to replace it\n");
    EXPECT_EQ(ReadText(target), was);
    auto forced = args;
    forced.push_back("--force");
    r = Vwkforms(forced);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(Path(target)));
    EXPECT_TRUE(ReadText(target).starts_with("SQLite format 3"));
  }
  EXPECT_EQ(ReadText("victim.txt"), "keep me");
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find(".$"), std::string::npos) << e.path();
}
#endif

}  // namespace
}  // namespace vwk::test
