// Readers never write the application they read: the report program's
// outputs and every export refuse each file of the application, by its name,
// by another spelling of its path, through a symbolic link and through a hard
// link in another folder, and a journal or plan name in its folder before
// such a file exists. Nothing in the application's folder changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

class ApplicationOutputs : public ReportDir {
 protected:
  void SetUp() override {
    MakeDemo();
    // The pack builds the forms' index files, so there are .NDX files too.
    ASSERT_EQ(Vwkforms({"pack", Path("demo/CONTACTS"), "COMPANY"}).status, 0);
    ASSERT_TRUE(fs::exists(Path("demo/CONAME.NDX")));
    fs::create_directories(Path("elsewhere"));
  }

  // Every file of the folder with its bytes.
  std::map<std::string, Bytes> Folder(const std::string& rel) const {
    std::map<std::string, Bytes> all;
    for (const std::string& f : Files(rel))
      if (fs::is_regular_file(Path(rel + "/" + f))) all[f] = Read(rel + "/" + f);
    return all;
  }

  // The names whose bytes differ between two looks at a folder.
  static std::string Changed(const std::map<std::string, Bytes>& before,
                             const std::map<std::string, Bytes>& after) {
    std::string names;
    for (const auto& [name, bytes] : after)
      if (!before.contains(name) || before.at(name) != bytes) names += " " + name;
    for (const auto& [name, bytes] : before)
      if (!after.contains(name)) names += " " + name + "(gone)";
    return names;
  }

  RunResult Report(const std::string& output) {
    std::string error;
    const auto args = report::ParseBatchArgs(
        {Path("demo/CONTACTS"), "COMPANY", "BYSTATE", "--output", output, "--force"}, error);
    EXPECT_TRUE(args) << error;
    std::ostringstream out, err;
    RunResult r;
    r.status = report::RunBatch(*args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
};

// The ways one file can be named: its own path, another spelling of it, a
// symbolic link to it and a hard link in another folder; where the file is
// not there yet, only the first two.
std::vector<std::string> Spellings(const std::string& dir, const std::string& name, bool exists,
                                   const std::string& elsewhere, int n) {
  std::vector<std::string> out{dir + "/" + name, dir + "/../demo/./" + name};
  if (!exists) return out;
  const std::string hard = elsewhere + "/hard" + std::to_string(n) + ".txt";
  const std::string soft = elsewhere + "/soft" + std::to_string(n) + ".txt";
  fs::create_hard_link(dir + "/" + name, hard);
  fs::create_symlink(dir + "/" + name, soft);
  out.push_back(hard);
  out.push_back(soft);
  return out;
}

TEST_F(ApplicationOutputs, NoReportOrExportWritesAFileOfTheApplication) {
  struct Target {
    std::string name;
    bool exists;
  };
  const std::vector<Target> targets = {
      {"CONTACTS.VSL", true}, {"VWK-DB.Psl", true},   {"COMPANY.FRM", true},
      {"COMPANY.DAT", true},  {"CONTACT.DAT", true},  {"CALLS.DAT", true},
      {"CONAME.NDX", true},   {"company.dat", false},  // another spelling, case-free
      {"COMPANY.DA$", false}, {"COMPANY.PK$", false}, {"CONTACT.PK%", false},
      {"COMPANY.DBK", false}, {"CONTACT.FC#", false},
  };
  const std::string dir = Path("demo");
  int n = 0;
  long refused = 0;
  for (const Target& t : targets) {
    ASSERT_EQ(fs::exists(dir + "/" + t.name), t.exists) << t.name;
    for (const std::string& out : Spellings(dir, t.name, t.exists, Path("elsewhere"), n++)) {
      const auto before = Folder("demo");
      const auto linkBefore = Folder("elsewhere");
      const std::string named = forms::Upper(t.name);
      const std::vector<std::pair<std::string, RunResult>> runs = {
          {"Vrpt --output", Report(out)},
          {"export csv", Vwkforms({"export", dir + "/COMPANY.FRM", "-o", out})},
          {"export json",
           Vwkforms({"export", dir + "/CONTACT.FRM", "--format", "json", "-o", out})},
          {"export sql", Vwkforms({"export", dir + "/CONTACTS.VSL", "--format", "sql", "-o", out})},
          {"export sqlite",
           Vwkforms({"export", dir + "/COMPANY.FRM", "--format", "sqlite", "-o", out, "--force"})},
          {"decompile", Vwkforms({"decompile", dir + "/CONTACTS.VSL", "-o", out})},
      };
      for (const auto& [what, r] : runs) {
        // A build without SQLite refuses the sqlite format before anything.
        if (what == "export sqlite" && r.err.find("no SQLite") != std::string::npos) continue;
        EXPECT_EQ(r.status, 1) << what << " onto " << out << ": " << r.err;
        EXPECT_NE(r.err.find(out + ": is "), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(forms::Upper(r.err).find(named), std::string::npos) << what << ": " << r.err;
        ++refused;
      }
      EXPECT_EQ(Changed(before, Folder("demo")), "") << out;
      EXPECT_EQ(Changed(linkBefore, Folder("elsewhere")), "") << out;
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out)) || !t.exists ||
                  fs::hard_link_count(out) == 2)
          << out << " was replaced";
    }
  }
  EXPECT_GT(refused, 150);
  // The application still reads as it did: every check passes.
  const RunResult check = Vwkforms({"check", dir + "/CONTACTS"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST_F(ApplicationOutputs, OtherFilesAreWrittenAsBefore) {
  // Beside the application and anywhere else, under names of no kind the
  // programs keep: written, replaced with --force.
  for (const std::string& out :
       {Path("demo/BYSTATE.txt"), Path("demo/COMPANY.csv"), Path("elsewhere/COMPANY.DAT")}) {
    const RunResult r = Report(out);
    EXPECT_EQ(r.status, 0) << out << ": " << r.err;
    EXPECT_NE(ReadText(out.substr(root_.string().size() + 1)).find("Company"), std::string::npos);
    const RunResult e = Vwkforms({"export", Path("demo/COMPANY.FRM"), "-o", out});
    EXPECT_EQ(e.status, 0) << out << ": " << e.err;
  }
}

}  // namespace
}  // namespace vwk::test
