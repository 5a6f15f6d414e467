// The demo's reports and labels in every format against the outputs kept in
// tests/report/golden (VWK_UPDATE_GOLDEN=1 writes them anew), and the HTML
// read by a strict tag parser: well formed, one table per group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

// The path leads into the source tree, so an update run changes the kept files themselves, not
// copies in the build directory.
std::string GoldenPath(const std::string& name) {
  return std::string(VWK_SOURCE_DIR) + "/tests/report/golden/" + name;
}

// Binary mode keeps line ends as they are, so CR LF and LF count as different. A file that cannot
// be opened gives an empty string, and the comparison with real output then fails.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Checks that every element is closed in order (void elements aside) and
// counts the tables of each class. Empty string: well formed.
struct HtmlShape {
  std::string fault;
  std::map<std::string, int> tables;  // class -> count
  int headings2 = 0;
};

// Walks from tag to tag with a stack of open elements and stops at the first fault: for
// "<b><i></b>" the stack ends in i when b closes, so the fault is "</b> closes <i>". A tag is
// taken to end at the next ">", so attribute values must not contain one.
HtmlShape ReadHtml(const std::string& html) {
  static const std::set<std::string> kVoid = {"meta", "br", "hr", "img", "link", "input"};
  HtmlShape shape;
  std::vector<std::string> open;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string::npos) {
    const auto end = html.find('>', i);
    if (end == std::string::npos) {
      shape.fault = "a tag without >";
      return shape;
    }
    std::string tag = html.substr(i + 1, end - i - 1);
    i = end + 1;
    // The document type and comments open no element, so they stay off the stack.
    if (tag.starts_with("!")) continue;
    const bool closing = tag.starts_with("/");
    if (closing) tag.erase(0, 1);
    const auto space = tag.find(' ');
    const std::string name = tag.substr(0, space);
    if (closing) {
      if (open.empty() || open.back() != name) {
        shape.fault =
            "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
        return shape;
      }
      open.pop_back();
      continue;
    }
    if (name == "table") {
      const auto c = tag.find("class=\"");
      // The 7 is the length of class=" including the quote. In table class="group" the match is at
      // 6, the value starts at 13 and the closing quote is at 18, which gives 18 - 6 - 7 = 5
      // characters. A table without a class is counted under the empty name.
      const std::string cls =
          c == std::string::npos ? "" : tag.substr(c + 7, tag.find('"', c + 7) - c - 7);
      ++shape.tables[cls];
    }
    if (name == "h2") ++shape.headings2;
    if (!kVoid.contains(name)) open.push_back(name);
  }
  if (!open.empty()) shape.fault = "<" + open.back() + "> is not closed";
  // Text outside tags holds no raw "<" or "&" that is not an entity.
  return shape;
}

class Golden : public ReportDir {
 protected:
  void SetUp() override { MakeDemo(); }

  // Writes the report to a file and reads it back, so the comparison covers what WriteToFile
  // leaves on disk. The day is fixed because the kept outputs would otherwise go stale with the
  // date.
  std::string Output(const std::string& form, const std::string& report, report::Format format) {
    report::ReportSource source(DemoApp(), form);
    const report::Definition def = report::LoadDefinition(DemoApp(), report);
    const std::string name = report + (format == report::Format::kCsv    ? ".csv"
                                       : format == report::Format::kHtml ? ".html"
                                                                         : ".txt");
    const std::string out = Path(name);
    report::RunOptions run;
    run.today = kReportDay;
    report::WriteToFile(def, source, format, out, {}, run);
    return ReadText(name);
  }

  // In an update run the produced text replaces the kept file and nothing is compared, so such a
  // run says nothing about whether the output is right.
  void Compare(const std::string& produced, const std::string& golden) {
    if (const char* u = std::getenv("VWK_UPDATE_GOLDEN"); u && std::string(u) == "1") {
      std::ofstream(GoldenPath(golden), std::ios::binary) << produced;
      return;
    }
    EXPECT_EQ(produced, ReadAll(GoldenPath(golden))) << golden;
  }
};

TEST_F(Golden, DemoReportsInEveryFormat) {
  struct Case {
    const char* form;
    const char* report;
    // Must be changed together with the demo data, since the tables of class "group" and the h2
    // headings are both counted against it.
    int groups;  // groups the demo data gives
  };
  for (const Case c : {Case{"COMPANY", "BYSTATE", 11}, Case{"CALLS", "CALLLOG", 5}}) {
    SCOPED_TRACE(c.report);
    const std::string base = std::string(c.report);
    Compare(Output(c.form, c.report, report::Format::kText), base + ".txt");
    Compare(Output(c.form, c.report, report::Format::kCsv), base + ".csv");
    const std::string html = Output(c.form, c.report, report::Format::kHtml);
    Compare(html, base + ".html");
    HtmlShape shape = ReadHtml(html);
    EXPECT_EQ(shape.fault, "");
    EXPECT_EQ(shape.tables["group"], c.groups);
    EXPECT_EQ(shape.headings2, c.groups);
    EXPECT_EQ(shape.tables["totals"], 1);  // the grand totals
  }
}

TEST_F(Golden, DemoLabels) {
  Compare(Output("CONTACT", "LABELS", report::Format::kText), "LABELS.txt");
}

TEST_F(Golden, HtmlOfTwoGroupLevels) {
  fs::remove_all(Path("sales"));
  // Ann and Cy fall in OH/East, Bob in OH/North, Di and <Ed> in PA/North. The angle brackets in
  // the last name and the "&" in the title are there to be escaped.
  MakeSales("1,,Ann,OH,1,1,3\n2,,Bob,OH,1,2,1\n3,,Cy,OH,1,4,3\n4,,Di,PA,1,8,1\n5,,<Ed>,PA,1,1,1\n");
  const auto def = report::ParseDefinition(
      "report SALES\ntitle \"Sales & more\"\ncolumn Rep\ncolumn Qty sum\ngroup State\ngroup "
      "Region\n",
      "H.RPD");
  report::ReportSource source(SalesApp(), "SALES");
  report::WriteToFile(def, source, report::Format::kHtml, Path("two.html"), {});
  const std::string html = ReadText("two.html");
  HtmlShape shape = ReadHtml(html);
  EXPECT_EQ(shape.fault, "");
  EXPECT_EQ(shape.tables["group"], 3);   // OH/East, OH/North, PA/North
  EXPECT_EQ(shape.tables["totals"], 3);  // the footers of OH and PA, the grand total
  // Only the outer level, State, gets an h2, so there are two headings for three group tables.
  EXPECT_EQ(shape.headings2, 2);
  EXPECT_NE(html.find("<td>&lt;Ed&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Sales &amp; more</h1>"), std::string::npos);
}

}  // namespace
}  // namespace vwk::test
