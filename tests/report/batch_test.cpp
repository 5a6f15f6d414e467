// The command line: exit status 0 done, 1 a named failure, 2 misuse; files
// written whole or not at all, and never replaced without --force.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "platform/host_files.h"
#include "platform/program_args.h"
#include "tests/report/report_fixture.h"
#include "tests/support/scoped_setting.h"

namespace vwk::test {
namespace {

// What one command line gave: its exit status and both streams as text. The status starts at -1,
// outside the 0, 1 and 2 that runs are expected to give.
struct BatchResult {
  int status = -1;
  std::string out, err;
};

// Gives each test its own demo application and a fixed clock, so that dates in the output can be
// compared as plain text.
class Batch : public ReportDir {
 protected:
  void SetUp() override {
    MakeDemo();
    ::setenv("VWK_CLOCK", "1990-07-04 10:30:00", 1);
  }
  // The environment belongs to the whole process, so the fixed time is removed here to keep it out
  // of tests that run later.
  void TearDown() override { ::unsetenv("VWK_CLOCK"); }

  // Arguments with "@" standing for the demo directory.
  BatchResult Run(std::vector<std::string> args) {
    // Only the first "@" of an argument is replaced, wherever it stands, which serves both
    // "@/a.txt" and "--output=@/b.csv".
    for (auto& a : args) {
      if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, Path("demo"));
    }
    BatchResult r;
    std::string error;
    const auto parsed = report::ParseBatchArgs(args, error);
    // A refused command line never reaches RunBatch. The 2 is set by this helper; the status of
    // the program itself is checked through VrptMain in MisuseTellsTheUsageOnTheErrorOutput.
    if (!parsed) {
      r.status = 2;
      r.err = error;
      return r;
    }
    std::ostringstream out, err;
    r.status = report::RunBatch(*parsed, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
};

TEST_F(Batch, ExitStatusAndMessages) {
  WriteText("demo/BADFIELD.RPD", "report COMPANY\ncolumn Company\ncolumn Colour\n");
  WriteText("demo/taken.txt", "keep me");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // in the error output
  };
  const std::vector<Case> cases = {
      {{"@/CONTACTS", "COMPANY", "BYSTATE", "--output", "@/a.txt"}, 0, ""},
      {{"@/CONTACTS.VSL", "CALLS", "CALLLOG", "--output=@/b.csv"}, 0, ""},
      {{"@/CONTACTS", "CONTACT", "LABELS", "--output", "@/c.txt"}, 0, ""},
      {{"@/CONTACTS", "COMPANY", "--output", "@/d.txt", "--columns", "Company,State"}, 0, ""},
      {{"--list", "@/CONTACTS"}, 0, ""},
      {{"@/CONTACTS", "COMPANY", "BYSTATE"}, -1, ""},  // the screens: not batch
      {{"@/CONTACTS", "COMPANY", "BYSTATE", "--output"}, 2, "--output needs a value"},
      {{"@/CONTACTS", "--output", "@/e.txt"}, 2, "needs the application and the form"},
      {{"@/CONTACTS", "COMPANY", "--format", "rtf", "--output", "x"}, 2, "--format is text"},
      {{"@/CONTACTS", "COMPANY", "BYSTATE", "--force"}, 2, "need --output FILE or --print"},
      {{"@/CONTACTS", "COMPANY", "BYSTATE", "extra", "--output", "x"}, 2, "too many arguments"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--list", "@/CONTACTS", "COMPANY"}, 2, "--list takes the application alone"},
      {{"@/CONTACTS", "COMPANY", "--output", "x", "--sort", "A,B,C,D"}, 2, "at most 3"},
      {{"@/CONTACTS", "COMPANY", "--output", "x", "--where", "State"}, 2, "FIELD=CRITERION"},
      {{"@/CONTACTS", "CONTACT", "LABELS", "--output", "@/f.csv"}, 2, "text or PDF only"},
      {{"@/CONTACTS", "CONTACT", "LABELS", "--output", "@/g.txt", "--sum", "Score"},
       2,
       "is a label definition"},
      {{"@/NOAPP", "COMPANY", "--output", "@/h.txt"}, 1, "no application (NOAPP.VSL)"},
      {{"@/contacts.vsl", "COMPANY", "--output", "@/j.txt"}, 0, ""},
      {{"@/CONTACTS.vsl", "COMPANY", "--output", "@/k.txt"}, 0, ""},
      {{"@/contacts", "COMPANY", "--output", "@/l.txt"}, 0, ""},
      {{"--list", "@/Contacts.Vsl"}, 0, ""},
      {{"@/CONTACTS.DAT", "COMPANY", "--output", "@/m.txt"}, 1, "no application"},
      {{"@/CONTACTS", "NOFORM", "--output", "@/h.txt"}, 1, "no definition file for the form"},
      {{"@/CONTACTS", "COMPANY", "NOREPORT", "--output", "@/h.txt"},
       1,
       "no report or labels named NOREPORT"},
      {{"@/CONTACTS", "COMPANY", "BADFIELD", "--output", "@/h.txt"},
       1,
       "BADFIELD.RPD:3: the form COMPANY has no field \"Colour\""},
      {{"@/CONTACTS", "CALLS", "BYSTATE", "--output", "@/h.txt"},
       1,
       "the definition is for the form COMPANY, not CALLS"},
      {{"@/CONTACTS", "COMPANY", "--output", "@/h.txt", "--columns", "Company,Colour"},
       1,
       "command line: the form COMPANY has no field \"Colour\""},
      {{"@/CONTACTS", "COMPANY", "BYSTATE", "--output", "@/taken.txt"},
       1,
       "taken.txt: exists, give --force to replace it"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    if (c.status < 0) {
      std::string error;
      const auto parsed = report::ParseBatchArgs(c.args, error);
      ASSERT_TRUE(parsed);
      EXPECT_TRUE(parsed->screens());
      continue;
    }
    const BatchResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
  }
  // Failed runs leave no file and no temporary behind; the taken file is kept.
  for (const auto& f : Files("demo")) {
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    EXPECT_EQ(f.find(".$"), std::string::npos) << f;
  }
  EXPECT_FALSE(fs::exists(Path("demo/h.txt")));
  EXPECT_EQ(ReadText("demo/taken.txt"), "keep me");
  // The files written: the format from the name, labels in text.
  EXPECT_TRUE(ReadText("demo/b.csv").starts_with("Type,Outcome,Date,"));
  EXPECT_NE(ReadText("demo/c.txt").find("Margaret Adams"), std::string::npos);
}

// Misuse of the whole program: the fault and the usage on the error output,
// nothing on the standard output, exit status 2.
TEST_F(Batch, MisuseTellsTheUsageOnTheErrorOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line of the error output
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "Vrpt: unknown option '--bogus'"},
      {{"-x"}, "Vrpt: unknown option '-x'"},
      {{"-x", Path("demo/CONTACTS"), "COMPANY"}, "Vrpt: unknown option '-x'"},
      {{Path("demo/CONTACTS"), "COMPANY", "--", "-x", "--output"},
       "Vrpt: too many arguments: \"--output\""},
      {{Path("demo/CONTACTS"), "COMPANY", "--output"}, "Vrpt: --output needs a value"},
      {{"--list"}, "Vrpt: --list takes the application alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::ostringstream out, err;
    auto* const oldOut = std::cout.rdbuf(out.rdbuf());
    auto* const oldErr = std::cerr.rdbuf(err.rdbuf());
    const int status = report::VrptMain(c.args);
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), c.message + "\n" + std::string(UsageLine(report::VrptHelp())) + "\n");
  }
}

TEST_F(Batch, ForceReplacesAndListTellsEachFormsDefinitions) {
  WriteText("demo/out.txt", "old");
  auto r = Run({"@/CONTACTS", "COMPANY", "BYSTATE", "--output", "@/out.txt", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The fixed clock of SetUp, 1990-07-04, appears month first at the top of the page; its presence
  // also shows that "old" was replaced from the first byte.
  EXPECT_TRUE(ReadText("demo/out.txt").starts_with("07-04-1990"));

  WriteText("demo/BROKEN.LBD", "labels CONTACT\nsize width=0\n");
  r = Run({"--list", "@/CONTACTS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      "COMPANY\n  BYSTATE   report\nCONTACT\n  LABELS    labels\nCALLS\n  CALLLOG   report\n");
  EXPECT_NE(r.err.find("BROKEN.LBD:2: the label width must be a whole number from 1 to 255"),
            std::string::npos)
      << r.err;
}

TEST_F(Batch, AdHocOptionsMakeAReport) {
  // An output of "-" goes to the output stream, which Run collects in r.out, and "-Employees"
  // sorts from the highest number down.
  auto r = Run({"@/CONTACTS", "COMPANY", "--output", "-", "--format", "csv", "--columns",
                "Company,Employees", "--group", "State", "--sum", "Employees", "--count", "--sort",
                "-Employees", "--where", "State=PA"});
  ASSERT_EQ(r.status, 0) << r.err;
  // State=PA leaves two companies in a single group, so its total and the grand total agree: 150 +
  // 75 = 225 employees, count 2. Record rows leave the Count column empty, and rows end in CR LF.
  EXPECT_EQ(r.out,
            "Type,State,Company,Employees,Count\r\n"
            "record,PA,Keystone Data Systems,150,\r\n"
            "record,PA,Franklin Printing Co.,75,\r\n"
            "total,PA,,225,2\r\n"
            "grand total,,,225,2\r\n");
  // --no-totals leaves the total rows out.
  r = Run({"@/CONTACTS", "COMPANY", "--output", "-", "--format", "csv", "--columns", "Company",
           "--where", "State=PA", "--no-totals"});
  // With no sort requested Franklin comes before Keystone, the reverse of the run above. The Count
  // column stays in the header even though no total row fills it.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Type,Company,Count\r\nrecord,Franklin Printing Co.,\r\n"
            "record,Keystone Data Systems,\r\n");
}

TEST_F(Batch, ReadsAsAReader) {
  // The application's files are the same after reports of every kind.
  std::map<std::string, std::string> before;
  for (const auto& f : Files("demo")) before[f] = ReadText("demo/" + f);
  for (const char* r : {"BYSTATE", "CALLLOG", "LABELS"}) {
    const char* form = std::string(r) == "BYSTATE"   ? "COMPANY"
                       : std::string(r) == "CALLLOG" ? "CALLS"
                                                     : "CONTACT";
    EXPECT_EQ(Run({"@/CONTACTS", form, r, "--output", "-"}).status, 0);
  }
  std::map<std::string, std::string> after;
  for (const auto& f : Files("demo")) after[f] = ReadText("demo/" + f);
  EXPECT_EQ(after, before);

  // While a writer holds the data file, the report is refused, naming it.
  HostFiles files;
  const int h = files.open(Path("demo/COMPANY.DAT"), OpenHow::kReadWrite);
  files.lock(h, true);
  const ScopedSetting patience("VWK_LEVEL_WAIT_MS", kShortLevelWaitMs);
  const BatchResult r = Run({"@/CONTACTS", "COMPANY", "BYSTATE", "--output", "@/held.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("COMPANY.DAT"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("demo/held.txt")));
  files.close(h);
  EXPECT_EQ(Run({"@/CONTACTS", "COMPANY", "BYSTATE", "--output", "@/held.txt"}).status, 0);
}

// A criterion is taken as query by form takes it, or refused where it has
// no reading at all: the option (exit 2) or FILE:line (exit 1), the field and
// why. A pattern part the "*" rule does not test is told, not refused.
TEST_F(Batch, CriteriaThatCannotBeReadAreRefusedPatternsWarned) {
  WriteText("demo/BADWHERE.RPD", "report COMPANY\ncolumn Company\nwhere Employees \">abc\"\n");
  struct Case {
    std::vector<std::string> where;  // --where values, or {"BADWHERE"} for the definition
    int status;
    std::vector<std::string> companies;  // listed, in order (status 0)
    std::string err;                     // the whole error output
  };
  const std::vector<Case> cases = {
      {{"Employees=>abc"}, 2, {}, "Vrpt: --where \"Employees=>abc\": \"abc\" is no number\n"},
      {{"Employees=1,000"}, 2, {}, "Vrpt: --where \"Employees=1,000\": \"1,000\" is no number\n"},
      {{"Employees=>8 <x"}, 2, {}, "Vrpt: --where \"Employees=>8 <x\": \"x\" is no number\n"},
      {{"Employees=<"}, 2, {}, "Vrpt: --where \"Employees=<\": a number is missing after > or <\n"},
      {{"Founded=>13/45/1990"},
       2,
       {},
       "Vrpt: --where \"Founded=>13/45/1990\": \"13/45/1990\" is no date\n"},
      {{"Founded=<12/31/90 >1/1/80"},
       2,
       {},
       "Vrpt: --where \"Founded=<12/31/90 >1/1/80\": < comes before > in a range of dates\n"},
      {{"Phone=(21x"}, 2, {}, "Vrpt: --where \"Phone=(21x\": \"(21x\" is not digits\n"},
      {{"Colour=x"},
       2,
       {},
       "Vrpt: --where \"Colour=x\": the form COMPANY has no field \"Colour\"\n"},
      {{"BADWHERE"},
       1,
       {},
       "Vrpt: " + Path("demo/BADWHERE.RPD") +
           ":3: where Employees \">abc\": \"abc\" is no number\n"},
      {{"Employees=>8  <20"}, 0, {"Northwind Travel"}, ""},
      {{"Company=B*Supply"},
       0,
       {"Bayside Marine Supply", "Cobalt Software Inc.", "Harbor Freight Lines",
        "Orchard Valley Bank"},
       "Vrpt: warning: --where \"Company=B*Supply\": \"SUPPLY\" after the \"*\" is not tested: "
       "the pattern finds \"B\" anywhere\n"},
      {{"Company=*Supply*"},
       0,
       {},
       "Vrpt: warning: --where \"Company=*Supply*\": only the first \"*\" stands for any text: "
       "the pattern finds \"SUPPLY*\", its \"*\" included, anywhere\n"},
      {{"Company=*Supply"}, 0, {"Bayside Marine Supply", "Pioneer Electric Supply"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"@/CONTACTS", "COMPANY"};
    if (c.where.front() == "BADWHERE") {
      args.push_back("BADWHERE");
    } else {
      for (const auto& w : c.where) args.insert(args.end(), {"--where", w});
      args.insert(args.end(), {"--columns", "Company"});
    }
    args.insert(args.end(), {"--output", "-", "--format", "csv", "--no-totals"});
    SCOPED_TRACE(c.where.front());
    const BatchResult r = Run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status != 0) continue;
    std::vector<std::string> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("record,")) listed.push_back(line.substr(7, line.find(',', 7) - 7));
    EXPECT_EQ(listed, c.companies) << r.out;
  }
}

}  // namespace
}  // namespace vwk::test
