// The report writer's items in the definition text: each read, written back
// and read again the same, and each fault told with its line; those that
// need the form (types of fields) told when the definition meets it.
#include <gtest/gtest.h>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

using report::ParseDefinition;
using report::WriteDefinition;

TEST(DefinitionItems, WrittenBackAsRead) {
  // Each text is what WriteDefinition writes: it reads and writes back the same.
  const std::vector<std::string> texts = {
      "report SALES\npage length=60 width=80 margin=2 top=3 bottom=2\n"
      "footer \"Page {page} of {pages}\"\nfooter \"Printed {date} {{x}}\"\n"
      "column Rep width=10 suppress\ncolumn Amount sum\ncolumn Amount heading=Share "
      "decimals=2 percent=group\ncolumn Amount percent=total\ncolumn Amount running=report\n"
      "column Amount running=group\ncompute Fee \"(Amount - 1) * 2\" heading=Fee width=9 "
      "decimals=1 sum avg\ncompute Who \"Rep & ' of ' & State\"\n"
      "ask State \"Which state?\"\nask Rep \"Rep\"\npaper a4 margin=12mm\n"
      "group Day first=2\ngroup Day header=\"In {Day}\" by=quarter\nend\n",
      "labels CONTACT\nsize width=35 height=5\nlayout across=1 spaces=2 lines=1 margin=0 "
      "down=10 top=2\nsheet 4x20 cpi=12\nline {Name}\nask City \"City?\"\npaper letter\nend\n",
      "labels CONTACT\nsize width=35 height=5\nlayout across=1 spaces=2 lines=1 margin=0\n"
      "sheet 2x7\nline {Name}\npaper margin=0.75in\nend\n",
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t);
    report::Definition first;
    ASSERT_NO_THROW(first = ParseDefinition(t, "A.RPD"));
    EXPECT_EQ(WriteDefinition(first), t);
    EXPECT_EQ(WriteDefinition(ParseDefinition(WriteDefinition(first), "B.RPD")), t);
  }
  // What the items mean once read.
  const auto r = std::get<report::ReportDef>(ParseDefinition(texts[0], "A.RPD"));
  EXPECT_EQ(r.topMargin, 3);
  EXPECT_EQ(r.bottomMargin, 2);
  ASSERT_EQ(r.columns.size(), 8u);
  EXPECT_TRUE(r.columns[0].suppress);
  EXPECT_EQ(r.columns[2].kind, report::ColumnKind::kPercentGroup);
  EXPECT_EQ(r.columns[3].kind, report::ColumnKind::kPercentTotal);
  EXPECT_EQ(r.columns[4].kind, report::ColumnKind::kRunning);
  EXPECT_EQ(r.columns[5].kind, report::ColumnKind::kRunningGroup);
  EXPECT_EQ(r.columns[6].expression, "(Amount - 1) * 2");
  EXPECT_EQ(r.groups[0].part, report::GroupPart::kFirst);
  EXPECT_EQ(r.groups[0].first, 2);
  EXPECT_EQ(r.groups[1].part, report::GroupPart::kQuarter);
  ASSERT_EQ(r.asks.size(), 2u);
  EXPECT_EQ(r.asks[0].prompt, "Which state?");
  EXPECT_EQ(r.paper.size, "a4");
}

TEST(DefinitionItems, FaultsNameTheLine) {
  const std::string r = "report F\ncolumn A\n";
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {r + "footer \"Page {page} of {total}\"\n",
       "T.RPD:3: a footer shows {page}, {pages} and {date}, not {total}"},
      {r + "footer \"a\"\nfooter \"b\"\nfooter \"c\"\nfooter \"d\"\n",
       "T.RPD:6: at most 3 footer lines"},
      {r + "column B percent=half\n", "T.RPD:3: percent= is group or total, not \"half\""},
      {r + "column B percent=group running=report\n",
       "T.RPD:3: a column is a percent or a running total, not both"},
      {r + "compute C \"A *\"\n", "T.RPD:3: the expression: the expression ends too soon"},
      {r + "compute C \"A + 'x'\"\n", "T.RPD:3: the expression: a 'text' is joined with &"},
      {r + "compute C \"A & (B + 1)\"\n",
       "T.RPD:3: the expression: texts joined with & take fields and 'texts', no arithmetic"},
      {r + "compute C \"2 * 3\"\n", "T.RPD:3: the expression: the expression names no field"},
      {r + "compute C \"(A + B\"\n", "T.RPD:3: the expression: a \"(\" has no closing \")\""},
      {r + "compute C\n",
       "T.RPD:3: \"compute\" takes a name and an expression in quotes: compute Fee \"Minutes * "
       "2\""},
      {r + "group D by=week\n", "T.RPD:3: by= is month, quarter or year, not \"week\""},
      {r + "group D by=month first=1\n",
       "T.RPD:3: a group is by= a part of a date or first=, not both"},
      {r + "group D first=0\n", "T.RPD:3: first= must be a whole number from 1 to 80, not \"0\""},
      {r + "page top=31\n",
       "T.RPD:3: the top margin must be a whole number from 0 to 30, not \"31\""},
      {"report F\npage length=18 top=4 bottom=4\nfooter \"x\"\ncolumn A\n",
       "T.RPD:4: the page length leaves no room for lines: at least 19 needed"},
      {r + "ask State\n",
       "T.RPD:3: \"ask\" takes a field and a question in quotes: ask State \"State?\""},
      {r + "paper legal\n", "T.RPD:3: the paper is letter or a4, not \"legal\""},
      {r + "paper margin=4in\n",
       "T.RPD:3: a margin is inches (0.5in), millimetres (12mm) or points (36pt) up to 3 inches, "
       "not \"4in\""},
      {"labels F\nline x\nsheet 5x5\n", "T.RPD:3: no sheet \"5x5\": 3x10, 2x10, 2x7 or 4x20"},
      {"labels F\nline x\nsheet 3x10 cpi=11\n", "T.RPD:3: cpi= is 10 or 12, not \"11\""},
      // A 4x20 label is half an inch: three lines.
      {"labels F\nsheet 4x20\nline a\nline b\nline c\nline d\n",
       "T.RPD:6: more lines than the label height (3)"},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      ParseDefinition(c.text, "T.RPD");
    } catch (const report::ReportError& e) {
      error = e.message;
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
}

class DefinitionItemsOnTheForm : public ReportDir {};

TEST_F(DefinitionItemsOnTheForm, TypesOfFieldsAreChecked) {
  MakeDemo();
  report::ReportSource company(DemoApp(), "COMPANY");
  const std::string r = "report COMPANY\ncolumn Company\n";
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {r + "column City percent=total\n",
       "T.RPD:3: \"City\" is not a number field: no percent or running total"},
      {r + "column Employees running=report sum\n",
       "T.RPD:3: a percent or running total column has no sums or counts"},
      {r + "compute X \"Employees * City\"\n",
       "T.RPD:3: \"City\" is not a number field: it cannot be in arithmetic"},
      {r + "compute X \"Company & Colour\"\n", "T.RPD:3: the form COMPANY has no field \"Colour\""},
      {r + "compute X \"Company & City\" sum\n",
       "T.RPD:3: \"X\" is not a number field: no sum, average, minimum or maximum"},
      {r + "group City by=month\n", "T.RPD:3: by= groups a DATE field; \"City\" is none"},
      {r + "group Employees first=1\n",
       "T.RPD:3: first= groups a text field; \"Employees\" is none"},
      {r + "ask Colour \"?\"\n", "T.RPD:3: the form COMPANY has no field \"Colour\""},
      {r + "group Founded by=year\ncompute X \"Company & ' ' & City\"\n", ""},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      report::CheckDefinition(std::get<report::ReportDef>(ParseDefinition(c.text, "T.RPD")),
                              company);
    } catch (const report::ReportError& e) {
      error = e.message;
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace vwk::test
