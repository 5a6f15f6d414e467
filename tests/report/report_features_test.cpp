// What report writers reach for beyond groups and sums: computed columns,
// percents, running totals, groups by part of a date or the first letters
// of a text, values not repeated, page footers and margins, questions asked
// when the report runs, and label sheets. Figures are worked out by hand.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/report/html_shape.h"
#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

inline const char* const kShopSource = R"(application SHOP

palette
  b = white on blue
end

form ORDERS fill=b
Rep
Day
Amount
Qty
Name
fields
  Rep     1 10-29 TEXT
  Day     2 10-19 DATE
  Amount  3 10-21 MONEY decimals=2
  Qty     4 10-15 INTEGER
  Name    5 10-29 TEXT
end
)";

// Five orders; the grand total of Amount is $500.00.
inline const char* const kOrders =
    "1,,Ann,01-15-1990,100.00,2,Adams\n"
    "2,,Bob,01-20-1990,50.00,3,Baker\n"
    "3,,Ann,02-03-1990,25.00,4,Allen\n"
    "4,,Cy,04-10-1990,75.00,1,Carter\n"
    "5,,Bob,12-31-1990,250.00,5,Brown\n";

class Features : public ReportDir {
 protected:
  void MakeShop(const std::string& rows) {
    WriteText("SHOP.src", kShopSource);
    auto r = Vwkforms({"build", Path("SHOP.src"), "-o", Dir("shop")});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteText("ORDERS.csv", "Record,Deleted,Rep,Day,Amount,Qty,Name\n" + rows);
    r = Vwkforms({"import", Path("shop/ORDERS.FRM"), Path("ORDERS.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string ShopApp() const { return Path("shop/SHOP.VSL"); }
};

// The words of each line that has any: the figures and their order, free
// of how many blanks stand between them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w, joined;
    while (words >> w) joined += (joined.empty() ? "" : " ") + w;
    if (!joined.empty()) out.push_back(joined);
  }
  return out;
}

struct FiguresCase {
  const char* name;
  std::string definition;
  std::vector<std::string> expected;  // Words() of the text
};

TEST_F(Features, FiguresWorkedOutByHand) {
  MakeShop(kOrders);
  const std::string head = "report ORDERS\nheading off\npage length=0 width=80\n";
  const std::vector<FiguresCase> cases = {
      {"percents of the month and of the year, a running total",
       head + "column Rep width=5\ncolumn Amount sum\n"
              "column Amount heading=Grp% percent=group\n"
              "column Amount heading=All% percent=total\n"
              "column Amount heading=Run running=report\n"
              "group Day by=month\nsort Day\n",
       {"Rep Amount Grp% All% Run",
        "----- ------------ ------- ------- ----------------",
        "Day: January 1990",
        "Ann $100.00 66.7% 20.0% $100.00",
        "Bob $50.00 33.3% 10.0% $150.00",
        "Total January 1990, 2 records",
        "$150.00 30.0% 30.0%",
        "Day: February 1990",
        "Ann $25.00 100.0% 5.0% $175.00",
        "Total February 1990, 1 record",
        "$25.00 5.0% 5.0%",
        "Day: April 1990",
        "Cy $75.00 100.0% 15.0% $250.00",
        "Total April 1990, 1 record",
        "$75.00 15.0% 15.0%",
        "Day: December 1990",
        "Bob $250.00 100.0% 50.0% $500.00",
        "Total December 1990, 1 record",
        "$250.00 50.0% 50.0%",
        "Grand total, 5 records",
        "$500.00 100.0% 100.0%"}},
      {"quarters, a running total starting again in each group",
       head + "column Rep width=5\ncolumn Amount sum\n"
              "column Amount heading=Run running=group\n"
              "group Day by=quarter\nsort Day\ncount off\n",
       {"Rep Amount Run", "----- ------------ ----------------", "Day: Q1 1990",
        "Ann $100.00 $100.00", "Bob $50.00 $150.00", "Ann $25.00 $175.00", "Total Q1 1990",
        "$175.00", "Day: Q2 1990", "Cy $75.00 $75.00", "Total Q2 1990", "$75.00", "Day: Q4 1990",
        "Bob $250.00 $250.00", "Total Q4 1990", "$250.00", "Grand total", "$500.00"}},
      {"years, each group's share of the level above it",
       head + "column Rep width=5\ncolumn Amount sum\ncolumn Amount heading=Pct percent=group\n"
              "group Day by=year\ngroup Rep\nsummary on\n",
       {"Rep Amount Pct", "----- ------------ -------", "Total Ann, 2 records", "$125.00 25.0%",
        "Total Bob, 2 records", "$300.00 60.0%", "Total Cy, 1 record", "$75.00 15.0%",
        "Total 1990, 5 records", "$500.00 100.0%", "Grand total, 5 records", "$500.00 100.0%"}},
      {"computed columns: arithmetic with the fields' formats, joined texts",
       head + "column Rep width=5\n"
              "compute Total \"Amount * Qty\" sum\n"
              "compute Half \"(Amount - 10) / 2\"\n"
              "compute Per \"Qty / 2\" width=6\n"
              "compute Who \"Name & ', ' & Rep\"\n"
              "count off\n",
       {"Rep Total Half Per Who",
        "----- ------------ ------------ ------ ------------------------------------------",
        "Ann $200.00 $45.00 1.00 Adams, Ann", "Bob $150.00 $20.00 1.50 Baker, Bob",
        "Ann $100.00 $7.50 2.00 Allen, Ann", "Cy $75.00 $32.50 0.50 Carter, Cy",
        "Bob $1,250.00 $120.00 2.50 Brown, Bob", "Grand total", "$1,775.00"}},
      {"groups by the first letter of a text",
       head + "column Name\ncolumn Qty sum\ngroup Name first=1\nsort Name\ncount off\n",
       {"Name Qty", "-------------------- ------", "Name: A", "Adams 2", "Allen 4", "Total A 6",
        "Name: B", "Baker 3", "Brown 5", "Total B 8", "Name: C", "Carter 1", "Total C 1",
        "Grand total 15"}},
      {"a text group in descending order around one in ascending order",
       head + "column Qty sum\ngroup Rep\ngroup Name\nsort Rep descending\ncount off\n",
       {"Qty",         "------",
        "Rep: Cy",     "Name: Carter",
        "1",           "Total Carter",
        "1",           "Total Cy",
        "1",           "Rep: Bob",
        "Name: Baker", "3",
        "Total Baker", "3",
        "Name: Brown", "5",
        "Total Brown", "5",
        "Total Bob",   "8",
        "Rep: Ann",    "Name: Adams",
        "2",           "Total Adams",
        "2",           "Name: Allen",
        "4",           "Total Allen",
        "4",           "Total Ann",
        "6",           "Grand total",
        "15"}},
      {"a value the line above shows is left blank",
       head + "column Rep suppress\ncolumn Qty\nsort Rep\ntotals off\n",
       {"Rep Qty", "-------------------- ------", "Ann 2", "4", "Bob 3", "5", "Cy 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    ASSERT_NO_THROW(text = RunText(ShopApp(), c.definition)) << c.definition;
    EXPECT_EQ(Words(text), c.expected) << text;
  }
}

// Fields the lines never show still order, group and compute them: a sort
// by a name only, names alike in their first 17 characters (the key holds
// the whole shown width of a text), a group by the year of a date that is
// no column, a computed column over two fields that are none.
TEST_F(Features, FieldsUsedOnlyBySortGroupsAndComputedColumns) {
  MakeShop(
      "1,,Ann,03-01-1991,10.00,2,Anderson-Smithson B\n"
      "2,,Bob,05-02-1990,5.00,3,Anderson-Smithson A\n"
      "3,,Cy,07-04-1991,1.50,4,Anderson-Smithson A\n"
      "4,,Dee,01-09-1990,2.00,5,Anderson-Smithson C\n");
  const std::string text = RunText(ShopApp(),
                                   "report ORDERS\nheading off\npage length=0 width=80\n"
                                   "column Rep width=5\ncompute Value \"Amount * Qty\" sum\n"
                                   "group Day by=year\nsort Name\ncount off\n");
  const std::vector<std::string> expected = {
      "Rep Value",  "----- ------------", "Day: 1990",         "Bob $15.00",
      "Dee $10.00", "Total 1990 $25.00",  "Day: 1991",         "Cy $6.00",
      "Ann $20.00", "Total 1991 $26.00",  "Grand total $51.00"};
  EXPECT_EQ(Words(text), expected) << text;
}

// Dates and integers reached through a link show as the linked record has
// them, and blank where the link leads to no record or a deleted one.
TEST_F(Features, LinkedDatesAndIntegersBlankWithoutTheirRecord) {
  WriteText("TOWN.src", R"(application TOWN

palette
  b = white on blue
end

form TOWNS fill=b
Name
Founded
Pop
fields
  Name     1 10-29 TEXT
  Founded  2 10-19 DATE
  Pop      3 10-15 INTEGER
end

form PEOPLE fill=b
Who
Town
fields
  Who   1 10-19 TEXT
  Town  2 10-29 CHOICE link=TOWNS.Name
end
)");
  auto r = Vwkforms({"build", Path("TOWN.src"), "-o", Dir("town")});
  ASSERT_EQ(r.status, 0) << r.err;
  WriteText("TOWNS.csv",
            "Record,Deleted,Name,Founded,Pop\n1,,Alton,01-02-1900,-1500\n"
            "2,yes,Bexley,03-04-1950,70\n3,,Corby,,12\n");
  r = Vwkforms({"import", Path("town/TOWNS.FRM"), Path("TOWNS.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  WriteText("PEOPLE.csv", "Record,Deleted,Who,Town\n1,,Ann,1\n2,,Bob,2\n3,,Cy,0\n4,,Di,3\n");
  r = Vwkforms({"import", Path("town/PEOPLE.FRM"), Path("PEOPLE.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text =
      RunText(Path("town/TOWN.VSL"),
              "report PEOPLE\nheading off\npage length=0 width=80\ncolumn Who\n"
              "column Town.Founded\ncolumn Town.Pop\nsort Town.Pop descending\ntotals off\n");
  const std::vector<std::string> words = Words(text);
  ASSERT_EQ(words.size(), 6u) << text;
  // Di's town has no date but 12 people; Bob's town is deleted and Cy has none.
  EXPECT_EQ(std::vector<std::string>(words.begin() + 2, words.end()),
            (std::vector<std::string>{"Di 12", "Ann 01-02-1900 -1,500", "Bob", "Cy"}))
      << text;
}

// Control codes stored in a text field (an escape, a bell) would move a
// printer's head: each prints as one blank.
TEST_F(Features, ControlCodesInATextPrintAsBlanks) {
  MakeSales("1,,Ann Lee X,OH,10.00,1,1\n2,,Bob,TX,5.00,2,3\n");
  Patch("sales/SALES.DAT", 1, 1, "Ann\x1bLee\x07X");
  const std::string text = RunText(SalesApp(),
                                   "report SALES\nheading off\npage length=0 width=80\n"
                                   "column Rep\ncolumn State\nsort Rep\ntotals off\n");
  for (const char c : text) {
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n' || c == '\f')
        << "code " << static_cast<int>(c) << " in\n"
        << text;
  }
  const std::vector<std::string> words = Words(text);
  ASSERT_GE(words.size(), 2u) << text;
  EXPECT_EQ(std::vector<std::string>(words.end() - 2, words.end()),
            (std::vector<std::string>{"Ann Lee X OH", "Bob TX"}))
      << text;
}

// The same figures as CSV and as HTML, read back by their parsers: each
// row's cells under the columns' headings, worked out by hand from the five
// orders. CSV numbers carry no "$" or thousands separator; a value the text
// leaves blank as a repeat is in every CSV and HTML row.
TEST_F(Features, NewColumnsInCsvAndHtml) {
  MakeShop(kOrders);
  const std::string definition =
      "report ORDERS\ntitle \"Orders by month\"\ntitle \"and their shares\"\n"
      "page length=0 width=80\n"
      "column Rep width=5 suppress\ncolumn Amount sum\n"
      "column Amount heading=Grp% percent=group\ncolumn Amount heading=All% percent=total\n"
      "column Amount heading=Run running=report\ncompute Total \"Amount * Qty\" sum\n"
      "group Day by=quarter\nsort Rep\n";
  const report::Definition def = report::ParseDefinition(definition, "T.RPD");
  report::ReportSource source(ShopApp(), "ORDERS");
  report::RunOptions o;
  o.today = kReportDay;
  report::WriteToFile(def, source, report::Format::kCsv, Path("t.csv"), {true, true}, o);
  report::WriteToFile(def, source, report::Format::kHtml, Path("t.html"), {true, true}, o);

  // Q1: Ann 100 x 2, Ann 25 x 4, Bob 50 x 3 (150 of 175 is 57.1%, 25 is
  // 14.3%, 50 is 28.6%; of 500: 20, 5, 10); Q2: Cy 75 x 1; Q4: Bob 250 x 5.
  using Row = std::vector<std::string>;
  const std::vector<Row> csv = {
      {"Type", "Day", "Rep", "Amount", "Grp%", "All%", "Run", "Total", "Count"},
      {"record", "Q1 1990", "Ann", "100.00", "57.1%", "20.0%", "100.00", "200.00", ""},
      {"record", "Q1 1990", "Ann", "25.00", "14.3%", "5.0%", "125.00", "100.00", ""},
      {"record", "Q1 1990", "Bob", "50.00", "28.6%", "10.0%", "175.00", "150.00", ""},
      {"total", "Q1 1990", "", "175.00", "35.0%", "35.0%", "", "450.00", "3"},
      {"record", "Q2 1990", "Cy", "75.00", "100.0%", "15.0%", "250.00", "75.00", ""},
      {"total", "Q2 1990", "", "75.00", "15.0%", "15.0%", "", "75.00", "1"},
      {"record", "Q4 1990", "Bob", "250.00", "100.0%", "50.0%", "500.00", "1250.00", ""},
      {"total", "Q4 1990", "", "250.00", "50.0%", "50.0%", "", "1250.00", "1"},
      {"grand total", "", "", "500.00", "100.0%", "100.0%", "", "1775.00", "5"},
  };
  EXPECT_EQ(ReadCsv(ReadText("t.csv")), csv);

  const std::string html = ReadText("t.html");
  const HtmlShape shape = ReadHtml(html);
  CheckReportPage(shape, {"Orders by month", "and their shares"},
                  {false, true, true, true, true, true}, 3, 0);
  std::vector<Row> cells;
  for (const HtmlRow& r : shape.rows) {
    Row texts;
    for (const HtmlCell& c : r.cells) texts.push_back(c.text);
    cells.push_back(texts);
  }
  const std::vector<Row> expected = {
      {"Rep", "Amount", "Grp%", "All%", "Run", "Total"},
      {"Day: Q1 1990"},
      {"Ann", "$100.00", "57.1%", "20.0%", "$100.00", "$200.00"},
      {"Ann", "$25.00", "14.3%", "5.0%", "$125.00", "$100.00"},
      {"Bob", "$50.00", "28.6%", "10.0%", "$175.00", "$150.00"},
      {"Total Q1 1990, 3 records", "$175.00", "35.0%", "35.0%", "", "$450.00"},
      {"Day: Q2 1990"},
      {"Cy", "$75.00", "100.0%", "15.0%", "$250.00", "$75.00"},
      {"Total Q2 1990, 1 record", "$75.00", "15.0%", "15.0%", "", "$75.00"},
      {"Day: Q4 1990"},
      {"Bob", "$250.00", "100.0%", "50.0%", "$500.00", "$1,250.00"},
      {"Total Q4 1990, 1 record", "$250.00", "50.0%", "50.0%", "", "$1,250.00"},
      {"Grand total, 5 records", "$500.00", "100.0%", "100.0%", "", "$1,775.00"},
  };
  EXPECT_EQ(cells, expected) << html;
  TidyFindsNoErrors(html);
}

TEST_F(Features, PageFooterAndMarginsOnEveryPage) {
  MakeShop(kOrders);
  // 16 lines: 1 top, 1 bottom, 2 footer lines and a blank above them leave
  // 12 for the heading (2), the column headings (2) and 7 body lines: three
  // double-spaced records on the first page, two and the total on the second.
  const std::string def =
      "report ORDERS\npage length=16 width=40 top=1 bottom=1\n"
      "footer \"Page {page} of {pages}\"\nfooter \"{date}\"\n"
      "spacing double\ncolumn Rep width=5\ncolumn Qty\n";
  report::RunStats stats;
  const std::string text = RunText(ShopApp(), def, &stats);
  EXPECT_EQ(stats.pages, 2);
  std::vector<std::vector<std::string>> pages(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '\f') {
      pages.emplace_back();
      line.erase(0, 1);
    }
    pages.back().push_back(line);
  }
  ASSERT_EQ(pages.size(), 2u) << text;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const auto& l = pages[p];
    // The bottom margin is left to the paper: 15 lines are written.
    ASSERT_EQ(l.size(), 15u) << text;
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1].substr(0, 10), "07-04-1990");
    EXPECT_NE(l[1].find("Page " + std::to_string(p + 1)), std::string::npos);
    EXPECT_EQ(Words(l[13]), std::vector<std::string>({"Page " + std::to_string(p + 1) + " of 2"}));
    EXPECT_EQ(Words(l[14]), std::vector<std::string>({"07-04-1990"}));
  }
  EXPECT_EQ(Words(pages[0][7]), std::vector<std::string>({"Bob 3"}));
  EXPECT_EQ(Words(pages[1][5]), std::vector<std::string>({"Cy 1"}));
}

TEST_F(Features, SuppressedValueShowsAgainAtTheTopOfAPage) {
  std::string rows;
  for (int i = 1; i <= 12; ++i)
    rows += std::to_string(i) + ",,Ann,01-01-1990,1.00," + std::to_string(i) + ",N\n";
  MakeShop(rows);
  // 13 lines: heading (2) and column headings (2) leave 9 body lines.
  const std::string text = RunText(
      ShopApp(),
      "report ORDERS\npage length=13 width=40\ncolumn Rep suppress\ncolumn Qty\ntotals off\n");
  const auto ff = text.find('\f');
  ASSERT_NE(ff, std::string::npos) << text;
  EXPECT_EQ(Words(text.substr(0, ff)),
            std::vector<std::string>({"07-04-1990 Page 1", "Rep Qty", "-------------------- ------",
                                      "Ann 1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(Words(text.substr(ff + 1)),
            std::vector<std::string>({"07-04-1990 Page 2", "Rep Qty", "-------------------- ------",
                                      "Ann 10", "11", "12"}));
}

TEST_F(Features, QuestionsAnsweredOnTheCommandLine) {
  MakeShop(kOrders);
  WriteText("shop/BYREP.RPD",
            "report ORDERS\nheading off\npage length=0\ncolumn Name\nask Rep \"Which rep?\"\n"
            "totals off\n");
  struct Case {
    std::vector<std::string> params;
    int status;
    std::vector<std::string> words;  // of the output
    std::string message;             // in the errors
  };
  const std::vector<Case> cases = {
      {{}, 2, {}, "\"Which rep?\" has no answer: give --param Rep=VALUE"},
      {{"--param", "rep=Bob"}, 0, {"Name", "--------------------", "Baker", "Brown"}, ""},
      {{"--param", "Rep="},
       0,
       {"Name", "--------------------", "Adams", "Baker", "Allen", "Carter", "Brown"},
       ""},
      {{"--param", "Rep=Bob", "--param", "Qty=3"}, 2, {}, "asks nothing for \"Qty\""},
      {{"--param", "=Bob"}, 2, {}, "--param takes FIELD=VALUE"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {ShopApp(), "ORDERS", "BYREP", "--output", "-"};
    args.insert(args.end(), c.params.begin(), c.params.end());
    SCOPED_TRACE(testing::PrintToString(args));
    std::string error;
    const auto parsed = report::ParseBatchArgs(args, error);
    int status = 2;
    std::ostringstream out, err;
    if (parsed)
      status = report::RunBatch(*parsed, out, err);
    else
      err << error;
    EXPECT_EQ(status, c.status) << err.str();
    if (c.status == 0) {
      EXPECT_EQ(Words(out.str()), c.words);
    }
    if (!c.message.empty()) {
      EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
  }
}

struct SheetCase {
  const char* sheet;
  int cpi;
  std::vector<int> starts;  // where each label of a row starts
  int top, height, perPage;
};

TEST_F(Features, LabelSheetsPlaceEachLabelAtItsEdge) {
  // Label edges on the sheet, at 10 or 12 characters and 6 lines per inch:
  // 3x10: 3/16" left, 2 3/4" apart, 1/2" top, 1" labels.
  // 2x10: 5/32" left, 4 3/16" apart; 2x7: 5/6" top, 1 1/3" labels;
  // 4x20: 9/32" left, 2 1/16" apart, 1/2" labels.
  const std::vector<SheetCase> cases = {
      {"3x10", 10, {2, 29, 57}, 3, 6, 30},     {"3x10", 12, {2, 35, 68}, 3, 6, 30},
      {"2x10", 10, {2, 43}, 3, 6, 20},         {"2x7", 10, {2, 43}, 5, 8, 14},
      {"4x20", 12, {3, 28, 53, 78}, 3, 3, 80},
  };
  std::string rows;
  for (int i = 1; i <= 81; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%03d", i);
    rows += std::to_string(i) + ",,R,01-01-1990,1.00,1," + name + "\n";
  }
  MakeShop(rows);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sheet) + " at " + std::to_string(c.cpi));
    const std::string def = "labels ORDERS\nsheet " + std::string(c.sheet) +
                            " cpi=" + std::to_string(c.cpi) + "\nline \"{Name}\"\nsort Name\n";
    report::RunStats stats;
    const std::string text = RunText(ShopApp(), def, &stats);
    std::vector<std::string> pages(1);
    for (const char ch : text) {
      if (ch == '\f')
        pages.emplace_back();
      else
        pages.back() += ch;
    }
    const int expectedPages = (81 + c.perPage - 1) / c.perPage;
    EXPECT_EQ(stats.pages, expectedPages);
    ASSERT_EQ(static_cast<int>(pages.size()), expectedPages);
    std::vector<std::string> first;
    std::istringstream in(pages[0]);
    for (std::string l; std::getline(in, l);) first.push_back(l);
    ASSERT_GT(static_cast<int>(first.size()), c.top + c.height);
    for (int i = 0; i < c.top; ++i) EXPECT_EQ(first[static_cast<std::size_t>(i)], "");
    // The first and second rows: each label at its start column.
    for (int r = 0; r < 2; ++r) {
      const std::string& l = first[static_cast<std::size_t>(c.top + r * c.height)];
      for (std::size_t a = 0; a < c.starts.size(); ++a) {
        char name[16];
        std::snprintf(name, sizeof name, "N%03d",
                      1 + r * static_cast<int>(c.starts.size()) + static_cast<int>(a));
        ASSERT_GE(l.size(), static_cast<std::size_t>(c.starts[a]) + 4) << l;
        EXPECT_EQ(l.substr(static_cast<std::size_t>(c.starts[a]), 4), name) << l;
        if (c.starts[a] > 0) {
          EXPECT_EQ(l[static_cast<std::size_t>(c.starts[a]) - 1], ' ') << l;
        }
      }
    }
    // The second sheet starts with the label after the first sheet's last.
    char next[16];
    std::snprintf(next, sizeof next, "N%03d", c.perPage + 1);
    std::istringstream in2(pages[1]);
    std::vector<std::string> second;
    for (std::string l; std::getline(in2, l);) second.push_back(l);
    ASSERT_GT(static_cast<int>(second.size()), c.top) << pages[1];
    EXPECT_EQ(
        second[static_cast<std::size_t>(c.top)].substr(static_cast<std::size_t>(c.starts[0]), 4),
        next);
  }
}

}  // namespace
}  // namespace vwk::test
