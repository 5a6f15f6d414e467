// The selection as one line ("Field=criterion; ..."), the designer's way to
// enter criteria when the form's screen is not in the application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vrpt/ui/criteria_form.h"

namespace vwk::report {
namespace {

// Items end at a semicolon, and the first equals sign parts field from criterion, so "Notes=a=b"
// keeps "a=b". Blanks around either part go, and blank items are skipped.
TEST(CriteriaLine, ReadsItemsKeepingInnerBlanksOfACriterion) {
  const struct {
    const char* line;
    std::vector<std::pair<std::string, std::string>> items;
    // Differs from line where blanks are tidied: "; " between items and none around the equals
    // sign.
    const char* written;  // the line written back
  } cases[] = {
      {"", {}, ""},
      {" ; ;", {}, ""},
      {"State=OH", {{"State", "OH"}}, "State=OH"},
      {"  State = OH ;Employees=>8  <20",
       {{"State", "OH"}, {"Employees", ">8  <20"}},
       "State=OH; Employees=>8  <20"},
      {"Company=*tool*; Founded=>01-01-1960",
       {{"Company", "*tool*"}, {"Founded", ">01-01-1960"}},
       "Company=*tool*; Founded=>01-01-1960"},
      {"Notes=a=b", {{"Notes", "a=b"}}, "Notes=a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<CriterionDef> got = ParseCriteriaLine(c.line);
    // Fatal on purpose: the loop below indexes c.items by the size of got.
    ASSERT_EQ(got.size(), c.items.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].field, c.items[i].first);
      EXPECT_EQ(got[i].text, c.items[i].second);
    }
    EXPECT_EQ(CriteriaLine(got), c.written);
  }
}

// One bad item refuses the whole line, wherever it stands: no equals sign, or nothing before it.
TEST(CriteriaLine, AnItemWithoutAFieldIsRefusedByName) {
  for (const char* bad : {"State", "State=OH; =5", "OH;State=OH"}) {
    SCOPED_TRACE(bad);
    try {
      ParseCriteriaLine(bad);
      ADD_FAILURE() << "accepted";
    } catch (const ReportError& e) {
      // Finding the text at position 0 means that the message starts with it; what follows is left
      // open.
      EXPECT_EQ(e.message.rfind("not FIELD=CRITERION: ", 0), 0u) << e.message;
    }
  }
}

}  // namespace
}  // namespace vwk::report
