// Groups and totals over chosen records: the edge cases of a report run, each
// checked against the whole text the report writes.
#include <gtest/gtest.h>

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

struct TotalsCase {
  const char* name;
  std::string definition;
  std::string rows;                        // SALES records (CSV)
  std::vector<int> blankAmount, blankQty;  // records whose bytes are made blanks
  std::string expected;
};

class Totals : public ReportDir {};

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

}  // namespace
}  // namespace vwk::test
