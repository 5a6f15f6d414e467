// The demo's reports and labels in every format against the outputs kept in
// tests/report/golden (VWK_UPDATE_GOLDEN=1 writes them anew), and the HTML
// read by a strict tag parser: well formed, one table per group.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "tests/report/html_shape.h"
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
    int groups;  // groups the demo data gives
  };
  for (const Case c : {Case{"COMPANY", "BYSTATE", 11}, Case{"CALLS", "CALLLOG", 5}}) {
    SCOPED_TRACE(c.report);
    const std::string base = std::string(c.report);
    Compare(Output(c.form, c.report, report::Format::kText), base + ".txt");
    Compare(Output(c.form, c.report, report::Format::kCsv), base + ".csv");
    const std::string html = Output(c.form, c.report, report::Format::kHtml);
    Compare(html, base + ".html");
    const report::Definition def = report::LoadDefinition(DemoApp(), c.report);
    const auto& r = std::get<report::ReportDef>(def);
    report::ReportSource source(DemoApp(), c.form);
    std::vector<bool> numeric;
    for (const auto& col : r.columns) numeric.push_back(source.Find(col.field)->numeric);
    CheckReportPage(ReadHtml(html), r.titles, numeric, c.groups, 0);
    TidyFindsNoErrors(html);
  }
}

TEST_F(Golden, DemoLabels) {
  Compare(Output("CONTACT", "LABELS", report::Format::kText), "LABELS.txt");
}

TEST_F(Golden, HtmlOfTwoGroupLevels) {
  fs::remove_all(Path("sales"));
  MakeSales("1,,Ann,OH,1,1,3\n2,,Bob,OH,1,2,1\n3,,Cy,OH,1,4,3\n4,,Di,PA,1,8,1\n5,,<Ed>,PA,1,1,1\n");
  const struct {
    const char* what;
    std::string groups;
    std::vector<std::string> titles;
    int breaks;
  } cases[] = {
      {"no page breaks asked", "group State\ngroup Region\n", {"Sales & more", "by state"}, 0},
      // Where the text pages break: after each footer of the group, the
      // last one's included (the grand total starts a page).
      {"a page after each state", "group State eject\ngroup Region\n", {"Sales & more"}, 2},
      {"a page after each region", "group State\ngroup Region eject\n", {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "report SALES\n";
    for (const auto& t : c.titles) text += "title \"" + t + "\"\n";
    text += "column Rep\ncolumn Qty sum\n" + c.groups;
    const auto def = report::ParseDefinition(text, "H.RPD");
    report::ReportSource source(SalesApp(), "SALES");
    report::WriteOptions options;
    options.force = true;
    report::WriteToFile(def, source, report::Format::kHtml, Path("two.html"), options);
    const std::string html = ReadText("two.html");
    const HtmlShape shape = ReadHtml(html);
    // OH, OH/East, OH/North, PA, PA/North.
    CheckReportPage(shape, c.titles, {false, true}, 5, c.breaks);
    EXPECT_NE(html.find("<td>&lt;Ed&gt;</td>"), std::string::npos);
    EXPECT_NE(html.find("<title>" + std::string(c.titles.empty() ? "Report" : "Sales &amp; more") +
                        "</title>"),
              std::string::npos);
    // The footers' texts in the first column, their sums under Qty.
    std::vector<std::string> totals;
    for (const HtmlRow& r : shape.rows)
      if (r.cls.starts_with("total")) totals.push_back(r.cells[0].text + "|" + r.cells[1].text);
    EXPECT_EQ(totals,
              (std::vector<std::string>{"Total East, 2 records|5", "Total North, 1 record|2",
                                        "Total OH, 3 records|7", "Total North, 2 records|9",
                                        "Total PA, 2 records|9", "Grand total, 5 records|16"}));
    TidyFindsNoErrors(html);
  }
}

// A total in the first column: the footer's text goes in a row of its own
// across the columns, which still line up.
TEST_F(Golden, HtmlFooterTextBesideAFirstColumnTotal) {
  fs::remove_all(Path("sales"));
  MakeSales("1,,Ann,OH,1,1,3\n2,,Bob,PA,1,2,1\n");
  const auto def =
      report::ParseDefinition("report SALES\ncolumn Qty sum\ncolumn Rep\ngroup State\n", "F.RPD");
  report::ReportSource source(SalesApp(), "SALES");
  report::WriteToFile(def, source, report::Format::kHtml, Path("f.html"), {});
  const std::string html = ReadText("f.html");
  const HtmlShape shape = ReadHtml(html);
  CheckReportPage(shape, {}, {true, false}, 2, 0);
  std::vector<std::string> totals;
  for (const HtmlRow& r : shape.rows)
    if (r.cls.starts_with("total"))
      for (const HtmlCell& c : r.cells) totals.push_back(c.text);
  EXPECT_EQ(totals, (std::vector<std::string>{"Total OH, 1 record", "1", "", "Total PA, 1 record",
                                              "2", "", "Grand total, 2 records", "3", ""}));
  TidyFindsNoErrors(html);
}

// A group field that is also a column is that column alone in CSV: a reader
// that takes cells by heading finds the key of every row there.
TEST_F(Golden, CsvGroupFieldShownOnce) {
  fs::remove_all(Path("sales"));
  MakeSales("1,,Ann,OH,1,1,3\n2,,Bob,PA,1,2,1\n3,,Cy,OH,1,4,3\n");
  const struct {
    const char* what;
    std::string columns;
    std::string expected;
  } cases[] = {
      {"the group field a column", "column State\ncolumn Rep\ncolumn Qty sum\n",
       "Type,State,Rep,Qty,Count\r\nrecord,OH,Ann,1,\r\nrecord,OH,Cy,4,\r\ntotal,OH,,5,2\r\n"
       "record,PA,Bob,2,\r\ntotal,PA,,2,1\r\ngrand total,,,7,3\r\n"},
      {"not a column", "column Rep\ncolumn Qty sum\n",
       "Type,State,Rep,Qty,Count\r\nrecord,OH,Ann,1,\r\nrecord,OH,Cy,4,\r\ntotal,OH,,5,2\r\n"
       "record,PA,Bob,2,\r\ntotal,PA,,2,1\r\ngrand total,,,7,3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto def =
        report::ParseDefinition("report SALES\n" + c.columns + "group State\n", "C.RPD");
    report::ReportSource source(SalesApp(), "SALES");
    report::WriteOptions options;
    options.force = true;
    report::WriteToFile(def, source, report::Format::kCsv, Path("g.csv"), options);
    EXPECT_EQ(ReadText("g.csv"), c.expected);
  }
}

}  // namespace
}  // namespace vwk::test
