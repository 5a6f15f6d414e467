// The one reading of a criterion, shared by query by form and the report
// program: what each type's text becomes, what a reader that can refuse is
// told, and the "*" parts the rule leaves untested.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/search.h"

namespace vwk {
namespace {

struct Case {
  const char* what;
  int type;
  std::string typed;
  int area;
  TypedIn in;
  std::string text;  // the criterion's text
  double low, high;
  std::string fault;
  std::vector<std::string> notes;
};

TEST(CriterionReading, EachTypeAsQueryByFormReadsIt) {
  const std::string today = "07-04-1990";
  const std::vector<Case> cases = {
      {"text: trimmed, in capitals",
       ftype::kText,
       "  smith ",
       20,
       TypedIn::kLine,
       "SMITH",
       1,
       0,
       "",
       {}},
      {"text cut to the area", ftype::kText, "abcdef", 4, TypedIn::kLine, "ABCD", 1, 0, "", {}},
      {"text in the field: the area as shown",
       ftype::kUpper,
       "OH  ",
       -1,
       TypedIn::kField,
       "OH",
       1,
       0,
       "",
       {}},
      {"a pattern's part after the star",
       ftype::kText,
       "B*Supply",
       20,
       TypedIn::kLine,
       "B*SUPPLY",
       1,
       0,
       "",
       {"\"SUPPLY\" after the \"*\" is not tested: the pattern finds \"B\" anywhere"}},
      {"a second star",
       ftype::kText,
       "*Supply*",
       20,
       TypedIn::kLine,
       "*SUPPLY*",
       1,
       0,
       "",
       {"only the first \"*\" stands for any text: the pattern finds \"SUPPLY*\", its \"*\" "
        "included, anywhere"}},
      {"a star at either end alone", ftype::kText, "*sm", 20, TypedIn::kLine, "*SM", 1, 0, "", {}},
      {"phone over its punctuation",
       ftype::kPhone,
       "(   ) 555",
       14,
       TypedIn::kLine,
       "555",
       4,
       0,
       "",
       {}},
      {"phone digits from the first",
       ftype::kPhone,
       "216",
       14,
       TypedIn::kLine,
       "216",
       1,
       0,
       "",
       {}},
      {"phone as the field shows it",
       ftype::kPhone,
       "(216)    -    ",
       -1,
       TypedIn::kField,
       "216",
       1,
       0,
       "",
       {}},
      {"phone that is not digits",
       ftype::kPhone,
       "21x",
       14,
       TypedIn::kLine,
       "21x",
       1,
       0,
       "\"21x\" is not digits",
       {}},
      {"a number range", ftype::kInteger, ">8  <20", 6, TypedIn::kLine, ">8  <20", 8, 20, "", {}},
      {"a number that is not one: the pop-up's bounds, told",
       ftype::kInteger,
       ">abc",
       6,
       TypedIn::kLine,
       ">ABC",
       0,
       999999999999.0,
       "\"abc\" is no number",
       {}},
      {"a number with a comma",
       ftype::kMoney,
       "1,000",
       12,
       TypedIn::kLine,
       "1,000",
       1,
       1,
       "\"1,000\" is no number",
       {}},
      {"an exponent",
       ftype::kDouble,
       "<1.5E3",
       12,
       TypedIn::kLine,
       "<1.5E3",
       -999999999999.0,
       1500,
       "",
       {}},
      {"a bound missing",
       ftype::kSingle,
       ">",
       8,
       TypedIn::kLine,
       ">",
       0,
       999999999999.0,
       "a number is missing after > or <",
       {}},
      {"text before the range",
       ftype::kInteger,
       "5>3",
       6,
       TypedIn::kLine,
       "5>3",
       3,
       999999999999.0,
       "\"5\" comes before > or <",
       {}},
      {"a date that is no date",
       ftype::kDate,
       ">13/45/1990",
       10,
       TypedIn::kLine,
       ">13/45/1990",
       -32768,
       32767,
       "\"13/45/1990\" is no date",
       {}},
      {"dates the wrong way round",
       ftype::kDate,
       "<1/1/90 >1/1/80",
       10,
       TypedIn::kLine,
       "<1/1/90 >1/1/80",
       0,
       0,
       "< comes before > in a range of dates",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CriterionReading r = ReadCriterion(c.type, c.typed, c.area, today, c.in);
    EXPECT_EQ(r.criterion.type, c.type);
    EXPECT_EQ(r.criterion.text, c.text);
    EXPECT_DOUBLE_EQ(r.criterion.low, c.low);
    if (!ftype::IsText(c.type) && !ftype::IsGrouped(c.type)) {
      EXPECT_DOUBLE_EQ(r.criterion.high, c.high);
    }
    EXPECT_EQ(r.fault, c.fault);
    EXPECT_EQ(r.notes, c.notes);
  }
}

// Dates read as the pop-up reads them: the bounds are day numbers, a
// two-digit year windowed around today, and a text that reads gives no fault.
TEST(CriterionReading, DateRangesAreDayNumbers) {
  const CriterionReading r =
      ReadCriterion(ftype::kDate, ">1/1/90 <12/31/90", 10, "07-04-1990", TypedIn::kLine);
  EXPECT_EQ(r.fault, "");
  EXPECT_DOUBLE_EQ(r.criterion.low, ReadMatchRange(ftype::kDate, ">01-01-1990", "").low);
  EXPECT_DOUBLE_EQ(r.criterion.high, ReadMatchRange(ftype::kDate, "<12-31-1990", "").high);
  EXPECT_EQ(r.criterion.high - r.criterion.low, 364);
}

}  // namespace
}  // namespace vwk
