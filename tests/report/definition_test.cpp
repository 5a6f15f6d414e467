// Reading and writing definitions: faults named with their file and line,
// and what is written reads back the same.
#include <gtest/gtest.h>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

using report::ParseDefinition;
using report::ReportError;
using report::WriteDefinition;

// Returns the message of the fault, or an empty string when the text is accepted. Only ReportError
// is caught, so an exception of another type fails the test that called it.
std::string ParseError(const std::string& text) {
  try {
    ParseDefinition(text, "T.RPD");
  } catch (const ReportError& e) {
    return e.message;
  }
  return "";
}

TEST(Definition, FaultsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"", "T.RPD:1: the definition is empty"},
      {"# only a comment\n", "T.RPD:1: the definition is empty"},
      {"column A\n", "T.RPD:1: a definition starts with \"report FORM\" or \"labels FORM\""},
      {"report TOO-LONG-NAME\n", "T.RPD:1: \"report\" takes the name of a form"},
      {"report F\ncolumn A\nfrobnicate\n", "T.RPD:3: unknown item \"frobnicate\" in a report"},
      {"report F\ncolumn A\npage width=10\n",
       "T.RPD:3: the page width must be a whole number from 20 to 255, not \"10\""},
      {"report F\ncolumn A\npage length=5\n",
       "T.RPD:3: the page length must be a whole number from 10 to 999, not \"5\""},
      {"report F\ncolumn A\npage depth=5\n", "T.RPD:3: \"page\" has no option \"depth\""},
      {"report F\ncolumn A sum avg median\n",
       "T.RPD:2: a column takes sum, avg, min, max, count or suppress, not \"median\""},
      {"report F\ntitle \"open\n", "T.RPD:2: a quoted text has no closing quote"},
      {"report F\ncolumn A\nsort A\nsort B\nsort C\nsort D\n", "T.RPD:6: at most 3 sort fields"},
      {"report F\ncolumn A\ngroup A\ngroup B\ngroup C\n", "T.RPD:5: at most 2 group levels"},
      {"report F\ncolumn A\nwhere A\n",
       "T.RPD:3: \"where\" takes a field and a criterion in quotes: where State \"OH\""},
      {"report F\n", "T.RPD:1: the report has no columns"},
      {"report F\ncolumn A\nend\ncolumn B\n", "T.RPD:4: text after \"end\""},
      {"report F\ncolumn A\npage margin=60 width=60\n",
       "T.RPD:3: the left margin leaves no room on the page"},
      {"report F\ntitle a\ntitle b\ntitle c\ncolumn A\npage length=10\n",
       "T.RPD:6: the page length leaves no room for lines: at least 12 needed"},
      {"labels F\nline \"{A\"\n", "T.RPD:2: a \"{\" has no closing \"}\""},
      {"labels F\nline \"a } b\"\n",
       "T.RPD:2: a \"}\" without \"{\" (write \"}}\" for the character)"},
      {"labels F\nsize height=2\nline a\nline b\nline c\n",
       "T.RPD:5: more lines than the label height (2)"},
      {"labels F\nlayout across=10\nsize width=30\nline a\n",
       "T.RPD:4: the labels across are 318 columns wide; at most 255"},
      {"labels F\ncolumn A\n", "T.RPD:2: unknown item \"column\" in labels"},
      // A lone CR inside a line would come back as a line end.
      {"labels F\nline x\ry \n", "T.RPD:2: a control character (code 13)"},
      {"report F\r\ncolumn A\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

TEST(Definition, WrittenTextReadsBackTheSame) {
  // One report and one labels definition that between them use most kinds of item, including
  // doubled quotes, doubled braces, an empty label line and two spaces inside a criterion, which
  // careless writing would lose.
  const std::vector<std::string> texts = {
      "report SALES\ntitle \"A \"\"quoted\"\" title\"\ntitle Second\n"
      "page length=0 width=132 margin=4\nheading off\nheadings off\nspacing double\n"
      "summary on\ntotals off\ncount off\neject before after\n"
      "column Rep heading=\"Sales rep\" width=12\ncolumn Amount sum avg min max count\n"
      "sort State descending\nsort Rep\ngroup State header=\"State {State}\" footer=\"End\" eject\n"
      "group Region\nwhere Rep \"S*\"\nwhere Qty \">8  <20\"\n",
      "labels CONTACT\nsize width=30 height=6\nlayout across=2 spaces=3 lines=2 margin=1\n"
      "closeup off\nline \"{First_name} {Last_name}\"\nline \"\"\nline \"{{braces}}\"\n"
      "sort Last_name descending\nwhere City \"A\"\n",
  };
  for (const auto& t : texts) {
    const auto first = ParseDefinition(t, "A.RPD");
    const std::string written = WriteDefinition(first);
    const auto again = ParseDefinition(written, "B.RPD");
    // The two written texts are compared, not the written one with the source, whose spacing and
    // order of options need not survive. This alone would miss an item dropped by the first
    // writing, since both texts would then lack it; the search below covers that.
    EXPECT_EQ(WriteDefinition(again), written);
    // Every item survived: the written text names each of them.
    for (const char* item : {"Sales rep", "descending", "count off", "eject before after",
                             "header=\"State {State}\"", ">8  <20", "{{braces}}", "closeup off",
                             "spaces=3", "margin=4", "summary on", "spacing double"}) {
      // The list serves both texts, so an item is demanded only where the source text has it.
      if (t.find(item) != std::string::npos) {
        EXPECT_NE(written.find(item), std::string::npos) << item << "\n" << written;
      }
    }
  }
}

// A suite of its own, because GoogleTest does not let TEST and TEST_F share a suite name, and the
// Definition tests need no directory.
class DefinitionNames : public ReportDir {};

TEST_F(DefinitionNames, NamesAreCheckedAgainstTheForm) {
  MakeDemo();
  report::ReportSource company(DemoApp(), "COMPANY");
  struct Case {
    const char* text;
    const char* error;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {"report COMPANY\ncolumn Company\ncolumn credit_LIMIT sum\n", ""},
      {"report COMPANY\ncolumn Company\ncolumn Colour\n",
       "T.RPD:3: the form COMPANY has no field \"Colour\""},
      {"report COMPANY\ncolumn Company sum\n",
       "T.RPD:2: \"Company\" is not a number field: no sum, average, minimum or maximum"},
      {"report COMPANY\ncolumn Company\nsort Nowhere\n",
       "T.RPD:3: the form COMPANY has no field \"Nowhere\""},
      {"report COMPANY\ncolumn Company\ngroup State header=\"{Stat}\"\n",
       "T.RPD:3: the form COMPANY has no field \"Stat\""},
      {"report COMPANY\ncolumn Company\nwhere Founded \"13/45\"\n",
       "T.RPD:3: where Founded \"13/45\": \"13/45\" is no date"},
      {"report CONTACT\ncolumn Name\n",
       "T.RPD:1: the definition is for the form CONTACT, not COMPANY"},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      report::CheckDefinition(std::get<report::ReportDef>(ParseDefinition(c.text, "T.RPD")),
                              company);
    } catch (const ReportError& e) {
      error = e.message;
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A criterion made in the designer and not saved yet has no line: the
  // file is named, the fault is not the command line's.
  {
    report::ReportDef d =
        std::get<report::ReportDef>(ParseDefinition("report COMPANY\ncolumn Company\n", "NEW.RPD"));
    d.where.push_back({"Employees", ">abc", 0});
    try {
      report::CheckDefinition(d, company);
      ADD_FAILURE() << "accepted";
    } catch (const ReportError& e) {
      EXPECT_EQ(e.message, "NEW.RPD: where Employees \">abc\": \"abc\" is no number");
      EXPECT_FALSE(e.commandLine);
    }
  }
  // A linked form's field only through a CHOICE or LINKREF field.
  report::ReportSource calls(DemoApp(), "CALLS");
  EXPECT_NE(calls.Find("Contact.First_name"), nullptr);
  EXPECT_EQ(calls.Find("Company.City"), nullptr);  // Company is a copy, no link to follow
  try {
    report::CheckDefinition(std::get<report::ReportDef>(ParseDefinition(
                                "report CALLS\ncolumn Contact.Shoe_size\n", "C.RPD")),
                            calls);
    ADD_FAILURE() << "accepted";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.message,
              "C.RPD:2: \"Contact\" is no CHOICE or LINKREF field of a readable form with a field "
              "\"Shoe_size\"");
  }
}

// A column's default heading is the field's label as a heading reads:
// the hint of what is typed at its end (a toggle's letters, a range) left
// out, other labels whole.
TEST_F(DefinitionNames, DefaultHeadingsLeaveOutTheEntryHint) {
  MakeDemo();
  report::ReportSource company(DemoApp(), "COMPANY");
  const struct {
    const char* field;
    const char* heading;
  } cases[] = {
      {"Customer_Y_N", "Customer"},     {"Rating_0_10", "Rating"},
      {"Company_No", "Company No"},     {"Credit_limit", "Credit limit"},
      {"Annual_sales", "Annual sales"}, {"ZIP", "ZIP"},
  };
  for (const auto& c : cases) {
    const report::SourceField* f = company.Find(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(report::DefaultHeading(*f), c.heading) << c.field;
  }
}

}  // namespace
}  // namespace vwk::test
