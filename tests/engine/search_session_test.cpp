// Query by form, lookups of linked fields and choice lists in whole sessions.
#include <gtest/gtest.h>

#include <functional>

#include "services/dates.h"
#include "services/devices.h"
#include "tests/engine/customer_forms.h"
#include "tests/engine/engine_rig.h"

namespace vwk::test {
namespace {

using namespace ftcode;

const std::vector<Field> kQueryForm = {
    {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
    {.type = kInteger, .row = 4, .first = 10, .last = 15, .width = 2},
    {.type = kMoney, .row = 5, .first = 10, .last = 19, .width = 8, .decimals = 2},
    {.type = kDate, .row = 6, .first = 10, .last = 19, .width = 2},
    {.type = kPhone, .row = 7, .first = 10, .last = 23, .width = 10},
};

std::string QueryRecord(const std::string& name, int qty, double amount, int day,
                        const std::string& phone, char status = ' ') {
  std::string text = name;
  text.resize(10, ' ');
  return std::string(1, status) + text + Int16Bytes(static_cast<std::int16_t>(qty)) +
         DoubleBytes(amount) + Int16Bytes(static_cast<std::int16_t>(day)) + phone;
}

std::vector<std::string> QueryRecords() {
  return {
      QueryRecord("Smith", 8, 100.0, DATE2DAY("07-04-1990"), "5551234567"),
      QueryRecord("Osmond", 15, 99.99, kBlankDay, "5559999999"),
      QueryRecord("SMALL", 20, 250.0, DATE2DAY("01-01-1980"), "2121234000"),
      QueryRecord("Jones", 7, 0.0, kBlankDay, "3331110000"),
      QueryRecord("xxabyy", 21, 5.0, DATE2DAY("01-02-1980"), "4440000000"),
      QueryRecord("Smythe", 9, 1.0, kBlankDay, "5551230000", '!'),
  };
}

class QuerySession : public EngineTest {
 protected:
  // After the criteria keys: Shift+F4 until no match, recording the record
  // found each time.
  std::vector<int> Matches(const std::function<void()>& criteria, int searches) {
    Open(kQueryForm, QueryRecords());
    Key(scan::kF9);
    criteria();
    std::vector<int> found;
    for (int i = 0; i < searches; ++i) {
      Key(scan::kShiftF4);
      Esc();  // ends the loop here (or answers "No match" and then ends it)
      if (!Run()) ADD_FAILURE() << "keys ran out";
      found.push_back(db.CurrentRecord);
    }
    return found;
  }
};

TEST_F(QuerySession, TextPrefixFindsEachMatchInTurn) {
  const auto found = Matches([&] { Type("sm"); }, 1);
  EXPECT_EQ(found, std::vector<int>{1});
  EXPECT_EQ(Shown(1), "Smith     ");
  // Mode 2: the next matches, then past the last one.
  Key(scan::kShiftF4);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.CurrentRecord, 3);  // SMALL; the deleted Smythe is never found
  Key(scan::kShiftF4);
  Type("x");  // answers "No match was found"
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.CurrentRecord, 3);
  EXPECT_EQ(Shown(1), "SMALL     ");
  EXPECT_EQ(Alerts(), 1);
  // And backwards.
  Key(scan::kShiftF3);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.CurrentRecord, 1);
}

struct Walk {
  std::string name;
  std::function<void(TypistDevice&)> keys;
  std::vector<int> found;  // records found by the first and the following Shift+F4
};

TEST_F(QuerySession, CriteriaOfEveryKind) {
  auto type = [](const std::string& s) {
    return [s](TypistDevice& t) {
      t.type(s);
      t.ext(scan::kShiftF4);
    };
  };
  const std::vector<Walk> walks = {
      {"*SM", type("*sm"), {1, 2, 3}},
      {"AB*CD", type("ab*cd"), {5}},
      {"range >8 <20",
       [](TypistDevice& t) {
         t.type("\t>8  <20\r");  // field 2's pop-up
         t.ext(scan::kShiftF4);  // leaves field 3's pop-up and searches
       },
       {1, 2, 3}},
      {"money >100",
       [](TypistDevice& t) {
         t.type("\t\t");  // past field 2's pop-up
         t.type(">100");
         t.ext(scan::kShiftF4);
       },
       {1, 3}},
      {"date <1-1-81 finds blank dates",
       [](TypistDevice& t) {
         t.ext(scan::kCtrlEnd);   // phone field
         t.ext(scan::kShiftTab);  // date field: its pop-up
         t.type("<1-1-81");
         t.ext(scan::kShiftF4);
       },
       {2, 3, 4, 5}},
      {"date <1-1-25 takes its century from today",
       [](TypistDevice& t) {
         t.time = {2026, 12, 14, 9, 0, 0, 9 * 3600};
         t.ext(scan::kCtrlEnd);
         t.ext(scan::kShiftTab);
         t.type("<1-1-25");  // before 01-01-2025: every record
         t.ext(scan::kShiftF4);
       },
       {1, 2, 3, 4, 5}},
      {"phone exchange only",
       [](TypistDevice& t) {
         t.ext(scan::kCtrlEnd);
         t.type("\t123");  // area code left blank, exchange typed
         t.ext(scan::kShiftF4);
       },
       {1, 3}},
  };
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    SetUp();
    Open(kQueryForm, QueryRecords());
    Key(scan::kF9);
    w.keys(device);
    std::vector<int> found;
    Esc();
    ASSERT_TRUE(Run());
    found.push_back(db.CurrentRecord);
    for (std::size_t i = 1; i < w.found.size(); ++i) {
      Key(scan::kShiftF4);
      Esc();
      ASSERT_TRUE(Run());
      found.push_back(db.CurrentRecord);
    }
    EXPECT_EQ(found, w.found);
    Key(scan::kShiftF4);  // past the last match
    Type("x");
    Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(db.CurrentRecord, w.found.back());
    TearDown();
  }
}

TEST_F(QuerySession, AFirstSearchThatFindsNothingLeavesABlankRecord) {
  Open(kQueryForm, QueryRecords());
  Key(scan::kF9);
  Type("zz");
  Key(scan::kShiftF4);
  Type("x");
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.CurrentRecord, 7);
  EXPECT_EQ(db.NewRecord, 1);
  EXPECT_EQ(Shown(1), std::string(10, ' '));
}

TEST_F(QuerySession, EscInTheRangePopUpAbandonsQueryEntry) {
  Open(kQueryForm, QueryRecords());
  Key(scan::kF4);  // record 1
  Key(scan::kF9);
  Tab();
  Type(">5");
  Esc();  // the pop-up: query entry ends, record 1 again
  Esc();  // leaves the form
  ASSERT_TRUE(Run());
  EXPECT_EQ(e.EditMode, 0);
  EXPECT_EQ(db.CurrentRecord, 1);
  EXPECT_EQ(Shown(1), "Smith     ");
}

TEST_F(QuerySession, ADateRangeWithTheUpperBoundFirstIsRefused) {
  Open(kQueryForm, QueryRecords());
  Key(scan::kF9);
  Key(scan::kCtrlEnd);
  Key(scan::kShiftTab);
  Type("<1-1-81 >1-1-79");
  Enter();  // refused: the pop-up stays
  Esc();
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_GE(Alerts(), 1);
  EXPECT_EQ(e.QueryText[4], "");
}

// Passing through a blank toggle in query entry adds no criterion; a key
// that chooses does.
TEST_F(QuerySession, ABlankToggleIsNoCriterionUntilChosen) {
  const std::vector<Field> form = {
      {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
      {.type = kToggle, .row = 4, .first = 10, .last = 10, .width = 1, .link = "YN"},
  };
  const std::vector<std::string> records = {" Adams      ", " Baker     N", " Clark     Y"};
  Open(form, records);
  Key(scan::kF9);
  Tab();  // past the name, into the toggle
  EXPECT_FALSE(Run());
  EXPECT_EQ(Shown(2), " ");

  struct Case {
    const char* toggleKeys;
    int found;
  } cases[] = {{"\r", 1}, {"n", 2}, {"y", 3}, {" \r", 2}, {"  \r", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.toggleKeys));
    TearDown();
    SetUp();
    device.events.clear();
    Open(form, records);
    Key(scan::kF9);
    Tab();
    Type(c.toggleKeys);
    Key(scan::kShiftF4);
    Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(db.CurrentRecord, c.found);
  }
}

// A range pop-up emptied after a range was given takes the criterion away:
// the search finds the first record again.
TEST_F(QuerySession, AnEmptiedRangeClearsItsCriterion) {
  const auto found = Matches(
      [&] {
        Tab();
        Type(">8");
        Enter();               // the quantity at least 8; on to the amount
        Key(scan::kShiftTab);  // back to the quantity
        Key(scan::kAltC);      // its text blanked
        Enter();
      },
      1);
  EXPECT_EQ(found, std::vector<int>{1});
  EXPECT_EQ(e.QueryText[2], "");
  EXPECT_EQ(Shown(2), "     8");  // Smith's quantity
}

TEST_F(QuerySession, ALookupFillsTheLinkedFieldsAndSteps) {
  LinkedForm("CUST", kCustomers, CustomerRecords());
  Open(OrderForm(kLinkCopy));
  Type("bak");
  Tab();  // the lookup finds Baker; on to field 2
  Key(scan::kF2);
  Key(scan::kCtrlHome);
  Type("bak");
  Tab();
  Key(scan::kShiftF4);  // the next match passes over the deleted Bakely
  Key(scan::kShiftF3);  // back to Baker
  Key(scan::kShiftF4);  // Bakerly
  Key(scan::kShiftF4);  // past the last match: the message, a key
  Type("x");
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FileRecord(1), Customer("Baker", "Chicago") + "     ");
  EXPECT_EQ(FileRecord(2), Customer("Bakerly", "Denver") + "     ");
  EXPECT_EQ(Alerts(), 1);
  EXPECT_EQ(e.EditMode, 4);
}

TEST_F(QuerySession, AChoiceFillsFollowingLinkedFieldsAndIsACriterion) {
  LinkedForm(
      "CUST", kCustomers,
      {Customer("Adams", "Boston"), Customer("Baker", "Chicago"), Customer("Clark", "Denver")});
  const std::vector<Field> orders = {
      {.type = kChoice,
       .row = 3,
       .first = 10,
       .last = 19,
       .width = 2,
       .link = "CUST",
       .linkField = 1},
      {.type = kLinkCopy,
       .row = 4,
       .first = 10,
       .last = 19,
       .width = 10,
       .link = "CUST",
       .linkField = 2},
  };
  auto order = [](int choice, const std::string& city) {
    std::string c = city;
    c.resize(10, ' ');
    return std::string(" ") + Int16Bytes(static_cast<std::int16_t>(choice)) + c;
  };
  Open(orders, {order(2, "Chicago"), order(3, "Denver"), order(2, "Chicago")});
  Enter();  // opens the list on Adams
  Key(scan::kDown);
  Enter();  // Baker
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FileRecord(4), order(2, "Chicago"));

  Key(scan::kF9);
  Enter();
  Key(scan::kDown);
  Key(scan::kDown);
  Enter();  // Clark: the criterion 3
  Key(scan::kShiftF4);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.CurrentRecord, 2);
  EXPECT_EQ(Shown(1), "Clark     ");
  EXPECT_EQ(Shown(2), "Denver    ");
}

TEST_F(QuerySession, EscInTheChoiceListKeepsTheValue) {
  LinkedForm("CUST", kCustomers, {Customer("Adams", "Boston"), Customer("Baker", "Chicago")});
  const std::vector<Field> orders = {
      {.type = kChoice,
       .row = 3,
       .first = 10,
       .last = 19,
       .width = 2,
       .link = "CUST",
       .linkField = 1},
  };
  Open(orders, {std::string(" ") + Int16Bytes(2)});
  Key(scan::kF4);
  Enter();
  Key(scan::kUp);
  Esc();  // leaves the list
  Esc();  // leaves the form, unchanged
  ASSERT_TRUE(Run());
  EXPECT_EQ(Shown(1), "Baker     ");
  EXPECT_EQ(db.FieldBuf(1, 1), Int16Bytes(2));
}

}  // namespace
}  // namespace vwk::test
