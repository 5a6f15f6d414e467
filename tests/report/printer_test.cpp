// Printer bytes: condensed print around a report wider than 80 columns, a
// form feed after each page, CR LF line ends, code page 437 kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/report/report_fixture.h"

namespace vwk::test {
namespace {

class Printer : public ReportDir {};

TEST_F(Printer, CondensedWhenWideAndAFormFeedPerPage) {
  MakeSales("1,,Ann,OH,1,1,1\n2,,Bob,OH,1,1,1\n3,,Cy,PA,1,1,3\n");
  struct Case {
    const char* name;
    std::string width;  // the Rep column's
    bool condensed;
  };
  for (const Case& c : {Case{"80 columns", "67", false}, Case{"81 columns", "68", true}}) {
    SCOPED_TRACE(c.name);
    const auto def = std::get<report::ReportDef>(report::ParseDefinition(
        "report SALES\ntitle \"Caf\xC3\xA9\"\npage length=12 width=80\ncolumn Rep width=" +
            c.width + "\ncolumn Amount sum\ngroup State eject\n",
        "P.RPD"));
    report::ReportSource source(SalesApp(), "SALES");
    std::string out;
    auto sink = report::MakePrinterWriter([&](std::string_view b) { out += b; });
    report::RunOptions o;
    o.today = kReportDay;
    const report::RunStats stats = report::RunReport(def, source, *sink, o);
    EXPECT_EQ(stats.pages, 3);  // OH, PA, and the grand total after the eject
    EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), stats.pages);
    EXPECT_EQ(out.starts_with("\x0F"), c.condensed);
    EXPECT_EQ(out.ends_with("\f\x12"), c.condensed);
    EXPECT_NE(out.find("Caf\x82\r\n"), std::string::npos);  // code page 437, CR LF
    EXPECT_EQ(out.find("\n\n"), std::string::npos);         // every line feed after a CR
  }
}

}  // namespace
}  // namespace vwk::test
