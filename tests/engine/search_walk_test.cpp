// The walks of query by form over a long data file: a waiting key still ends
// them, they do not look for keys at every record, and text criteria match as
// the stored text in capitals would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/engine/search.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

constexpr int kRecords = 3000;

// Hands out its queued keys only from the poll numbered `keyAtPoll` on, and
// counts the polls.
class LateKeyDevice : public test::FakeDevice {
 public:
  int polls = 0;
  int keyAtPoll = 1;
  std::optional<InputEvent> poll() override {
    ++polls;
    if (polls < keyAtPoll) return std::nullopt;
    return FakeDevice::poll();
  }
};

// One TEXT field of 10 in records of 11 bytes; every name starts "Rec"
// except the last, "Zed".
class SearchWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir;
    db.DataPath = dir_.string() + "/";
    db.FieldTable(0, 1) = 1;
    db.FieldTable(1, 1) = 11;
    db.FieldTable(20 + fword::kRow, 1) = 3;
    db.FieldTable(20 + fword::kFirstColumn, 1) = 10;
    db.FieldTable(20 + fword::kLastColumn, 1) = 19;
    db.FieldTable(20 + fword::kWidth, 1) = 10;
    db.FieldTable(20 + fword::kType, 1) = ftcode::kText;
    std::string data;
    for (int r = 1; r <= kRecords; ++r) {
      std::string name = r == kRecords ? "Zed" : "Rec " + std::to_string(r);
      name.resize(10, ' ');
      data += " " + name;
    }
    std::ofstream(dir_ / "WALK.DAT", std::ios::binary) << data;
    OpenDataFile(db, db.DataPath + "WALK.DAT", 1);
    db.RecordCount = CountRecords(db, 1);
    e.ClearQuery();
    e.QueryText[1] = "ZED";
    e.QueryRange[1] = {1, 0};
    db.CurrentRecord = 1;
  }
  void TearDown() override { CloseAll(pc); }

  test::ScratchDir scratch_{"searchwalk"};
  std::filesystem::path dir_;
  LateKeyDevice device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
  FormEngine e{db};
};

TEST_F(SearchWalk, FindsTheLastRecordWithoutLookingForKeysAtEveryRecord) {
  device.keyAtPoll = 1 << 30;
  SearchForm(e, 1);
  EXPECT_EQ(db.CurrentRecord, kRecords);
  EXPECT_GE(device.polls, 1);
  EXPECT_LT(device.polls, kRecords / 10);
  EXPECT_TRUE(device.music.empty());
  // The slot's record bytes hold the record found, as if it had been read.
  EXPECT_EQ(RecordField(db, 1, 1), "Zed       ");
}

TEST_F(SearchWalk, EscWaitingAtTheStartEndsTheWalkBeforeTheMatch) {
  device.keys({"\x1b"});
  SearchForm(e, 1);
  EXPECT_EQ(db.CurrentRecord, kRecords + 1);  // no match, no message: a blank record
  EXPECT_TRUE(device.music.empty());
}

TEST_F(SearchWalk, EscTypedDuringALongWalkEndsIt) {
  e.QueryText[1] = "NOBODY";
  device.keys({"\x1b"});
  device.keyAtPoll = 2;  // not there at the first look, there at the next
  SearchForm(e, 1);
  EXPECT_EQ(db.CurrentRecord, kRecords + 1);
  EXPECT_TRUE(device.music.empty()) << "the walk ran to its end and said so";
  EXPECT_EQ(device.polls, 2);
}

// Text criteria against the stored text in capitals: at the start, or with
// "*" anywhere (only the part before a later "*" counts).
TEST(MatchesCriterionText, ComparesWithTheStoredTextInCapitals) {
  struct Case {
    int type;
    const char* criterion;
    const char* stored;
    bool match;
  };
  const Case cases[] = {
      {ftcode::kText, "SM", "Smith     ", true}, {ftcode::kText, "SM", "small", true},
      {ftcode::kText, "SM", "Osmond", false},    {ftcode::kText, "*SM", "Osmond", true},
      {ftcode::kText, "AB*CD", "xxabyy", true},  {ftcode::kText, "AB*CD", "xxaxby", false},
      {ftcode::kText, "ABC", "ab", false},       {ftcode::kText, "*", "", true},
      {ftcode::kUpper, "X{", "x{y", true},       {ftcode::kText, "\x81", "\x81x", true},
      {ftcode::kText, "\x81", "\x9ax", false},  // no capitals above "z"
      {ftcode::kToggle, "Y", "y", true},         {ftcode::kText, "*ITH", "smITh", true},
      {ftcode::kText, "ITH*", "Smith", true},    {ftcode::kText, "*LONGER THAN", "short", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesCriterion({c.type, c.criterion, 1, 0, false}, c.stored), c.match)
        << c.criterion << " on \"" << c.stored << '"';
  }
}

}  // namespace
}  // namespace vwk
