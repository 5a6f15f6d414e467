// Applications for the report program's tests, built by the form tool in a
// temporary directory: the demo contacts book with its report definitions,
// and a small sales book whose records each test chooses.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vrpt/batch.h"
#include "Vrpt/definition.h"
#include "Vrpt/report_run.h"
#include "Vrpt/writers.h"
#include "tests/tools/tools_support.h"

namespace vwk::test {

// The date every test's page heading shows.
inline const char* const kReportDay = "07-04-1990";

inline const char* const kSalesSource = R"(application SALES

palette
  b = white on blue
end

form REGIONS fill=b
Region
fields
  Name  1 10-29 TEXT
end

form SALES fill=b
Rep
State
Amount
Qty
Region
fields
  Rep     1 10-29 TEXT
  State   2 10-11 UPPER
  Amount  3 10-21 MONEY decimals=2
  Qty     4 10-15 INTEGER
  Region  5 10-29 CHOICE link=REGIONS.Name
end
)";

// Stored places of the SALES fields (status byte = 0).
inline constexpr std::size_t kAmountAt = 23, kQtyAt = 31;

inline const char* const kRegionsCsv = "Record,Deleted,Region\n1,,North\n2,yes,South\n3,,East\n";

class ReportDir : public ToolDir {
 protected:
  // The contacts book and its definitions in demo/.
  void MakeDemo() {
    BuildDemo("demo");
    for (const char* f : {"BYSTATE.RPD", "CALLLOG.RPD", "LABELS.LBD"})
      fs::copy_file(SamplesDir() + "/contacts/" + f, Path(std::string("demo/") + f));
  }
  std::string DemoApp() const { return Path("demo/CONTACTS.VSL"); }

  // The sales book in sales/ with these SALES rows (CSV without the header;
  // columns Record,Deleted,Rep,State,Amount,Qty,Region).
  void MakeSales(const std::string& rows) {
    WriteText("SALES.src", kSalesSource);
    auto r = Vwkforms({"build", Path("SALES.src"), "-o", Dir("sales")});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteText("REGIONS.csv", kRegionsCsv);
    r = Vwkforms({"import", Path("sales/REGIONS.FRM"), Path("REGIONS.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteText("SALES.csv", "Record,Deleted,Rep,State,Amount,Qty,Region\n" + rows);
    r = Vwkforms({"import", Path("sales/SALES.FRM"), Path("SALES.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string SalesApp() const { return Path("sales/SALES.VSL"); }

  // Overwrites stored bytes of record n (from 1) of a data file.
  void Patch(const std::string& rel, int n, std::size_t at, const std::string& bytes) {
    std::string all = ReadText(rel);
    const std::string frm = ReadText(rel.substr(0, rel.size() - 4) + ".FRM");
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(frm[9]) |
                                                 static_cast<unsigned char>(frm[10]) << 8);
    all.replace((static_cast<std::size_t>(n) - 1) * length + at, bytes.size(), bytes);
    WriteText(rel, all);
  }

  // A definition's text run against the application: the text output.
  std::string RunText(const std::string& app, const std::string& definition,
                      report::RunStats* stats = nullptr) {
    const report::Definition def = report::ParseDefinition(definition, "T.RPD");
    const std::string form = std::visit([](const auto& d) { return d.form; }, def);
    report::ReportSource source(app, form);
    std::string out;
    auto sink = report::MakeTextWriter([&](std::string_view b) { out += b; });
    report::RunOptions o;
    o.today = kReportDay;
    report::RunStats s;
    if (const auto* r = std::get_if<report::ReportDef>(&def))
      s = report::RunReport(*r, source, *sink, o);
    else
      s = report::RunLabels(std::get<report::LabelDef>(def), source, *sink, o);
    if (stats) *stats = s;
    return out;
  }
};

}  // namespace vwk::test
