// A report's selection finds exactly the records query by form finds for the
// same criteria: the engine's query session is run with its keys, the report
// with the criteria written in a definition, on the same form and records.
#include <gtest/gtest.h>

#include <functional>

#include "Vrpt/report_run.h"
#include "services/dates.h"
#include "services/devices.h"
#include "tests/engine/engine_rig.h"

namespace vwk::test {
namespace {

using namespace ftcode;

// Text, INTEGER, MONEY, DATE, PHONE.
const std::vector<Field> kForm = {
    {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
    {.type = kInteger, .row = 4, .first = 10, .last = 15, .width = 2},
    {.type = kMoney, .row = 5, .first = 10, .last = 19, .width = 8, .decimals = 2},
    {.type = kDate, .row = 6, .first = 10, .last = 19, .width = 2},
    {.type = kPhone, .row = 7, .first = 10, .last = 23, .width = 10},
};

std::string Rec(const std::string& name, int qty, double amount, int day, const std::string& phone,
                char status = ' ') {
  std::string text = name;
  text.resize(10, ' ');
  return std::string(1, status) + text + Int16Bytes(static_cast<std::int16_t>(qty)) +
         DoubleBytes(amount) + Int16Bytes(static_cast<std::int16_t>(day)) + phone;
}

std::vector<std::string> Records() {
  return {
      Rec("Smith", 8, 100.0, DATE2DAY("07-04-1990"), "5551234567"),
      Rec("Osmond", 15, 99.99, kBlankDay, "5559999999"),
      Rec("SMALL", 20, 250.0, DATE2DAY("01-01-1980"), "2121234000"),
      Rec("Jones", 7, 0.0, kBlankDay, "3331110000"),
      Rec("xxabyy", 21, 5.0, DATE2DAY("01-02-1980"), "4440000000"),
      Rec("Smythe", 9, 1.0, kBlankDay, "5551230000", '!'),
      Rec(" smart", 30, 100.0, DATE2DAY("12-31-2024"), "5550001111"),
      Rec("Smithers", -3, -12.5, DATE2DAY("02-29-2000"), "          "),
  };
}

class Parity : public EngineTest {
 protected:
  // The records query by form finds: the first search, then Shift+F4 until
  // no match is found.
  std::vector<int> QueryFinds(const std::function<void(TypistDevice&)>& criteria) {
    LinkedForm("FORM", kForm, Records());  // FORM.FRM for the report
    Open(kForm, Records());
    Key(scan::kF9);
    criteria(device);
    std::vector<int> found;
    int alerts = Alerts();
    for (int i = 0; i < 12; ++i) {
      if (i > 0) Key(scan::kShiftF4);
      Esc();  // ends the loop after a match; answers "No match" otherwise
      if (!Run() || Alerts() != alerts) break;
      if (!found.empty() && found.back() == db.CurrentRecord) break;
      found.push_back(db.CurrentRecord);
      alerts = Alerts();
    }
    return found;
  }

  std::vector<int> ReportFinds(const std::string& where) {
    report::ReportSource source(HostPath("FORM.FRM"), "FORM");
    const std::string text = "report FORM\ncolumn " + source.fields().front().name + "\n" + where;
    const auto def = std::get<report::ReportDef>(report::ParseDefinition(text, "P.RPD"));
    report::Document d;
    report::RunOptions o;
    o.today = "12-14-2026";
    d = report::RunToDocument(def, source, o);
    std::vector<int> records;
    for (const auto& r : d.rows)
      if (r.kind == report::RowKind::kRecord) records.push_back(r.record);
    return records;
  }
};

TEST_F(Parity, TheReportSelectsWhatQueryByFormFinds) {
  auto type = [](const std::string& s) {
    return [s](TypistDevice& t) {
      t.type(s);
      t.ext(scan::kShiftF4);
    };
  };
  auto atDate = [](const std::string& s) {
    return [s](TypistDevice& t) {
      t.ext(scan::kCtrlEnd);   // phone field
      t.ext(scan::kShiftTab);  // date field: its pop-up
      t.type(s);
      t.ext(scan::kShiftF4);
    };
  };
  struct Case {
    const char* name;
    std::function<void(TypistDevice&)> keys;
    std::string where;  // with F1 .. F5 for the fields
  };
  const std::vector<Case> cases = {
      {"text prefix", type("sm"), "where F1 \"sm\""},
      {"text with a star", type("*sm"), "where F1 \"*sm\""},
      {"star inside", type("ab*cd"), "where F1 \"ab*cd\""},
      {"integer range", type("\t>8  <20\r"), "where F2 \">8  <20\""},
      {"integer below", type("\t<0\r"), "where F2 \"<0\""},
      {"money above", type("\t\t>100"), "where F3 \">100\""},
      {"money exactly", type("\t\t100"), "where F3 \"100\""},
      {"date before, blank dates too", atDate("<1-1-81"), "where F4 \"<1-1-81\""},
      {"date two-digit year from today", atDate(">1-1-24"), "where F4 \">1-1-24\""},
      {"date range", atDate(">1/1/1990 <12/31/2000"), "where F4 \">1/1/1990 <12/31/2000\""},
      {"phone exchange only",
       [](TypistDevice& t) {
         t.ext(scan::kCtrlEnd);
         t.type("\t123");
         t.ext(scan::kShiftF4);
       },
       "where F5 \"(   ) 123\""},
      {"phone area code",
       [](TypistDevice& t) {
         t.ext(scan::kCtrlEnd);
         t.type("555");
         t.ext(scan::kShiftF4);
       },
       "where F5 \"555\""},
      {"two fields", type("sm\t>8  <20\r"), "where F1 \"sm\"\nwhere F2 \">8  <20\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    device.time = {2026, 12, 14, 9, 0, 0, 9 * 3600};
    const std::vector<int> query = QueryFinds(c.keys);
    CloseAll(pc);  // the form's files as the program leaves them
    EXPECT_FALSE(query.empty());
    EXPECT_EQ(ReportFinds(c.where), query);
    TearDown();
  }
}

}  // namespace
}  // namespace vwk::test
