// The report program's screens run whole: the real Vrpt headless from a key
// script on a copy of the demo application, its screens read back from the
// dumps and its files from the disk, and compared with what the report core
// produces for the same definition in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Vrpt/definition.h"
#include "Vrpt/report_run.h"
#include "Vrpt/ui/pager.h"
#include "Vrpt/writers.h"
#include "platform/cp437.h"
#include "platform/headless_device.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::report {
namespace {

namespace fs = std::filesystem;
using test::Slurp;

constexpr const char* kToday = "07-04-1990";  // the headless driver's default clock

std::vector<std::string> PreviewOf(const Document& doc) {
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    if (p > 0) lines.push_back(PageBreakLine(static_cast<int>(p) + 1));
    lines.insert(lines.end(), doc.pages[p].begin(), doc.pages[p].end());
  }
  return lines;
}

// 80 columns of a line from `left`, as the dump shows them (UTF-8).
std::string Shown(const std::string& line, std::size_t left = 0) {
  std::string s = left < line.size() ? line.substr(left, 80) : std::string();
  s.resize(80, ' ');
  return Cp437ToUtf8(s);
}

struct Ran {
  int status = -1;
  std::string err;
  std::map<std::string, ScreenDump> dumps;
};

class ScreensSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::canonical(scratch.dir);
    const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
    for (const char* f : {"CONTACTS.VSL", "COMPANY.FRM", "CONTACT.FRM", "CALLS.FRM", "COMPANY.DAT",
                          "CONTACT.DAT", "CALLS.DAT"})
      fs::copy_file(demo / f, dir / f);
    app = (dir / "CONTACTS.VSL").string();
  }

  // Runs Vrpt with the arguments in the scratch directory from the keys.
  Ran Run(const std::vector<std::string>& args, const std::string& keys) const {
    std::ofstream(dir / "keys.txt", std::ios::trunc) << keys;
    const std::string program = std::string(VWK_BINARY_DIR) + "/bin/Vrpt";
    const fs::path screen = dir / "screen.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      for (const char* v : {"VWK_PRINTER", "VWK_PRINTER_CP437", "VWK_ROWS", "VWK_CLOCK"})
        unsetenv(v);
      setenv("VWK_PRINTER", (dir / "printer.out").c_str(), 1);
      setenv("VWK_KEYS", (dir / "keys.txt").c_str(), 1);
      setenv("VWK_SCREEN", screen.c_str(), 1);
      if (!mouse) setenv("VWK_NOMOUSE", "1", 1);
      if (mouse) unsetenv("VWK_NOMOUSE");
      if (!terminal.empty()) setenv("VWK_TERMINAL_SIZE", terminal.c_str(), 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(125);
    }
    Ran r;
    const auto ws = test::WaitWithin(pid, 60);
    if (ws && WIFEXITED(*ws)) r.status = WEXITSTATUS(*ws);
    r.err = Slurp(dir / "err.txt");
    if (fs::exists(screen))
      for (ScreenDump& d : ReadScreenDumps(screen.string())) r.dumps[d.name] = std::move(d);
    return r;
  }

  // The document the core makes of a definition here, as the preview shows it.
  std::vector<std::string> Expected(const Definition& def,
                                    const std::string& form = "COMPANY") const {
    ReportSource source(app, form);
    RunOptions options;
    options.today = kToday;
    return PreviewOf(RunToDocument(def, source, options));
  }
  // The file the core writes for a definition.
  std::string ExpectedText(const Definition& def, Format format = Format::kText) const {
    ReportSource source(app, "COMPANY");
    RunOptions options;
    options.today = kToday;
    const std::string path = (dir / "expected.out").string();
    WriteToFile(def, source, format, path, {true, true}, options);
    return Slurp(path);
  }

  test::ScratchDir scratch{"vrptscreens"};
  fs::path dir;
  std::string app;
  std::string terminal;  // VWK_TERMINAL_SIZE, "" for a terminal as large as the grid
  bool mouse = false;
};

std::string Row(const ScreenDump& d, int row) {
  return static_cast<std::size_t>(row) <= d.text.size() ? d.text[static_cast<std::size_t>(row - 1)]
                                                        : std::string();
}

// A wide report, double spaced, with pages of 12 lines: companies by state.
ReportDef WideReport() {
  ReportDef def;
  def.form = "COMPANY";
  def.titles = {"Companies by state"};
  def.pageLength = 12;
  def.pageWidth = 132;
  def.doubleSpaced = true;
  def.columns = {{"Company", "", 0, 0, 0},
                 {"City", "", 0, 0, 0},
                 {"State", "", 0, 0, 0},
                 {"Notes", "", 0, 0, 0},
                 {"Employees", "", 0, kStatSum, 0}};
  def.sort = {{"State", false, 0}, {"Company", false, 0}};
  return def;
}

TEST_F(ScreensSession, PreviewPagesScrollsFindsAndSavesAFile) {
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  const std::vector<std::string> lines = Expected(WideReport());
  ASSERT_GT(lines.size(), 2u * kPagerRows);
  std::size_t widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, l.size());
  ASSERT_GT(widest, 80u);
  std::size_t dayton = 0;
  while (dayton < lines.size() && lines[dayton].find("Dayton") == std::string::npos) ++dayton;
  ASSERT_LT(dayton, lines.size());
  // An older file of that name: kept at the first answer (No), replaced at
  // the second (Yes).
  std::ofstream(dir / "STATES.TXT") << "keep me\n";

  const Ran r = Run({app, "COMPANY", "STATES"},
                    "<mark first><PgDn><mark pgdn><End><mark last><Home><C-Right><mark right>"
                    "<C-Left>FDayton<Enter><mark found>"
                    "T<Enter><Enter><mark kept>T<Enter>Y<mark written>P<mark printed>"
                    "C<Enter>H<Enter>"
                    "<Esc><mark menu>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("first") && r.dumps.count("written") && r.dumps.count("menu"));

  const ScreenDump& first = r.dumps.at("first");
  EXPECT_NE(Row(first, 1).find("STATES: report on COMPANY"), std::string::npos);
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(Row(first, row), Shown(lines[row - 2])) << row;
  EXPECT_EQ(Row(r.dumps.at("pgdn"), 2), Shown(lines[kPagerRows]));
  EXPECT_EQ(Row(r.dumps.at("last"), 24), Shown(lines.back())) << r.dumps.at("last").screenText();
  EXPECT_EQ(Row(r.dumps.at("right"), 2), Shown(lines[0], widest - 80));

  // The match is on the screen, highlighted.
  const ScreenDump& found = r.dumps.at("found");
  bool seen = false;
  for (int row = 2; row <= 24; ++row) {
    const auto at = Row(found, row).find("Dayton");
    if (at == std::string::npos) continue;
    seen = true;
    EXPECT_NE(found.attrs[static_cast<std::size_t>(row - 1)][at],
              found.attrs[static_cast<std::size_t>(row - 1)][at + 6]);
  }
  EXPECT_TRUE(seen);

  EXPECT_NE(Row(r.dumps.at("kept"), 25).find("STATES.TXT is kept"), std::string::npos);
  EXPECT_NE(Row(r.dumps.at("written"), 25).find("Text written to STATES.TXT"), std::string::npos);
  EXPECT_EQ(Slurp(dir / "STATES.TXT"), ExpectedText(WideReport()));
  EXPECT_EQ(Slurp(dir / "STATES.CSV"), ExpectedText(WideReport(), Format::kCsv));
  EXPECT_EQ(Slurp(dir / "STATES.HTM"), ExpectedText(WideReport(), Format::kHtml));
  // The printer got what the core prints for it.
  EXPECT_NE(Row(r.dumps.at("printed"), 25).find("Printed"), std::string::npos);
  {
    ReportSource source(app, "COMPANY");
    RunOptions options;
    options.today = kToday;
    setenv("VWK_PRINTER", (dir / "expected.prn").c_str(), 1);
    PrintReport(WideReport(), source, options);
    unsetenv("VWK_PRINTER");
  }
  EXPECT_EQ(Slurp(dir / "printer.out"), Slurp(dir / "expected.prn"));
  EXPECT_FALSE(Slurp(dir / "printer.out").empty());
  // Esc from the preview: the main screen with the menu bar.
  EXPECT_NE(Row(r.dumps.at("menu"), 1).find("Report"), std::string::npos);
  EXPECT_NE(Row(r.dumps.at("menu"), 9).find("Form:        COMPANY"), std::string::npos)
      << r.dumps.at("menu").screenText();
}

std::string Backspaces(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += "<BS>";
  return keys;
}

// The preview's Write, answered Yes to replace, onto the application's own
// files by name and by a hard link: refused on row 25, naming the file,
// and every file of the application as it was.
TEST_F(ScreensSession, WriteWithYesNeverReplacesAFileOfTheApplication) {
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  fs::create_directories(dir / "out");
  fs::create_hard_link(dir / "CONTACT.DAT", dir / "out" / "people.txt");
  for (const std::string target : {"COMPANY.DAT", "CONTACTS.VSL", "out/people.txt"}) {
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) before[e.path().filename().string()] = Slurp(e.path());
    const Ran r =
        Run({app, "COMPANY", "STATES"}, "T" + Backspaces(12) + target + "<Enter>Y<mark w>");
    ASSERT_TRUE(r.dumps.count("w")) << target << ": " << r.err;
    const std::string row = Row(r.dumps.at("w"), 25);
    EXPECT_NE(row.find("is "), std::string::npos) << target << ": " << row;
    EXPECT_EQ(row.find("written to"), std::string::npos) << target << ": " << row;
    for (const auto& [name, bytes] : before) {
      if (name == "keys.txt" || name == "screen.txt" || name == "err.txt") continue;
      EXPECT_TRUE(Slurp(dir / name) == bytes) << target << ": " << name << " changed";
    }
  }
  EXPECT_TRUE(Slurp(dir / "out" / "people.txt") == Slurp(dir / "CONTACT.DAT"));
}

// Paged from the top with PgDn on terminals of 25, 24 and 23 rows, the
// preview shows every line of the report exactly once, the title row with
// "Line N of M" and the key legend always in view, also while Find asks for
// its text on row 25.
TEST_F(ScreensSession, PagingShowsEveryLineOnceOnShortTerminals) {
  // Double spaced pages with blank lines, and the call log without one
  // between its heading and its grand total: nothing the terminal could
  // leave out instead of the pager's own blank rows.
  ReportDef dense;
  dense.form = "CALLS";
  dense.pageLength = 0;
  dense.pageHeading = false;
  dense.columns = {{"Date", "", 0, 0, 0}, {"Contact", "", 0, 0, 0}, {"Minutes", "", 0, 0, 0}};
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  SaveDefinition(dense, (dir / "DENSE.RPD").string());
  for (const auto& [name, form, def, find] :
       {std::tuple{"STATES", "COMPANY", WideReport(), "Dayton"},
        std::tuple{"DENSE", "CALLS", dense, "Moreno"}}) {
    const std::vector<std::string> lines = Expected(def, form);
    const int n = static_cast<int>(lines.size());
    ASSERT_GT(n, kPagerRows) << name;  // more than a screenful at every size
    for (const int rows : {25, 24, 23}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(rows) + " rows");
      terminal = "80x" + std::to_string(rows);
      const int body = rows - 2;  // the lines a screenful shows
      const int pages = (n + body - 1) / body;
      std::string keys = "<mark p0>";
      for (int p = 1; p <= pages; ++p) keys += "<PgDn><mark p" + std::to_string(p) + ">";
      keys += std::string("<Home>/<mark asking>") + find + "<Enter><mark found><Esc>";
      const Ran r = Run({app, form, name}, keys);
      EXPECT_EQ(r.status, 0) << r.err;
      std::vector<int> seen(static_cast<std::size_t>(n), 0);
      int lastTop = -1;
      for (int p = 0; p <= pages; ++p) {
        const auto d = r.dumps.find("p" + std::to_string(p));
        ASSERT_NE(d, r.dumps.end()) << p;
        const ScreenDump& dump = d->second;
        ASSERT_NE(dump.row(1), nullptr);
        ASSERT_NE(dump.row(25), nullptr) << dump.screenText();
        EXPECT_NE(dump.row(25)->find("PgUp PgDn"), std::string::npos) << dump.screenText();
        const std::string& title = *dump.row(1);
        const auto at = title.find("Line ");
        ASSERT_NE(at, std::string::npos) << title;
        const int top = std::stoi(title.substr(at + 5)) - 1;
        EXPECT_NE(title.find(" of " + std::to_string(n)), std::string::npos) << title;
        if (p < pages) {
          EXPECT_EQ(top, p * body) << "page " << p;
        } else {
          EXPECT_EQ(top, lastTop) << "PgDn on the last page stays";
        }
        if (top == lastTop) continue;
        lastTop = top;
        // The text rows the terminal shows: the body's, then blank rows.
        int shownRows = 0;
        for (int g = 2; g <= 24; ++g) {
          const std::string* row = dump.row(g);
          if (!row) continue;
          const int i = top + shownRows++;
          if (shownRows > body) {
            ADD_FAILURE() << "more rows than the terminal has: " << g;
            break;
          }
          if (i < n) {
            EXPECT_EQ(*row, Shown(lines[static_cast<std::size_t>(i)])) << "grid row " << g;
            ++seen[static_cast<std::size_t>(i)];
          } else {
            EXPECT_EQ(*row, std::string(80, ' ')) << "grid row " << g;
          }
        }
        EXPECT_EQ(shownRows, body) << dump.screenText();
      }
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << "line " << i + 1;
      for (const char* mark : {"asking", "found"}) {
        const auto d = r.dumps.find(mark);
        ASSERT_NE(d, r.dumps.end());
        ASSERT_NE(d->second.row(1), nullptr) << mark << "\n" << d->second.screenText();
        EXPECT_NE(d->second.row(1)->find("Line "), std::string::npos) << mark;
        EXPECT_NE(d->second.row(25), nullptr) << mark;
      }
    }
  }
}

// Ctrl+C is the way out: from a list and the preview back to the main
// screen, at the menu bar (a pull-down open or not) the end of the program,
// never the highlighted item.
TEST_F(ScreensSession, CtrlCLeavesAndNeverChooses) {
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    bool ended;        // the program ended at the Ctrl+C
    const char* row9;  // of the main screen after it
  } cases[] = {
      {"preview", {app, "COMPANY", "STATES"}, "<C-C><mark after>", false, "Form:        COMPANY"},
      {"form list", {"CONTACTS"}, "<C-C><mark after>", false, "Form:        (none"},
      {"definition list", {app, "COMPANY"}, "<C-C><mark after>", false, "Form:        COMPANY"},
      {"pull-down", {app}, "<Esc><Down><mark open><C-C><mark after>", true, ""},
      {"menu bar", {}, "<C-C><mark after>", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran r = Run(c.args, c.keys);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.ended) {
      // Nothing chosen: no list, no preview was drawn after it, the screen is cleared.
      EXPECT_EQ(r.dumps.count("after"), 0u) << r.dumps.at("after").screenText();
      ASSERT_EQ(r.dumps.count("end"), 1u);
      EXPECT_EQ(r.dumps.at("end").screenText().find_first_not_of(" \n"), std::string::npos)
          << r.dumps.at("end").screenText();
    } else {
      ASSERT_EQ(r.dumps.count("after"), 1u);
      const ScreenDump& d = r.dumps.at("after");
      EXPECT_NE(Row(d, 1).find("Report"), std::string::npos) << d.screenText();
      EXPECT_NE(Row(d, 9).find(c.row9), std::string::npos) << d.screenText();
    }
  }
}

// A selection whose pattern has a part the "*" rule does not test is run
// as the rule reads it, and the preview says so on row 25.
TEST_F(ScreensSession, PreviewTellsOfAPatternPartNotTested) {
  std::ofstream(dir / "WARN.RPD") << "report COMPANY\ncolumn Company\nwhere Company \"B*Supply\"\n";
  const Ran r = Run({app, "COMPANY", "WARN"}, "<mark shown><Down><mark next>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("shown") && r.dumps.count("next"));
  EXPECT_NE(Row(r.dumps.at("shown"), 25).find("WARN.RPD:3: where Company \"B*Supply\": \"SUPPLY\""),
            std::string::npos)
      << Row(r.dumps.at("shown"), 25);
  EXPECT_EQ(Row(r.dumps.at("next"), 25).find("Note:"), std::string::npos);
}

TEST_F(ScreensSession, ApplicationAloneOffersItsFormsThenTheirDefinitions) {
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  const Ran r = Run({"CONTACTS"}, "<mark forms>C<Enter><mark defs><Enter><mark preview>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("forms") && r.dumps.count("defs") && r.dumps.count("preview"));
  const std::string forms = r.dumps.at("forms").screenText();
  // The lists are not drawn over the lines of the main screen: the
  // application is named once, whole, on row 2.
  for (const char* list : {"forms", "defs"}) {
    for (int row = 1; row <= 25; ++row) {
      const std::string text = Row(r.dumps.at(list), row);
      if (text.find("CONTACTS.VSL") != std::string::npos) {
        EXPECT_EQ(row, 2) << list << "\n" << r.dumps.at(list).screenText();
        EXPECT_NE(text.find(app), std::string::npos) << text;
      }
    }
  }
  for (const char* f : {"CALLS", "COMPANY", "CONTACT"}) EXPECT_NE(forms.find(f), std::string::npos);
  EXPECT_NE(r.dumps.at("defs").screenText().find("STATES   report"), std::string::npos);
  EXPECT_NE(Row(r.dumps.at("preview"), 1).find("STATES: report on COMPANY"), std::string::npos);
}

TEST_F(ScreensSession, DesignerMakesAReportThatTheBatchModeRuns) {
  // New Report, a group on State (the second field starting with S), a
  // selection typed into the blank form's State field, saved as OHIO.
  const std::string keys =
      "<Esc><Down><Down><Enter><mark designer>"
      "<Down><Down><Enter><Enter>SS<Enter><mark grouped><Esc>"
      "<Down><Enter><Tab*7>OH<F10><mark selected>"
      "<Right><Right><Enter>OHIO<Enter><mark saved>";
  const Ran r = Run({app, "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir / "OHIO.RPD")) << r.err;

  ReportSource source(app, "COMPANY");
  ReportDef expected = DefaultReport(source);
  expected.groups = {{"State", "", "", false, 0}};
  expected.where = {{"State", "OH", 0}};
  const Definition saved = ParseDefinition(Slurp(dir / "OHIO.RPD"), "OHIO.RPD");
  ASSERT_TRUE(std::holds_alternative<ReportDef>(saved));
  const ReportDef& got = std::get<ReportDef>(saved);
  ASSERT_EQ(got.groups.size(), 1u);
  EXPECT_EQ(got.groups[0].field, "State");
  ASSERT_EQ(got.where.size(), 1u);
  EXPECT_EQ(got.where[0].field, "State");
  EXPECT_EQ(got.where[0].text, "OH");
  EXPECT_EQ(WriteDefinition(got), WriteDefinition(expected));

  // The batch mode runs it; only the Ohio companies are listed.
  const std::string out = (dir / "ohio.txt").string();
  const std::string command = std::string(VWK_BINARY_DIR) + "/bin/Vrpt '" + app +
                              "' COMPANY OHIO --output '" + out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = Slurp(out);
  EXPECT_NE(text.find("Delmar Office Furniture"), std::string::npos) << text;
  EXPECT_EQ(text.find("Cobalt Software"), std::string::npos) << text;
  // The designer's preview showed the same first lines.
  const std::vector<std::string> lines = Expected(expected);
  ASSERT_TRUE(r.dumps.count("saved"));
  EXPECT_EQ(Row(r.dumps.at("saved"), 13), Shown(lines[0]));
}

TEST_F(ScreensSession, LabelDesignerMakesLabelsThatTheBatchModeRuns) {
  // New Labels; Label Size: width and height kept, 2 across, the rest
  // kept; saved as MAIL.
  const std::string keys =
      "<Esc><Right><Down><Down><Enter><mark designer>"
      "<Down><Enter><Enter><Enter>2<Enter><Enter><Enter><Enter><Enter>"
      "<Right><Right><Enter>MAIL<Enter><mark saved>";
  const Ran r = Run({app, "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir / "MAIL.LBD")) << r.err;
  ReportSource source(app, "COMPANY");
  LabelDef expected = DefaultLabels(source);
  expected.across = 2;
  const Definition saved = ParseDefinition(Slurp(dir / "MAIL.LBD"), "MAIL.LBD");
  ASSERT_TRUE(std::holds_alternative<LabelDef>(saved));
  EXPECT_EQ(std::get<LabelDef>(saved).across, 2);
  EXPECT_EQ(WriteDefinition(saved), WriteDefinition(expected));
  ASSERT_TRUE(r.dumps.count("saved"));
  EXPECT_NE(Row(r.dumps.at("saved"), 25).find("Saved " + (dir / "MAIL.LBD").string()),
            std::string::npos);

  const std::string out = (dir / "mail.txt").string();
  const std::string command = std::string(VWK_BINARY_DIR) + "/bin/Vrpt '" + app +
                              "' COMPANY MAIL --output '" + out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Slurp(out), ExpectedText(expected));
}

// A label sheet chosen by name: the summary shows its size and places,
// Label Size says the sheet sets them, and the saved labels name the sheet.
TEST_F(ScreensSession, LabelDesignerChoosesASheet) {
  const std::string keys =
      "<Esc><Right><Down><Down><Enter>"  // Labels, New Labels...
      "<Down*5><Enter><Down*6><Enter>"   // Sheet...: 2x7 at 12 characters an inch
      "<Up*4><Enter><mark size>"         // Label Size...
      "<Right><Right><Enter>SHEETS<Enter><mark saved>";
  const Ran r = Run({app, "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("size") && r.dumps.count("saved"));
  const std::string summary = r.dumps.at("size").screenText();
  EXPECT_NE(summary.find("Sheet    2x7 at 12 cpi: "), std::string::npos) << summary;
  EXPECT_NE(Row(r.dumps.at("size"), 25).find("The 2x7 sheet sets the size"), std::string::npos)
      << summary;
  ReportSource source(app, "COMPANY");
  LabelDef expected = DefaultLabels(source);
  expected.sheet = "2x7";
  expected.cpi = 12;
  ASSERT_TRUE(fs::exists(dir / "SHEETS.LBD")) << r.err;
  EXPECT_EQ(Slurp(dir / "SHEETS.LBD"), WriteDefinition(expected));
}

// In the Selection form a click moves to the field clicked; the question
// on leaving the designer goes from row 25 once answered, Esc included.
TEST_F(ScreensSession, SelectionTakesAClickAndTheQuestionLeavesRow25) {
  mouse = true;
  const std::string keys =
      "<Esc><Down><Down><Enter>"             // Report, New Report...
      "<Down*3><Enter><mark form>"           // Design, Selection...
      "<press 11 46><release 11 46>OH<F10>"  // a click in State, its criterion
      "<Esc><mark asked><Esc><mark stayed>"  // Quit: Save the changes? Esc stays
      "<Esc>YCLICKED<Enter><mark saved>";    // Quit, Yes, the name
  const Ran r = Run({app, "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("asked") && r.dumps.count("stayed"));
  EXPECT_NE(Row(r.dumps.at("asked"), 25).find("Save the changes?"), std::string::npos)
      << r.dumps.at("asked").screenText();
  EXPECT_EQ(Row(r.dumps.at("stayed"), 25).find("Save the changes?"), std::string::npos)
      << r.dumps.at("stayed").screenText();
  ASSERT_TRUE(fs::exists(dir / "CLICKED.RPD")) << r.err;
  const Definition saved = ParseDefinition(Slurp(dir / "CLICKED.RPD"), "CLICKED.RPD");
  const auto& where = std::get<ReportDef>(saved).where;
  ASSERT_EQ(where.size(), 1u) << Slurp(dir / "CLICKED.RPD");
  EXPECT_EQ(where[0].field, "State");
  EXPECT_EQ(where[0].text, "OH");
}

// Every column command, a descending sort and an option, through the keys;
// the saved definition is the default one changed the same way in code.
TEST_F(ScreensSession, DesignerColumnsSortAndOptions) {
  const std::string keys =
      "<Down><Down><Enter>"                        // Report, New Report...
      "<Enter>"                                    // Design, Columns...
      "<Enter><End><Enter>"                        // column 1: Remove
      "<End><Enter>E<Enter>"                       // add a column: Employees
      "<Enter><Enter>Staff<Enter>"                 // its Heading...
      "<Enter><Down><Enter>8<Enter>"               // its Width...
      "<Enter><Down><Down><Enter><Enter><Esc>"     // its Totals...: Sum
      "<Enter><Down*5><Enter><mark columns><Esc>"  // Move Left; out of the list
      "<Down><Enter><Enter>E<Enter>"               // Sort...: add Employees
      "<Enter><Down><Enter><Esc>"                  // ... descending
      "<Down*5><Enter><Down><Enter><Esc>"          // Options...: double spacing
      "<Right><Right><Enter>STAFF<Enter><mark saved>";
  const Ran r = Run({app, "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir / "STAFF.RPD")) << r.err;

  ReportSource source(app, "COMPANY");
  ReportDef expected = DefaultReport(source);
  ASSERT_GE(expected.columns.size(), 2u);
  expected.columns.erase(expected.columns.begin());
  expected.columns.push_back({"Employees", "Staff", 8, kStatSum, 0});
  std::swap(expected.columns[expected.columns.size() - 1],
            expected.columns[expected.columns.size() - 2]);
  expected.sort = {{"Employees", true, 0}};
  expected.doubleSpaced = true;
  // The new report's page followed its columns, and still does.
  expected.pageWidth = std::clamp(NaturalWidth(expected, source), 80, kMaxPageWidth);
  EXPECT_LT(expected.pageWidth, DefaultReport(source).pageWidth);
  EXPECT_EQ(Slurp(dir / "STAFF.RPD"), WriteDefinition(expected));
}

// A definition using every item the designer has no command for is opened,
// one old item is changed through the keys and it is saved: the file is the
// old text with that one change, every other line byte for byte.
TEST_F(ScreensSession, DesignerKeepsWhatItDoesNotEdit) {
  for (const char* f : {"CONTACT.FRM", "CONTACT.DAT"}) ASSERT_TRUE(fs::exists(dir / f));
  const std::string report =
      "report COMPANY\n"
      "title \"Companies by founding\"\n"
      "page length=40 width=100 margin=2 top=1 bottom=2\n"
      "footer \"Page {page} of {pages}, {date}\"\n"
      "column Company suppress\n"
      "column Employees decimals=2 percent=total sum\n"
      "column Credit_limit heading=Limit running=group\n"
      "compute Per_head \"Credit_limit / Employees\" heading=\"Per head\" width=12 decimals=2 "
      "sum\n"
      "ask State \"Which state?\"\n"
      "paper a4 margin=12mm\n"
      "sort Founded\n"
      "where Employees \">2\"\n"
      "group Founded header=\"Founded {Founded}\" by=year\n"
      "group Company first=1\n"
      "end\n";
  const std::string labels =
      "labels CONTACT\n"
      "size width=26 height=5\n"
      "layout across=3 spaces=1 lines=1 margin=0 down=10 top=3\n"
      "sheet 3x10 cpi=12\n"
      "line \"{First_name} {Last_name}\"\n"
      "line {City}\n"
      "ask City \"Which city?\"\n"
      "paper letter margin=0.25in\n"
      "sort Last_name\n"
      "end\n";
  // The texts are as the writer writes them, so that a save that keeps
  // everything gives them back unchanged.
  ASSERT_EQ(WriteDefinition(ParseDefinition(report, "ALL.RPD")), report);
  ASSERT_EQ(WriteDefinition(ParseDefinition(labels, "ALL.LBD")), labels);
  std::ofstream(dir / "ALL.RPD") << report;
  std::ofstream(dir / "ALLL.LBD") << labels;

  // Report, Design..., ALL; Design, Options..., double spacing on; Save.
  Ran r = Run({app, "COMPANY"},
              "<Esc><Down><Enter><Enter><Down*6><Enter><Down><Enter><Esc>"
              "<Right><Right><Enter><mark saved>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("saved"));
  EXPECT_NE(Row(r.dumps.at("saved"), 25).find("Saved"), std::string::npos)
      << r.dumps.at("saved").screenText();
  std::string changed = report;
  const std::string footer = "footer \"Page {page} of {pages}, {date}\"\n";
  changed.insert(changed.find(footer) + footer.size(), "spacing double\n");
  EXPECT_EQ(Slurp(dir / "ALL.RPD"), changed);

  // Labels, Design..., ALLL; Lines..., the second line moved up; Save.
  r = Run({app, "CONTACT"},
          "<Esc><Right><Down><Enter><Enter><Enter><Down><Enter><Down><Down><Enter><Esc>"
          "<Right><Right><Enter><mark saved>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("saved"));
  std::string moved = labels;
  const std::string first = "line \"{First_name} {Last_name}\"\n", second = "line {City}\n";
  moved.replace(moved.find(first), first.size() + second.size(), second + first);
  EXPECT_EQ(Slurp(dir / "ALLL.LBD"), moved);
}

// The report writer's newer items through the designer's keys: what a
// column shows and its repeated values, a group by year, the page footer and
// margins, a question; the saved file is the default report changed so.
TEST_F(ScreensSession, DesignerEditsFooterPercentGroupPartAndQuestions) {
  const std::string keys =
      "<Down><Down><Enter>"                                 // Report, New Report...
      "<Enter><End><Enter>E<Enter>"                         // Columns...: add Employees
      "<End><Up><Enter><Down*3><Enter>"                     // its Shows...
      "<Down><Down><Enter>"                                 // ... Percent of the Total
      "<Home><Enter><Down*4><Enter><Esc>"                   // column 1: repeated value blank
      "<Down><Down><Enter><Enter>FF<Enter>"                 // Groups...: add Founded
      "<Enter><Down*3><Enter><Down*3><Enter>"               // its By...: Year
      "<Enter><Down*3><Enter><mark part><Esc>"              // By... again: the whole value offered
      "<Esc><Down><Down><Enter><Enter><Enter>"              // Titles...: both kept
      "Page {page} of {pages}<Enter>"                       // the page footer
      "<Down><Enter><Enter><Enter><Enter>2<Enter>3<Enter>"  // Page Layout...: top, bottom
      "<Down><Down><Enter><Enter>SS<Enter>"                 // Questions...: add State
      "<Enter><Esc><mark asked>"                            // its question as offered
      "<Right><Right><Enter>NEWER<Enter><mark saved>";
  const Ran r = Run({app, "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir / "NEWER.RPD")) << r.err;
  ASSERT_TRUE(r.dumps.count("part") && r.dumps.count("saved"));
  // A date's group offers its parts.
  const std::string part = r.dumps.at("part").screenText();
  for (const char* item : {"The Whole Value", "Month", "Quarter", "Year"})
    EXPECT_NE(part.find(item), std::string::npos) << item << "\n" << part;
  EXPECT_NE(r.dumps.at("asked").screenText().find("State?"), std::string::npos)
      << r.dumps.at("asked").screenText();

  ReportSource source(app, "COMPANY");
  ReportDef expected = DefaultReport(source);
  ColumnDef employees("Employees", "", 0, 0, 0);
  employees.kind = ColumnKind::kPercentTotal;
  expected.columns.push_back(employees);
  expected.columns.front().suppress = true;
  GroupDef founded("Founded", "", "", false, 0);
  founded.part = GroupPart::kYear;
  expected.groups = {founded};
  expected.footers = {"Page {page} of {pages}"};
  expected.topMargin = 2;
  expected.bottomMargin = 3;
  expected.asks = {{"State", "State?", 0}};
  expected.pageWidth = std::clamp(NaturalWidth(expected, source), 80, kMaxPageWidth);
  EXPECT_EQ(Slurp(dir / "NEWER.RPD"), WriteDefinition(expected));

  // The batch mode runs it with the question answered.
  const std::string out = (dir / "newer.txt").string();
  const std::string command = std::string(VWK_BINARY_DIR) + "/bin/Vrpt '" + app +
                              "' COMPANY NEWER --param State=OH --output '" + out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(Slurp(out).find("Page 1 of "), std::string::npos) << Slurp(out);
}

// Esc at a question of the designer leaves what it asks about as it was:
// a heading, a group's header, the titles, the page, a label's close-up.
// The designer then has nothing to save.
TEST_F(ScreensSession, EscInTheDesignerChangesNothing) {
  ReportDef report = WideReport();
  report.columns[0].heading = "Firm";
  report.groups = {{"State", "S: {State}", "", false, 0}};
  SaveDefinition(report, (dir / "KEEP.RPD").string());
  LabelDef labels;
  labels.form = "CONTACT";
  labels.lines = {{"{First_name} {Last_name}", 0}, {"{City}", 0}};
  SaveDefinition(labels, (dir / "KEEPL.LBD").string());
  const struct {
    std::vector<std::string> args;
    std::string keys;
    fs::path file;
  } cases[] = {
      {{app, "COMPANY"},
       "<Esc><Down><Enter><Enter>"                    // Report, Design..., KEEP
       "<Enter><Enter><Enter><Esc><Esc>"              // Columns..., column 1, Heading...
       "<Down><Down><Enter><Enter><Enter><Esc><Esc>"  // Groups..., group 1, Header...
       "<Down><Down><Enter><Esc>"                     // Titles...
       "<Down><Enter><Esc>",                          // Page Layout...
       dir / "KEEP.RPD"},
      {{app, "CONTACT"},
       "<Esc><Right><Down><Enter><Enter>"  // Labels, Design..., KEEPL
       "<Down><Enter><Enter*6><Esc>"       // Label Size..., Esc at the close-up
       "<Down><Down><Enter><Esc><Esc>",    // Questions..., none added
       dir / "KEEPL.LBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const std::string before = Slurp(c.file);
    const Ran r = Run(c.args, c.keys + "<mark kept><Esc><mark left>");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.dumps.count("kept") && r.dumps.count("left"));
    EXPECT_EQ(Row(r.dumps.at("kept"), 2).find("(changed)"), std::string::npos)
        << r.dumps.at("kept").screenText();
    // Quit asks nothing: the main screen is back.
    EXPECT_EQ(r.dumps.at("left").screenText().find("Save the changes?"), std::string::npos)
        << r.dumps.at("left").screenText();
    EXPECT_EQ(Slurp(c.file), before);
  }
}

// The legend offers what the preview writes: CSV and HTML for a report,
// not for labels, which say where they go when asked for them.
TEST_F(ScreensSession, TheLegendOffersWhatIsWritten) {
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  LabelDef labels;
  labels.form = "COMPANY";
  labels.lines = {{"{Company}", 0}, {"{City}", 0}};
  SaveDefinition(labels, (dir / "FIRMS.LBD").string());
  const struct {
    const char* name;
    bool tables;
  } cases[] = {{"STATES", true}, {"FIRMS", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = Run({app, "COMPANY", c.name}, "<mark shown>C<mark csv><Esc><Esc>");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.dumps.count("shown") && r.dumps.count("csv"));
    const std::string legend = Row(r.dumps.at("shown"), 25);
    EXPECT_NE(legend.find("D PDF"), std::string::npos) << legend;
    EXPECT_EQ(legend.find("C CSV") != std::string::npos, c.tables) << legend;
    EXPECT_EQ(legend.find("H HTML") != std::string::npos, c.tables) << legend;
    const std::string after = Row(r.dumps.at("csv"), 25);
    EXPECT_EQ(
        after.find("Labels go to a text file, a PDF file or the printer.") != std::string::npos,
        !c.tables)
        << after;
  }
}

// What the command line names is opened, or what is wrong with it is said
// on row 25 of the main screen.
TEST_F(ScreensSession, CommandLineOpensOrSaysWhy) {
  SaveDefinition(WideReport(), (dir / "STATES.RPD").string());
  const struct {
    std::vector<std::string> args;
    int row;
    std::string shows;
  } cases[] = {
      {{"contacts", "company", "states"}, 1, " STATES: report on COMPANY"},
      {{"NOSUCH"}, 25, " NOSUCH.VSL: no such application file"},
      {{"CONTACTS", "CALLS", "STATES"}, 25, " STATES is a report on COMPANY, not on CALLS"},
      {{"CONTACTS", "NOFORM"}, 9, "  Form:        (none"},
      {{"CONTACTS", "COMPANY", "NONE"}, 25, " no report or labels named NONE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Ran r = Run(c.args, "<mark s>");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.dumps.count("s"));
    EXPECT_EQ(Row(r.dumps.at("s"), c.row).substr(0, c.shows.size()), c.shows)
        << r.dumps.at("s").screenText();
  }
}

// A report's question is asked before the preview, and its answer selects
// what the preview shows and what is written from it.
TEST_F(ScreensSession, QuestionsAreAskedBeforeThePreview) {
  ReportDef asked = WideReport();
  asked.asks.push_back({"State", "Which state?", 0});
  SaveDefinition(asked, (dir / "ASKED.RPD").string());
  const Ran r = Run({app, "COMPANY", "ASKED"},
                    "<mark asked>OH<Enter><mark shown>T<Enter><mark written><Esc>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("asked") && r.dumps.count("shown") && r.dumps.count("written"));
  EXPECT_NE(r.dumps.at("asked").screenText().find("Which state?"), std::string::npos)
      << r.dumps.at("asked").screenText();
  ReportDef oh = WideReport();
  oh.where.push_back({"State", "OH", 0});
  const std::vector<std::string> lines = Expected(oh);
  for (int row = 2; row <= 24 && row - 2 < static_cast<int>(lines.size()); ++row)
    EXPECT_EQ(Row(r.dumps.at("shown"), row), Shown(lines[static_cast<std::size_t>(row - 2)]))
        << row;
  EXPECT_EQ(Slurp(dir / "ASKED.TXT"), ExpectedText(oh));

  // An empty answer selects every record; Esc shows nothing.
  const Ran all = Run({app, "COMPANY", "ASKED"}, "<Enter><mark all><Esc>");
  ASSERT_TRUE(all.dumps.count("all"));
  const std::vector<std::string> every = Expected(WideReport());
  for (int row = 2; row <= 24; ++row)
    EXPECT_EQ(Row(all.dumps.at("all"), row), Shown(every[static_cast<std::size_t>(row - 2)]))
        << row << "\n"
        << all.dumps.at("all").screenText();
  const Ran esc = Run({app, "COMPANY", "ASKED"}, "<Esc><mark esc>");
  ASSERT_TRUE(esc.dumps.count("esc"));
  EXPECT_EQ(Row(esc.dumps.at("esc"), 1).find("ASKED: report on COMPANY"), std::string::npos)
      << esc.dumps.at("esc").screenText();
}

}  // namespace
}  // namespace vwk::report
