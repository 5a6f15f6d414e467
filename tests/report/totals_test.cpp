// Groups and totals over chosen records: the edge cases of a report run, each
// checked against the whole text the report writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

// Rep, State, Amount, Qty by state, without page heading or titles.
inline const char* const kByState = R"(report SALES
heading off
page length=0 width=60
column Rep width=10
column Amount sum
column Qty sum avg
group State
)";

// One run of the report: rows are imported into a new sales book, the listed records get blank
// bytes, and the definition's text output must equal expected in full.
struct TotalsCase {
  const char* name;
  std::string definition;
  // MakeSales puts the header line in front. The last value of a row is the number of a REGIONS
  // record: 1 is North, 2 the deleted South, 3 East, and 0 points at none.
  std::string rows;                        // SALES records (CSV)
  // Record numbers count from 1, as Patch does, deleted records included. An empty list leaves the
  // imported bytes alone.
  std::vector<int> blankAmount, blankQty;  // records whose bytes are made blanks
  // Blank lines and padding count, and "\f" stands directly before the first line of each later
  // page.
  std::string expected;
};

class Totals : public ReportDir {};

// The cells of one line of an import file (quotes around a cell with commas).
std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      cells.emplace_back();
    } else if (ch != '\r') {
      cells.back() += ch;
    }
  }
  return cells;
}

TEST_F(Totals, EdgeCases) {
  const std::string byState = kByState;
  const std::vector<TotalsCase> cases = {
      {"empty selection",
       byState + "where Rep \"ZZ\"\n",
       "1,,Ann,OH,10.00,1,1\n",
       {},
       {},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "\n"
       "Grand total, 0 records\n"
       "                  $0.00      0\n"
       "  Average\n"},
      {"one record",
       byState,
       "1,,Ann,OH,10.50,3,1\n",
       {},
       {},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH\n"
       "Ann              $10.50      3\n"
       "Total OH, 1 record\n"
       "                 $10.50      3\n"
       "  Average                  3.0\n"
       "\n"
       "Grand total, 1 record\n"
       "                 $10.50      3\n"
       "  Average                  3.0\n"},
      {"deleted records never listed, MONEY sums with cents",
       byState,
       "1,,Ann,OH,0.29,1,1\n2,yes,Bob,OH,999.99,50,1\n3,,Cy,OH,0.57,2,1\n"
       "4,,Di,PA,1234.05,4,3\n5,,Ed,PA,0.01,5,3\n",
       {},
       {},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH\n"
       "Ann               $0.29      1\n"
       "Cy                $0.57      2\n"
       "Total OH, 2 records\n"
       "                  $0.86      3\n"
       "  Average                  1.5\n"
       "\n"
       "State: PA\n"
       "Di            $1,234.05      4\n"
       "Ed                $0.01      5\n"
       "Total PA, 2 records\n"
       "              $1,234.06      9\n"
       "  Average                  4.5\n"
       "\n"
       "Grand total, 4 records\n"
       "              $1,234.92     12\n"
       "  Average                  3.0\n"},
      {"blank numbers: MONEY bytes never written; an INTEGER's two blanks are 8224",
       byState,
       "1,,Ann,OH,5.00,2,1\n2,,Bob,OH,7.00,4,1\n",
       {2},
       {1},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH\n"
       "Ann               $5.00  8,224\n"
       "Bob                          4\n"
       "Total OH, 2 records\n"
       "                  $5.00  8,228\n"
       "  Average              4,114.0\n"
       "\n"
       "Grand total, 2 records\n"
       "                  $5.00  8,228\n"
       "  Average              4,114.0\n"},
      {"a group crossing a page break",
       byState + "page length=10\n",
       "1,,Ann,OH,1,1,1\n2,,Bob,OH,1,1,1\n3,,Cy,OH,1,1,1\n4,,Di,OH,1,1,1\n5,,Ed,OH,1,1,1\n"
       "6,,Fay,OH,1,1,1\n7,,Gus,PA,1,1,1\n",
       {},
       {},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH\n"
       "Ann               $1.00      1\n"
       "Bob               $1.00      1\n"
       "Cy                $1.00      1\n"
       "Di                $1.00      1\n"
       "Ed                $1.00      1\n"
       "Fay               $1.00      1\n"
       "\fRep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH (continued)\n"
       "Total OH, 6 records\n"
       "                  $6.00      6\n"
       "  Average                  1.0\n"
       "\n"
       "State: PA\n"
       "Gus               $1.00      1\n"
       "\fRep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: PA (continued)\n"
       "Total PA, 1 record\n"
       "                  $1.00      1\n"
       "  Average                  1.0\n"
       "\n"
       "Grand total, 7 records\n"
       "                  $7.00      7\n"
       "  Average                  1.0\n"},
      {"a group footer on the last line",
       byState + "page length=10\n",
       "1,,Ann,OH,1,1,1\n2,,Bob,OH,1,1,1\n3,,Cy,OH,1,1,1\n4,,Di,OH,1,1,1\n5,,Ed,PA,1,1,1\n",
       {},
       {},

       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH\n"
       "Ann               $1.00      1\n"
       "Bob               $1.00      1\n"
       "Cy                $1.00      1\n"
       "Di                $1.00      1\n"
       "Total OH, 4 records\n"
       "                  $4.00      4\n"
       "  Average                  1.0\n"
       "\fRep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: PA\n"
       "Ed                $1.00      1\n"
       "Total PA, 1 record\n"
       "                  $1.00      1\n"
       "  Average                  1.0\n"
       "\n"
       "\fRep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "Grand total, 5 records\n"
       "                  $5.00      5\n"
       "  Average                  1.0\n"},
      {"two group levels, a group through the link",
       "report SALES\nheading off\npage length=0\ncolumn Rep width=6\ncolumn Qty sum\n"
       "group State\ngroup Region header=\"{State}/{Region}\"\ncount off\n",
       "1,,Ann,OH,1,1,3\n2,,Bob,OH,1,2,1\n3,,Cy,OH,1,4,3\n4,,Di,PA,1,8,1\n",
       {},
       {},
       "Rep       Qty\n"
       "------ ------\n"
       "State: OH\n"
       "  OH/East\n"
       "Ann         1\n"
       "Cy          4\n"
       "  Total East\n"
       "            5\n"
       "\n"
       "  OH/North\n"
       "Bob         2\n"
       "  Total North\n"
       "            2\n"
       "\n"
       "Total OH    7\n"
       "\n"
       "State: PA\n"
       "  PA/North\n"
       "Di          8\n"
       "  Total North\n"
       "            8\n"
       "\n"
       "Total PA    8\n"
       "\n"
       "Grand total\n"
       "           15\n"},
      {"summary only, double spacing",
       byState + "summary on\nspacing double\n",
       "1,,Ann,OH,1,1,1\n2,,Bob,OH,2,2,1\n3,,Cy,PA,4,4,3\n",
       {},
       {},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "Total OH, 2 records\n"
       "                  $3.00      3\n"
       "  Average                  1.5\n"
       "\n"
       "Total PA, 1 record\n"
       "                  $4.00      4\n"
       "  Average                  4.0\n"
       "\n"
       "Grand total, 3 records\n"
       "                  $7.00      7\n"
       "  Average                  2.3\n"},
      {"double spacing",
       byState + "spacing double\ncount off\ntotals off\n",
       "1,,Ann,OH,1,1,1\n2,,Bob,OH,2,2,1\n",
       {},
       {},
       "Rep              Amount    Qty\n"
       "---------- ------------ ------\n"
       "State: OH\n"
       "Ann               $1.00      1\n"
       "\n"
       "Bob               $2.00      2\n"
       "\n"
       "Total OH          $3.00      3\n"
       "  Average                  1.5\n"
       "\n"},
      {"linked values of deleted targets",
       "report SALES\nheading off\npage length=0\ncolumn Rep width=6\ncolumn Region\n",
       "1,,Ann,OH,1,1,1\n2,,Bob,OH,1,1,2\n3,,Cy,OH,1,1,3\n4,,Di,OH,1,1,0\n",
       {},
       {},
       "Rep    Region\n"
       "------ --------------------\n"
       "Ann    North\n"
       "Bob\n"
       "Cy     East\n"
       "Di\n"
       "\n"
       "Grand total, 4 records\n"},
      {"MONEY near its limits: sums of 9e17 beyond 64 bits of cents",
       "report SALES\nheading off\npage length=0 width=60\ncolumn Rep width=6\n"
       "column Amount width=30 sum\n",
       "1,,Ann,OH,900000000000000000,1,1\n2,,Bob,OH,900000000000000000,1,1\n"
       "3,,Cy,OH,-900000000000000000,1,1\n",
       {},
       {},
       "Rep                            Amount\n"
       "------ ------------------------------\n"
       "Ann                      ************\n"
       "Bob                      ************\n"
       "Cy                       ************\n"
       "\n"
       "Grand total, 3 records\n"
       "          $900,000,000,000,000,000.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("sales"));
    MakeSales(c.rows);
    for (const int n : c.blankAmount) Patch("sales/SALES.DAT", n, kAmountAt, std::string(8, ' '));
    for (const int n : c.blankQty) Patch("sales/SALES.DAT", n, kQtyAt, std::string(2, ' '));
    EXPECT_EQ(RunText(SalesApp(), c.definition), c.expected);
  }
}

// A value count counts what the rows show: a DATE shown blank, a text or
// PHONE left blank, is no value. The figures are counted here from the
// demo's own import files, apart from the report.
TEST_F(Totals, ValueCountsSkipWhatShowsBlank) {
  MakeDemo();
  const struct {
    const char* form;
    const char* field;   // as the report names it
    const char* column;  // in the import file
    bool blanks;         // the demo leaves some blank
  } cases[] = {
      {"CONTACT", "Birthday", "Birthday", true},       {"CONTACT", "Since", "Since", false},
      {"CALLS", "Follow_up_on", "Follow_up_on", true}, {"CALLS", "Date", "Date", false},
      {"CONTACT", "Mobile", "Mobile", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.form) + "." + c.field);
    // Non-blank values of live records in the import file.
    std::ifstream in(SamplesDir() + "/contacts/" + c.form + ".csv");
    std::string header;
    std::getline(in, header);
    const auto names = SplitCsvLine(header);
    const auto at =
        static_cast<std::size_t>(std::find(names.begin(), names.end(), c.column) - names.begin());
    ASSERT_LT(at, names.size());
    long expected = 0, live = 0;
    for (std::string line; std::getline(in, line);) {
      const auto cells = SplitCsvLine(line);
      if (cells.size() <= at || !cells[1].empty()) continue;
      ++live;
      if (cells[at].find_first_not_of(' ') != std::string::npos) ++expected;
    }
    if (c.blanks) {
      ASSERT_GT(live, expected) << "the field should have blanks to skip";
    }
    report::ReportSource source(DemoApp(), c.form);
    const report::Document d = report::RunToDocument(
        report::ParseDefinition(
            std::string("report ") + c.form + "\ncolumn " + c.field + " count\n", "C.RPD"),
        source);
    long counted = -1;
    for (const auto& r : d.rows)
      if (r.kind == report::RowKind::kGrandTotal && r.stat == report::kStatCount)
        counted = std::stol(r.cells.at(0));
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(d.stats.records, live);
  }
}

// A group's header is never the last line of a page: it goes to the next
// page with the group's first record. Every page length from the shortest
// that holds a header, a record and the headings, so that each header in
// turn falls at a page's foot.
TEST_F(Totals, AGroupHeaderStaysWithItsFirstRecord) {
  std::string rows;
  const char* states[] = {"OH", "PA", "NY", "MD", "VA"};
  for (int i = 0; i < 40; ++i)
    rows += std::to_string(i + 1) + ",,R" + std::to_string(i) + "," + states[(i * i + i / 3) % 5] +
            ",1.00,1,1\n";
  MakeSales(rows);
  int headersAtFoot = 0;
  for (int length = 10; length <= 24; ++length) {
    SCOPED_TRACE(length);
    const std::string text =
        RunText(SalesApp(), "report SALES\npage length=" + std::to_string(length) +
                                " width=60\ncolumn Rep width=10\ncolumn Amount sum\ngroup State\n");
    std::istringstream pages(text);
    for (std::string page; std::getline(pages, page, '\f');) {
      std::vector<std::string> lines;
      std::istringstream in(page);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      ASSERT_FALSE(lines.empty());
      const std::string& last = lines.back();
      if (last.starts_with("State: ") && last.find("(continued)") == std::string::npos) {
        ++headersAtFoot;
        ADD_FAILURE() << "a page ends on " << last << ":\n" << page;
      }
      EXPECT_LE(static_cast<int>(std::count(page.begin(), page.end(), '\n')), length) << page;
    }
  }
  EXPECT_EQ(headersAtFoot, 0);
}

// Minimum and maximum of a group are its own values, whatever their sign,
// and a group of blanks has none.
TEST_F(Totals, MinimumAndMaximumAreTheGroupsOwnValues) {
  MakeSales(
      "1,,Ann,OH,12.00,12,1\n2,,Bob,OH,30.00,30,1\n3,,Cy,PA,-5.00,-5,1\n4,,Di,PA,-2.00,-2,1\n"
      "5,,Ed,VA,7.00,7,1\n");
  Patch("sales/SALES.DAT", 5, kAmountAt, std::string(8, ' '));
  const std::string text =
      RunText(SalesApp(),
              "report SALES\nheading off\npage length=0 width=60\nsummary on\ncount off\n"
              "column Rep width=4\ncolumn Amount min max\ncolumn Qty min max\ngroup State\n");
  EXPECT_EQ(text,
            "Rep        Amount    Qty\n"
            "---- ------------ ------\n"
            "Total OH\n"
            "  Minimum  $12.00     12\n"
            "  Maximum  $30.00     30\n"
            "\n"
            "Total PA\n"
            "  Minimum  -$5.00     -5\n"
            "  Maximum  -$2.00     -2\n"
            "\n"
            "Total VA\n"
            "  Minimum              7\n"
            "  Maximum              7\n"
            "\n"
            "Grand total\n"
            "  Minimum  -$5.00     -5\n"
            "  Maximum  $30.00     30\n");
}

}  // namespace
}  // namespace vwk::test
