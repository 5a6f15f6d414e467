// A sort whose first field has its own index file takes the order of the
// index, reads each record once, and lists exactly what the sort in memory
// lists.

#include <string>
#include <vector>

#include "tests/report/report_fixture.h"
#include "tests/tools/sql_fixture.h"

namespace vwk::test {
namespace {

const char* const kItemsSource = R"(application ITEMS

palette
  b = white on blue
end

form ITEMS fill=b
Rep
Code
Qty
Day
Amount
fields
  Rep     1 10-29 TEXT    index=IREP
  Code    2 10-15 UPPER   index=ICODE
  Qty     3 10-15 INTEGER index=IQTY
  Day     4 10-19 DATE    index=IDAY
  Amount  5 10-21 MONEY   decimals=2
end
)";

// Ties in every field, a deleted record, blank dates and texts, texts that
// share their first two characters, and texts whose index keys do not order
// them as a sort does ("~" and "{" are keyed as blanks).
const char* const kItemsRows =
    "1,,Abel,OH,5,03-01-1990,1.00\n"
    "2,,abbot,OHIO,-3,,2.00\n"
    "3,,Ab,IN,5,01-15-1989,3.00\n"
    "4,yes,Zed,OH,1,03-01-1990,4.00\n"
    "5,,~tilde,OK,0,12-31-1990,5.00\n"
    "6,,{brace,OH,5,,6.00\n"
    "7,,Abe,IN,-3,03-01-1990,7.00\n"
    "8,,Moe,OHIO,32000,02-02-1990,8.00\n"
    "9,,Abel,OK,-32000,01-15-1989,9.00\n"
    "10,,,OH,5,03-01-1990,10.00\n"
    "11,,Zed,IN,0,,11.00\n";
constexpr long kItemsRecords = 11;

class IndexOrderTest : public ReportDir {
 protected:
  // The application in `dir`, with its index files built by the forms
  // program when `indexed`.
  void MakeItems(const std::string& dir, bool indexed) {
    WriteText("ITEMS.src", kItemsSource);
    auto r = Vwkforms({"build", Path("ITEMS.src"), "-o", Dir(dir)});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteText("ITEMS.csv", std::string("Record,Deleted,Rep,Code,Qty,Day,Amount\n") + kItemsRows);
    r = Vwkforms({"import", Path(dir + "/ITEMS.FRM"), Path("ITEMS.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    if (indexed) {
      { OpenForm open(Path(dir), "ITEMS"); }
      for (const char* n : {"IREP", "ICODE", "IQTY", "IDAY"})
        ASSERT_TRUE(fs::exists(Path(dir + "/" + n + ".NDX"))) << n;
    }
  }
};

TEST_F(IndexOrderTest, ListsWhatTheSortInMemoryListsReadingEachRecordOnce) {
  MakeItems("indexed", true);
  MakeItems("plain", false);
  struct Case {
    const char* name;
    std::string lines;  // after the columns
    const char* index;  // the index that gives the order; "" when sorted in memory
  };
  const std::vector<Case> cases = {
      {"integer", "sort Qty\n", "IQTY.NDX"},
      {"integer descending", "sort Qty descending\n", "IQTY.NDX"},
      {"integer, then text", "sort Qty\nsort Rep\n", "IQTY.NDX"},
      {"date with blanks", "sort Day\n", "IDAY.NDX"},
      {"date descending, then integer", "sort Day descending\nsort Qty\n", "IDAY.NDX"},
      {"text sharing first characters", "sort Code\n", "ICODE.NDX"},
      {"text descending", "sort Code descending\n", "ICODE.NDX"},
      {"group by an indexed text", "group Code\nsort Qty descending\n", "ICODE.NDX"},
      {"group by an indexed integer with a sum", "group Qty\n", "IQTY.NDX"},
      {"selection", "where Code \"OH\"\nsort Qty\n", "IQTY.NDX"},
      {"text the keys do not order", "sort Rep\n", ""},
      {"no index on the field", "sort Amount\n", ""},
      {"a group before an indexed sort field", "group Amount\nsort Qty\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string def =
        "report ITEMS\nheading off\npage length=0\ncolumn Rep\ncolumn Code\n"
        "column Qty sum\ncolumn Day\ncolumn Amount sum\n" +
        c.lines;
    report::RunStats byIndex, inMemory;
    const std::string expected = RunText(Path("plain/ITEMS.VSL"), def, &inMemory);
    EXPECT_EQ(RunText(Path("indexed/ITEMS.VSL"), def, &byIndex), expected);
    EXPECT_EQ(inMemory.index, "");
    EXPECT_EQ(fs::path(byIndex.index).filename().string(), c.index);
    // Every record read once, deleted ones included; none twice.
    EXPECT_EQ(byIndex.recordsRead, kItemsRecords);
    EXPECT_EQ(byIndex.records, inMemory.records);
  }
  // Labels sort the same way.
  const std::string labels =
      "labels ITEMS\nsize width=12 height=1\nlayout across=2\nline \"{Rep} {Qty}\"\nsort Qty "
      "descending\n";
  report::RunStats byIndex;
  const std::string expected = RunText(Path("plain/ITEMS.VSL"), labels);
  EXPECT_EQ(RunText(Path("indexed/ITEMS.VSL"), labels, &byIndex), expected);
  EXPECT_EQ(fs::path(byIndex.index).filename().string(), "IQTY.NDX");
  EXPECT_EQ(byIndex.recordsRead, kItemsRecords);
}

TEST_F(IndexOrderTest, AnIndexOlderThanItsDataIsNotUsed) {
  MakeItems("indexed", true);
  const std::string def =
      "report ITEMS\nheading off\npage length=0\ncolumn Rep\ncolumn Qty\nsort Qty\n";
  report::RunStats before, after;
  const std::string expected = RunText(Path("indexed/ITEMS.VSL"), def, &before);
  ASSERT_EQ(fs::path(before.index).filename().string(), "IQTY.NDX");
  const auto data = Path("indexed/ITEMS.DAT");
  fs::last_write_time(data, fs::last_write_time(data) + std::chrono::seconds(10));
  EXPECT_EQ(RunText(Path("indexed/ITEMS.VSL"), def, &after), expected);
  EXPECT_EQ(after.index, "");
}

}  // namespace
}  // namespace vwk::test
