// Label layout: labels across, blank lines closed up, the last row partly
// filled, widths cut, and the same with closing up turned off.
#include <gtest/gtest.h>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

class Labels : public ReportDir {};

TEST_F(Labels, Layout) {
  // Bob's region is deleted and Di has none: their Region lines are blank.
  MakeSales(
      "1,,Ann Longname-Smith,OH,1,1,1\n2,,Bob,PA,2,2,2\n3,yes,Cy,OH,3,3,1\n"
      "4,,Di,OH,4,4,0\n5,,Ed,PA,5,5,3\n");
  const std::string layout =
      "labels SALES\nsize width=12 height=4\n"
      "layout across=2 spaces=2 lines=1 margin=1\n"
      "line \"{Rep}\"\nline \"{Region}\"\nline \"{{{State}}} {Qty}\"\n";
  struct Case {
    const char* name;
    std::string extra;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"closed up, last row partly filled", "",
       " Ann Longname  Bob\n"
       " North         {PA} 2\n"
       " {OH} 1\n"
       "\n"
       "\n"
       " Di            Ed\n"
       " {OH} 4        East\n"
       "               {PA} 5\n"
       "\n"},
      {"blank lines kept", "closeup off\n",
       " Ann Longname  Bob\n"
       " North\n"
       " {OH} 1        {PA} 2\n"
       "\n"
       "\n"
       " Di            Ed\n"
       "               East\n"
       " {OH} 4        {PA} 5\n"
       "\n"},
      {"three across, sorted, no lines between",
       "layout across=3 spaces=1 lines=0 margin=0\nsort Rep descending\nsize height=3\n",
       "Ed           Di           Bob\n"
       "East         {OH} 4       {PA} 2\n"
       "{PA} 5\n"
       "Ann Longname\n"
       "North\n"
       "{OH} 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    report::RunStats stats;
    EXPECT_EQ(RunText(SalesApp(), layout + c.extra, &stats), c.expected);
    EXPECT_EQ(stats.records, 4);
  }
}

}  // namespace
}  // namespace vwk::test
