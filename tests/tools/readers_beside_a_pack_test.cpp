// Readers beside a pack at work (its plan held locked, a data file renamed
// away between two of its renames) and beside data files gone missing: no
// reader answers zero records where there are records.
#include <gtest/gtest.h>

#include "VWK-DB/files/pack_plan.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/read_pass.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "tests/tools/tools_support.h"
#include "tools/vwkforms/data/records.h"

namespace vwk::test {
namespace {

class ReadersBesideAPack : public ToolDir {
 protected:
  void SetUp() override { BuildDemo("demo"); }
  RunResult Export(const std::string& frm) { return Vwkforms({"export", Path("demo/" + frm)}); }
};

TEST_F(ReadersBesideAPack, APackAtWorkIsRefusedNotReadAsEmpty) {
  // The pack's plan, held locked as the pack holds it while it works, and
  // COMPANY.DAT between its two renames.
  HostFiles pack;
  const std::string plan = Path("demo/COMPANY.PK$");
  WriteText("demo/COMPANY.PK$", PackPlanText({"COMPANY", "CONTACT"}));
  const int h = pack.open(plan, OpenHow::kReadWrite);
  ASSERT_TRUE(pack.tryLock(h, true));
  fs::rename(Path("demo/COMPANY.DAT"), Path("demo/COMPANY.PK%"));
  for (const char* frm : {"COMPANY.FRM", "CONTACT.FRM"}) {
    const RunResult r = Export(frm);
    EXPECT_EQ(r.status, 1) << frm << ": " << r.out;
    EXPECT_NE(r.err.find("being packed by"), std::string::npos) << frm << ": " << r.err;
    EXPECT_NE(r.err.find("try again when the pack ends"), std::string::npos) << r.err;
  }
  // The pack's end: the plan gone, the files back.
  pack.close(h);
  fs::rename(Path("demo/COMPANY.PK%"), Path("demo/COMPANY.DAT"));
  fs::remove(plan);
  EXPECT_EQ(Export("COMPANY.FRM").status, 0);
}

// A plan whose lock cannot be asked about (an error of the disk) is no
// plan gone: the reader is refused, and the handle of the question is let go.
TEST_F(ReadersBesideAPack, APlanWhoseLockCannotBeAskedAboutStillRefuses) {
  WriteText("demo/COMPANY.PK$", PackPlanText({"COMPANY", "CONTACT"}));
  const auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  HostFiles reader;
  const auto before = openFiles();
  reader.faults().failNth(FileOp::kLock, 1, err::kDeviceIoError);
  const std::string why = forms::PendingPackRefusal(reader, Path("demo/COMPANY.DAT"));
  EXPECT_NE(why.find("COMPANY.DAT"), std::string::npos) << why;
  EXPECT_EQ(openFiles(), before);
}

TEST_F(ReadersBesideAPack, AMissingDataFileIsEmptyOnlyWhenNothingSaysItHasRecords) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& demo)> make;
    std::string frm;
    const char* evidence;  // "" when the form reads as empty
  };
  const Case cases[] = {
      {"a linked form's data file gone", [](const fs::path& d) { fs::remove(d / "COMPANY.DAT"); },
       "CONTACT.FRM", "CONTACT.DAT holds records that link to it"},
      {"the form's own file gone, others link to it",
       [](const fs::path& d) { fs::remove(d / "COMPANY.DAT"); }, "COMPANY.FRM",
       "CONTACT.DAT holds records that link to it"},
      {"gone, its index holds keys",
       [](const fs::path& d) {
         ASSERT_EQ(Vwkforms({"pack", d / "CONTACTS", "CONTACT"}).status, 0);
         fs::remove(d / "CONTACT.DAT");
       },
       "CONTACT.FRM", "CTNAME.NDX holds keys"},
      {"gone, a pack's old file beside it",
       [](const fs::path& d) { fs::rename(d / "CALLS.DAT", d / "CALLS.PK%"); }, "CALLS.FRM",
       "CALLS.PK% is there"},
      {"gone, the backup of a form change beside it",
       [](const fs::path& d) { fs::rename(d / "CALLS.DAT", d / "CALLS.DBK"); }, "CALLS.FRM",
       "CALLS.DBK is there"},
      {"gone, nothing says the form had records",
       [](const fs::path& d) { fs::remove(d / "CALLS.DAT"); }, "CALLS.FRM", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(Path("demo"));
    BuildDemo("demo");
    c.make(root_ / "demo");
    const RunResult r = Export(c.frm);
    if (*c.evidence == '\0') {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.what << ": " << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
    EXPECT_NE(r.err.find(c.evidence), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("vwkforms repair"), std::string::npos) << c.what << ": " << r.err;
  }
}

// A walk reads the form's records, then (when a CHOICE value is first
// wanted) the linked form's; a pack of both that runs whole in between must
// not pair the old links with the new linked records.
TEST_F(ReadersBesideAPack, AWalkRefusesLinkedRecordsAPackChangedAfterItsOwnRead) {
  const forms::FormView view(Path("demo/CONTACTS.VSL"), "CONTACT");
  int company = -1;
  for (std::size_t i = 0; i < view.columns().size(); ++i)
    if (view.columns()[i].kind == forms::ColumnKind::kChoice) company = static_cast<int>(i);
  ASSERT_GE(company, 0);
  // The companies of the live contacts (a deleted one keeps the number it
  // had, which the pack leaves alone).
  const auto live = [&](forms::RecordWalk& w, std::vector<std::string>& out) {
    if (w.bytes()[0] != '!') out.push_back(w.Value(company).text);
  };
  std::vector<std::string> before;
  {
    forms::RecordWalk walk(view, {});
    while (walk.Next()) live(walk, before);
  }
  forms::RecordWalk walk(view, {});
  ASSERT_TRUE(walk.Next());
  ASSERT_EQ(Vwkforms({"pack", Path("demo/CONTACTS"), "COMPANY"}).status, 0);
  try {
    std::vector<std::string> got;
    do {
      live(walk, got);
    } while (walk.Next());
    EXPECT_EQ(got, before) << "the old links read into the packed companies";
    ADD_FAILURE() << "the walk went on after the pack";
  } catch (const forms::ToolError& e) {
    EXPECT_NE(e.message.find("CONTACT.DAT: replaced while it was read"), std::string::npos)
        << e.message;
  }
  // A new walk reads the packed pair and gives the same companies.
  std::vector<std::string> after;
  forms::RecordWalk again(view, {});
  while (again.Next()) live(again, after);
  EXPECT_EQ(after, before);
}

// The export reads the CHOICE texts of the linked form first and the form
// after: a pack of the linked form run whole in between renumbers the
// form's links and puts a new linked file in place, so the texts read
// would belong to the old numbers. Here the linked file is put back by
// another copy while the form's pass runs, which is what the pack leaves.
TEST_F(ReadersBesideAPack, AnExportRefusesLinkedTextsWhoseFileWasReplacedBeforeItsPassEnded) {
  // Enough contacts for the export to hand on pieces before its pass ends.
  const RunResult exported = Export("CONTACT.FRM");
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::size_t eol = exported.out.find("\r\n");
  ASSERT_NE(eol, std::string::npos);
  // Each row again and again, numbered afresh (the first column).
  std::vector<std::string> rows;
  for (std::size_t at = eol + 2; at < exported.out.size();) {
    const std::size_t end = exported.out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::size_t comma = exported.out.find(',', at);
    rows.push_back(exported.out.substr(comma, end + 2 - comma));
    at = end + 2;
  }
  std::string many = exported.out.substr(0, eol + 2);
  for (int record = 1; many.size() < 512 * 1024; ++record)
    many += std::to_string(record) + rows[static_cast<std::size_t>(record) % rows.size()];
  WriteText("demo/many.csv", many);
  const RunResult imported =
      Vwkforms({"import", Path("demo/CONTACT.FRM"), Path("demo/many.csv"), "--replace"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const fs::path company = Path("demo/COMPANY.DAT");
  int pieces = 0;
  try {
    forms::ExportData(Path("demo/CONTACT.FRM"), {}, [&](std::string_view) {
      if (++pieces != 1) return;
      fs::copy_file(company, Path("demo/COMPANY.NEW"));
      fs::rename(Path("demo/COMPANY.NEW"), company);
    });
    ADD_FAILURE() << "the export paired its texts with a linked file no longer there";
  } catch (const forms::ToolError& e) {
    EXPECT_NE(e.message.find("COMPANY.DAT: replaced while it was read"), std::string::npos)
        << e.message;
  }
  EXPECT_GE(pieces, 1);
  // Read again, the pair is whole.
  EXPECT_EQ(Export("CONTACT.FRM").status, 0);
}

}  // namespace
}  // namespace vwk::test
