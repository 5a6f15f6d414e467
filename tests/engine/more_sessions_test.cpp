// Sessions over the record limits, indexed queries, lookups that step, the
// linked-record display, help and printing, the ask-to-save question, and
// the dropping of waiting keys before a limit screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "VWK-DB/engine/record_save.h"
#include "VWK-DB/files/index_file.h"
#include "services/channel.h"
#include "services/devices.h"
#include "tests/engine/customer_forms.h"
#include "tests/engine/engine_rig.h"

namespace vwk::test {
namespace {

using namespace ftcode;

const std::vector<Field> kNameForm = {
    {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
    {.type = kInteger, .row = 4, .first = 10, .last = 15, .width = 2},
};
constexpr int kNameLength = 13;

std::string NameRecord(const std::string& name, int n, char status = ' ') {
  std::string text = name;
  text.resize(10, ' ');
  return std::string(1, status) + text + Int16Bytes(static_cast<std::int16_t>(n));
}

// The same form with both fields indexed.
std::vector<Field> IndexedNameForm() {
  auto form = kNameForm;
  form[0].indexed = 1;
  form[0].index = "NAMEIDX";
  form[1].indexed = 1;
  form[1].index = "QTYIDX";
  return form;
}

// Key of a text whose first two characters are a and b.
int TextKeyOf(char a, char b) {
  return static_cast<unsigned char>(b) * 256 + static_cast<unsigned char>(a);
}

class MoreSessions : public EngineTest {
 public:
  // For the key scripts of the case tables.
  using EngineTest::Key;
  using EngineTest::Tab;
  using EngineTest::Type;

 protected:
  // A fresh start for the next case of a table: a new directory, no events,
  // sounds or printout left, no index arrays.
  void NextCase() {
    TearDown();
    device.events.clear();
    device.released = 0;
    device.music.clear();
    device.printed.clear();
    device.printerOn = true;
    pc.typed.clear();
    pc.typedAlt.clear();
    pc.keyboardBuffer.clear();
    for (auto& keys : db.IndexKeys) keys.clear();
    db.IndexField.fill(0);
    db.IndexDirty = 0;
    SetUp();
  }
  // The key array that serves field k of the form, or nullptr.
  std::vector<std::int16_t>* KeysOf(int k) {
    for (int n = 1; n <= 5; ++n)
      if (db.IndexField[static_cast<std::size_t>(n)] == k)
        return &db.IndexKeys[static_cast<std::size_t>(n)];
    return nullptr;
  }
  // Grows the open data file to `count` records (zero bytes) and shows a
  // new record after them.
  void GrowTo(int count) {
    std::filesystem::resize_file(HostPath("FORM.DAT"),
                                 static_cast<std::uintmax_t>(count) * kNameLength);
    // Records this program stands for: its channel takes the file's new
    // length as its own (a save otherwise sees another program's change).
    db.pc.channels[1]->knownLength = -1;
    db.RecordCount = CountRecords(db, 1);
    db.CurrentRecord = db.RecordCount + 1;
  }
  // The query from a fresh F9 with the criterion keys, then Shift+F4 until
  // `expected` matches were stepped through and once more past the last;
  // the records found in turn.
  std::vector<int> QueryWalk(const std::function<void()>& criterion, std::size_t expected) {
    Key(scan::kF9);
    criterion();
    Key(scan::kShiftF4);
    Esc();
    std::vector<int> found;
    if (!Run()) return found;
    for (std::size_t i = 0; i < expected; ++i) {
      if (db.NewRecord == 1) break;  // nothing (more) was found
      found.push_back(db.CurrentRecord);
      Key(scan::kShiftF4);
      if (i + 1 == expected) Type("x");  // answers "No match was found"
      Esc();
      if (!Run()) break;
    }
    return found;
  }
};

// ---- record limits ----

TEST_F(MoreSessions, ANewRecordThatFillsTheIndexArraysEndsTheFormWith500Limit) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::vector<std::string> typed;  // one saved record each, the last hits the limit
    int dirtyAfter;
  } cases[] = {
      {"first save of the opening", {NameRecord("Adams", 1), NameRecord("Baker", 2)}, {"Clark"}, 0},
      {"an earlier save set IndexDirty", {NameRecord("Adams", 1)}, {"Baker", "Clark"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Open(IndexedNameForm(), c.records);
    LoadIndexes(db);
    db.IndexDirty = 0;
    db.IndexCapacity = 3;
    for (const auto& t : c.typed) {
      Type(t);
      Key(scan::kF2);
    }
    Type("k");  // the key the limit screen waits for
    Esc();      // never read: the form has ended
    ASSERT_TRUE(Run());
    EXPECT_EQ(device.events.size(), 1u);
    EXPECT_EQ(db.RecordCount, 3);
    EXPECT_EQ(db.CurrentRecord, 3);
    EXPECT_EQ(FileRecord(3), NameRecord("Clark", 0));
    ASSERT_NE(KeysOf(1), nullptr);
    EXPECT_EQ((*KeysOf(1))[3], TextKeyOf('C', 'L'));
    EXPECT_EQ(db.IndexDirty, c.dirtyAfter);
    EXPECT_EQ(Row(11).substr(0, 18), "FIVE HUNDRED LIMIT");
  }
}

TEST_F(MoreSessions, The32765thRecordIsTheLastThatCanBeSaved) {
  struct Case {
    const char* name;
    int count;  // records in the file at the start
    std::function<void(MoreSessions&)> keys;
    int countAfter;
    std::string record32765;  // as stored at the end ("" = zero bytes)
  } cases[] = {
      {"a new record at 32764 is saved as 32765; the next one is refused", 32764,
       [](MoreSessions& t) {
         t.Type("Zed");
         t.Key(scan::kF2);
         t.Type("Yon");
         t.Key(scan::kF2);
       },
       32765, NameRecord("Zed", 0)},
      {"a changed existing record is not saved at 32765", 32765,
       [](MoreSessions& t) {
         t.Key(scan::kF3);  // record 32765
         t.Type("Yon");
         t.Key(scan::kF2);
       },
       32765, ""},
      {"nor is a copy", 32765,
       [](MoreSessions& t) {
         t.Type("Yon");
         t.Key(scan::kShiftF2);
       },
       32765, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Open(kNameForm);
    GrowTo(c.count);
    db.IndexCapacity = c.count + 500;
    c.keys(*this);
    Type("k");
    Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(device.events.size(), 1u);
    EXPECT_EQ(db.RecordCount, c.countAfter);
    EXPECT_EQ(std::filesystem::file_size(HostPath("FORM.DAT")),
              static_cast<std::uintmax_t>(c.countAfter) * kNameLength);
    EXPECT_EQ(FileRecord(32765),
              c.record32765.empty() ? std::string(kNameLength, '\0') : c.record32765);
    EXPECT_EQ(Row(11).substr(0, 12), "RECORD LIMIT");
  }
}

// Keys that wait in the buffers when a limit screen comes up are dropped,
// also those behind a mouse event.
TEST(DiscardWaitingKeys, DropsEveryWaitingKeyAndMouseEvent) {
  struct Case {
    const char* name;
    std::function<void(TestPc&)> queue;
  } cases[] = {
      {"keys behind a click",
       [](TestPc& t) {
         t.device.mouseAt(4, 9, 1);
         t.device.mouseAt(4, 9, 0);
         t.device.type("e");
         t.device.ext(scan::kF2);
       }},
      {"keys in every queue",
       [](TestPc& t) {
         STUFFKEY(t.pc, "ab");
         t.device.type("c");
         PumpInput(t.pc);  // "c" into the typed-key queue
         t.device.type("d");
         t.device.mouseAt(4, 9, 1);
         t.device.mouseAt(4, 9, 0);
         t.device.type("e");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc t;
    ASSERT_EQ(MOUSERST(t.pc), -1);
    c.queue(t);
    DiscardWaitingKeys(t.pc);
    EXPECT_TRUE(t.device.events.empty());
    EXPECT_EQ(INKEY(t.pc), "");
    // The click is gone too: no button held, no press to report.
    EXPECT_EQ(MOUSEPOS(t.pc).buttons, 0);
    EXPECT_EQ(MOUSEPRS(t.pc, 1).count, 0);
    // What is typed afterwards is read.
    t.device.type("z");
    EXPECT_EQ(WaitKey(t.pc), "z");
  }
}

// ---- lookups ----

TEST_F(MoreSessions, F5ReadiesTheLookupAndShiftF3F4StepThroughTheLinkedForm) {
  // After "bak" found Baker, F5 blanks the field: the lookup is ready with
  // an empty criterion, which matches every live record.
  struct Step {
    int key;
    const char* name;
    const char* city;
    int position;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"forwards from record 1",
       {{scan::kShiftF4, "Adams     ", "Boston    ", 1},
        {scan::kShiftF4, "Baker     ", "Chicago   ", 2},
        {scan::kShiftF4, "Bakerly   ", "Denver    ", 4},
        {scan::kShiftF3, "Baker     ", "Chicago   ", 2}}},
      {"backwards from the last record",
       {{scan::kShiftF3, "Bakerly   ", "Denver    ", 4},
        {scan::kShiftF3, "Baker     ", "Chicago   ", 2},
        {scan::kShiftF3, "Adams     ", "Boston    ", 1}}},
  };
  for (int linkType : {kLinkCopy, kLinkRef}) {
    for (const auto& c : cases) {
      for (std::size_t upto = 0; upto < c.steps.size(); ++upto) {
        SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(upto) + " type " +
                     std::to_string(linkType));
        NextCase();
        LinkedForm("CUST", kCustomers, CustomerRecords());
        Open(OrderForm(linkType));
        Type("bak");
        Tab();                 // the lookup finds Baker
        Key(scan::kShiftTab);  // back on field 1
        Key(scan::kF5);
        for (std::size_t i = 0; i <= upto; ++i) Key(c.steps[i].key);
        EXPECT_FALSE(Run());  // the keys run out in the form
        const Step& s = c.steps[upto];
        EXPECT_EQ(Shown(1), s.name);
        EXPECT_EQ(Shown(2), s.city);
        EXPECT_EQ(e.LookupPosition, s.position);
        EXPECT_EQ(e.EditMode, emode::kLookupActive);
        EXPECT_EQ(Alerts(), 0);
      }
    }
  }
}

TEST_F(MoreSessions, F5OnALinkedFieldOnlyBlanksItUntilAStepKey) {
  LinkedForm("CUST", kCustomers, CustomerRecords());
  Open(OrderForm(kLinkCopy));
  Type("bak");
  Tab();
  Key(scan::kShiftTab);
  Key(scan::kF5);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Shown(1), std::string(10, ' '));
  EXPECT_EQ(Shown(2), "Chicago   ");
  EXPECT_EQ(e.EditMode, emode::kLookupReady);
  EXPECT_EQ(e.FormChanged, 0);
}

// Copied and referenced fields into a form whose definition is missing are
// passed over; what is typed lands in the next plain field.
TEST_F(MoreSessions, LinkedFieldsOfAMissingFormAreNotEntered) {
  for (int linkType : {kLinkCopy, kLinkRef}) {
    SCOPED_TRACE(linkType);
    NextCase();
    Open(OrderForm(linkType));  // no CUST.FRM
    Type("abc");
    Key(scan::kF2);
    EXPECT_FALSE(Run());
    EXPECT_EQ(FileRecord(1), " " + std::string(20, ' ') + "abc  ");
    EXPECT_EQ(e.CurrentField, 3);
  }
}

// ---- typed dates ----

// A two-digit year takes the century that puts the date within 80 years
// before today and 20 after; four digits are kept as typed and do not run on
// into the next field.
TEST_F(MoreSessions, TypedYearsTakeTheirCenturyFromToday) {
  const std::vector<Field> form = {
      {.type = kDate, .row = 3, .first = 10, .last = 19, .width = 2},
      {.type = kText, .row = 4, .first = 10, .last = 19, .width = 10},
  };
  struct Case {
    const char* keys;
    std::int16_t day;  // day number, 1 = 01-01-1980
  } cases[] = {
      {"010526", 16807},    // 01-05-2026
      {"03151962", -6500},  // 03-15-1962
      {"031562", -6500},    // 03-15-1962
      {"121346", 24454},    // 12-13-2046, the window's last day
      {"121446", -12070},   // 12-14-1946, its first day
      {"12132046", 24454},  // four digits as typed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    NextCase();
    device.time = {2026, 12, 14, 9, 0, 0, 9 * 3600};
    Open(form);
    Type(c.keys);
    Type("X");
    Key(scan::kF2);
    EXPECT_FALSE(Run());
    EXPECT_EQ(FileRecord(1), " " + Int16Bytes(c.day) + "X         ");
  }
}

// ---- LINKREF display ----

TEST_F(MoreSessions, ALinkRefShowsTheLinkedRecordOrItsOwnCopy) {
  LinkedForm("CUST", kCustomers, {Customer("Adams", "Boston"), Customer("Baker", "Chicago")});
  auto order = [](const std::string& field1) {
    std::string f = field1;
    f.resize(10, ' ');
    return " " + f + std::string(10, ' ') + "     ";
  };
  struct Case {
    const char* name;
    std::string stored;  // field 1's ten stored bytes
    std::string shown;
  } cases[] = {
      {"record 2", Int16Bytes(2) + "xxxxxxxx", "Baker     "},
      {"record 1", Int16Bytes(1) + "xxxxxxxx", "Adams     "},
      {"record 0", Int16Bytes(0) + "Own     ", Int16Bytes(0) + "Own     "},
      {"negative", Int16Bytes(-1) + "Own     ", Int16Bytes(-1) + "Own     "},
      {"beyond the file", Int16Bytes(3) + "Own     ", Int16Bytes(3) + "Own     "},
      {"text", "Clarkson  ", "Clarkson  "},  // "Cl" is no record of CUST
  };
  std::vector<std::string> records;
  for (const auto& c : cases) records.push_back(order(c.stored));
  Open(OrderForm(kLinkRef), records);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Key(scan::kF4);
    EXPECT_FALSE(Run());
    EXPECT_EQ(db.CurrentRecord, static_cast<int>(i) + 1);
    EXPECT_EQ(Shown(1), cases[i].shown);
  }
}

// ---- queries through an index ----

struct Person {
  std::string name;
  int qty;
  bool deleted;
};

const std::vector<Person> kPeople = {
    {"Smith", 8, false}, {"Osmond", 15, false}, {"SMALL", 20, false}, {"Jones", 7, false},
    {"Sam", 21, false},  {"Smythe", 9, true},   {"sMoke", 15, false},
};

std::vector<std::string> PeopleRecords() {
  std::vector<std::string> r;
  for (const auto& p : kPeople) r.push_back(NameRecord(p.name, p.qty, p.deleted ? '!' : ' '));
  return r;
}

// Records of the file that a predicate selects, in file order.
std::vector<int> Expected(const std::function<bool(const Person&)>& match) {
  std::vector<int> r;
  for (std::size_t i = 0; i < kPeople.size(); ++i)
    if (!kPeople[i].deleted && match(kPeople[i])) r.push_back(static_cast<int>(i) + 1);
  return r;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(MoreSessions, IndexedQueriesFindWhatTheFileHolds) {
  struct Case {
    const char* name;
    std::function<void(MoreSessions&)> criterion;
    std::function<bool(const Person&)> match;
  } cases[] = {
      {"two characters", [](MoreSessions& t) { t.Type("sm"); },
       [](const Person& p) { return Upper(p.name).rfind("SM", 0) == 0; }},
      {"one character", [](MoreSessions& t) { t.Type("s"); },
       [](const Person& p) { return Upper(p.name).rfind("S", 0) == 0; }},
      {"three characters", [](MoreSessions& t) { t.Type("smi"); },
       [](const Person& p) { return Upper(p.name).rfind("SMI", 0) == 0; }},
      {"integer equal",
       [](MoreSessions& t) {
         t.Tab();
         t.Type("15\r");
       },
       [](const Person& p) { return p.qty == 15; }},
      {"integer at least",
       [](MoreSessions& t) {
         t.Tab();
         t.Type(">9\r");
       },
       [](const Person& p) { return p.qty >= 9; }},
      {"integer at most",
       [](MoreSessions& t) {
         t.Tab();
         t.Type("<8\r");
       },
       [](const Person& p) { return p.qty <= 8; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Open(IndexedNameForm(), PeopleRecords());
    LoadIndexes(db);
    ASSERT_NE(KeysOf(1), nullptr);
    ASSERT_NE(KeysOf(2), nullptr);
    const auto expected = Expected(c.match);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(QueryWalk([&] { c.criterion(*this); }, expected.size()), expected);
    EXPECT_EQ(db.CurrentRecord, expected.back());  // back after "No match"
    EXPECT_EQ(Alerts(), 1);
  }
}

TEST_F(MoreSessions, OnlyACriterionOfTwoOrMoreCharactersGoesThroughTheIndex) {
  // Record 3's key is spoilt in memory: a search through the index passes
  // it over, a search without the index still finds it.
  struct Case {
    const char* criterion;
    std::vector<int> found;
  } cases[] = {{"sm", {1, 7}}, {"s", {1, 3, 5, 7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.criterion);
    NextCase();
    Open(IndexedNameForm(), PeopleRecords());
    LoadIndexes(db);
    ASSERT_NE(KeysOf(1), nullptr);
    ASSERT_EQ((*KeysOf(1))[3], TextKeyOf('S', 'M'));
    (*KeysOf(1))[3] = static_cast<std::int16_t>(TextKeyOf('Z', 'Z'));
    EXPECT_EQ(QueryWalk([&] { Type(c.criterion); }, c.found.size()), c.found);
  }
}

TEST_F(MoreSessions, SavedRecordsAreFoundThroughTheUpdatedIndex) {
  struct Case {
    const char* name;
    std::function<void(MoreSessions&)> edit;
    int record;  // the record saved
    int key;     // its key in field 1's array
    const char* criterion;
    std::vector<int> found;
  } cases[] = {
      {"a new record",
       [](MoreSessions& t) {
         t.Type("Zeta");
         t.Key(scan::kF2);
       },
       8,
       TextKeyOf('Z', 'E'),
       "ze",
       {8}},
      {"a changed record",
       [](MoreSessions& t) {
         t.Key(scan::kF4);
         t.Type("Young");
         t.Key(scan::kF2);
       },
       1,
       TextKeyOf('Y', 'O'),
       "yo",
       {1}},
      {"the old key is gone",
       [](MoreSessions& t) {
         t.Key(scan::kF4);
         t.Type("Young");
         t.Key(scan::kF2);
       },
       1,
       TextKeyOf('Y', 'O'),
       "sm",
       {3, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Open(IndexedNameForm(), PeopleRecords());
    LoadIndexes(db);
    db.IndexDirty = 0;
    c.edit(*this);
    Esc();
    ASSERT_TRUE(Run());
    ASSERT_NE(KeysOf(1), nullptr);
    EXPECT_EQ((*KeysOf(1))[static_cast<std::size_t>(c.record)], c.key);
    EXPECT_EQ(db.IndexDirty, 1);
    EXPECT_EQ(QueryWalk([&] { Type(c.criterion); }, c.found.size()), c.found);
  }
}

// ---- help and printing ----

TEST_F(MoreSessions, F1CallsTheApplicationHelp) {
  int calls = 0;
  e.ApplicationHelp = [&] { ++calls; };
  Open(kNameForm);
  Key(scan::kF1);
  Key(scan::kF9);
  Key(scan::kF1);  // also in query entry
  EXPECT_FALSE(Run());
  EXPECT_EQ(calls, 2);
}

TEST_F(MoreSessions, F8PrintsOnlyWhenThePrinterIsReady) {
  for (bool ready : {false, true}) {
    SCOPED_TRACE(ready);
    NextCase();
    device.printerOn = ready;
    Open(kNameForm, {NameRecord("Adams", 7)});
    Key(scan::kF4);
    Key(scan::kF8);
    EXPECT_FALSE(Run());
    if (!ready) {
      EXPECT_EQ(device.printed, "");
    } else {
      std::string expected = "\r\n\r\n\r\n";
      for (int r = 1; r <= 24; ++r) expected += Row(r) + "\r\n";
      expected += std::string(80, ' ') + "\r\n";  // row 25 without the legend
      expected += "\r\n\r\n\r\n\r\n";
      EXPECT_EQ(device.printed, expected);
      EXPECT_NE(device.printed.find("Adams"), std::string::npos);
    }
    // Printed: the key legend is back on row 25. Not ready: it says so.
    std::string row25 = kLegend;
    if (!ready) row25 = " Printer not ready";
    row25.resize(80, ' ');
    EXPECT_EQ(Row(25), row25);
  }
}

// Every path that draws the form or a blank record again leaves the key
// legend on row 25.
TEST_F(MoreSessions, TheKeyLegendStaysAfterEveryRedraw) {
  struct Case {
    const char* name;
    std::function<void(MoreSessions&)> keys;
  } cases[] = {
      {"F3 then F4", [](MoreSessions& t) { t.Key(scan::kF3), t.Key(scan::kF4); }},
      {"F3 on record 1", [](MoreSessions& t) { t.Key(scan::kF4), t.Key(scan::kF3); }},
      {"F6", [](MoreSessions& t) { t.Key(scan::kF4), t.Key(scan::kF6); }},
      {"F7 on the last record",
       [](MoreSessions& t) { t.Key(scan::kF3), t.Key(scan::kF7), t.Type("y"); }},
      {"F2 of a new record", [](MoreSessions& t) { t.Type("Baker"), t.Key(scan::kF2); }},
  };
  std::string legend = kLegend;
  legend.resize(80, ' ');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Open(kNameForm, {NameRecord("Adams", 7), NameRecord("Clark", 3)});
    c.keys(*this);
    EXPECT_FALSE(Run());
    EXPECT_EQ(db.CurrentRecord, db.RecordCount + 1);  // each case ends on a blank record
    EXPECT_EQ(Row(25), legend);
  }
}

// ---- asking to save ----

TEST_F(MoreSessions, TheAskToSaveQuestionBeforeF6AndF9) {
  // The question itself, with the keys run out while it waits.
  Open(kNameForm, {NameRecord("Adams", 1)});
  Key(scan::kF4);
  Type("Smith");
  Key(scan::kF6);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(25).substr(6, 51), "This form has changed!  Do you want to save it now?");
  EXPECT_EQ(Alerts(), 1);

  struct Case {
    int key;
    const char* answer;
    bool saved;
    bool commandRan;
  } cases[] = {
      {scan::kF6, "y", true, true},      {scan::kF6, "n", false, true},
      {scan::kF6, "\x1b", false, false}, {scan::kF9, "y", true, true},
      {scan::kF9, "n", false, true},     {scan::kF9, "\x1b", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " " + c.answer);
    NextCase();
    Open(kNameForm, {NameRecord("Adams", 1)});
    Key(scan::kF4);
    Type("Smith");
    Key(c.key);
    Type(c.answer);
    EXPECT_FALSE(Run());
    EXPECT_EQ(FileRecord(1), NameRecord(c.saved ? "Smith" : "Adams", 1));
    EXPECT_EQ(db.RecordCount, 1);
    EXPECT_EQ(e.FormChanged, 0);
    if (!c.commandRan) {
      EXPECT_EQ(db.CurrentRecord, 1);
      EXPECT_EQ(e.EditMode, emode::kNormal);
      EXPECT_EQ(Shown(1), "Smith     ");
    } else if (c.key == scan::kF6) {
      EXPECT_EQ(db.CurrentRecord, 2);
      EXPECT_EQ(db.NewRecord, 1);
      EXPECT_EQ(Shown(1), std::string(10, ' '));
    } else {
      EXPECT_EQ(e.EditMode, emode::kQueryEntry);
      EXPECT_EQ(Shown(1), std::string(10, ' '));
      EXPECT_EQ(Row(25).substr(1, 27), "Enter selection criterion i");
    }
  }
}

}  // namespace
}  // namespace vwk::test
