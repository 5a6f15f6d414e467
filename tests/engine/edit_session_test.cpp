// Whole editing sessions over small forms: keys in, screen and file bytes out.
#include <gtest/gtest.h>

#include <algorithm>

#include "VWK-DB/engine/number_format.h"
#include "services/devices.h"
#include "tests/engine/engine_rig.h"

namespace vwk::test {
namespace {

using namespace ftcode;

// Runs the form editor from scripted keys and compares what it leaves on the screen, in the
// database state and in FORM.DAT. A test opens a form with Open, queues its keys, and only then
// calls Run, which plays them through EditForm. Open starts on the blank record after the last
// stored one, so F4 from there wraps to the first live record. A script normally ends by leaving
// the form: Run returns false once the keys run out, so a question the script did not expect fails
// the test too. Expected records begin with a status byte, a space for live and '!' for deleted,
// followed by the fields at their stored widths.
const std::vector<Field> kEveryType = {
    {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
    {.type = kUpper, .row = 3, .first = 30, .last = 37, .width = 8},
    {.type = kInteger, .row = 4, .first = 10, .last = 15, .width = 2},
    {.type = kSingle, .row = 4, .first = 30, .last = 37, .width = 4, .decimals = 2},
    {.type = kDouble, .row = 5, .first = 10, .last = 23, .width = 8, .decimals = 2},
    {.type = kDate, .row = 5, .first = 30, .last = 39, .width = 2},
    {.type = kPhone, .row = 6, .first = 10, .last = 23, .width = 10},
    {.type = kSsn, .row = 6, .first = 30, .last = 40, .width = 9},
    {.type = kZip, .row = 7, .first = 10, .last = 19, .width = 9},
    {.type = kMoney, .row = 7, .first = 30, .last = 39, .width = 8, .decimals = 2},
    {.type = kToggle, .row = 8, .first = 10, .last = 10, .width = 1, .link = "YN"},
    {.type = kDigits, .row = 8, .first = 30, .last = 34, .width = 5},
};

// The bytes TypeEveryField should produce, in field order: the status byte and 76 bytes of fields,
// 77 in all. Text is padded to its width, while phone, SSN and ZIP are stored as bare digits
// without the punctuation shown on screen. 12345.678 is typed but 12345.68 is stored, because the
// field has two decimals.
const std::string kEveryTypeRecord = std::string(" ") + "Smith     " + "ABC     " +
                                     Int16Bytes(1234) + SingleBytes(2.5f) + DoubleBytes(12345.68) +
                                     Int16Bytes(3838) + "5551234567" + "123456789" + "123456789" +
                                     DoubleBytes(1234.5) + "N" + "00917";

class EditSession : public EngineTest {
 protected:
  // Fills the fields of kEveryType in order. A Tab follows only the entries that leave room in
  // their field; an entry that fills its field moves on by itself, and an extra Tab there would
  // skip the next one.
  void TypeEveryField() {
    Type("Smith");
    Tab();
    Type("abc");
    Tab();
    Type("1234");
    Tab();
    Type("2.5");
    Tab();
    Type("12345.678");
    Tab();
    Type("07041990");    // month, day, four-digit year
    Type("5551234567");  // leaves the phone after its last digit
    Type("123456789");
    Type("123456789");
    Type("1234.5");
    Tab();
    Type("n");      // toggle: N and on
    Type("00917");  // last column: on to field 1
  }
};

TEST_F(EditSession, EnterAndSaveARecordOfEveryType) {
  Open(kEveryType);
  TypeEveryField();
  Key(scan::kF2);
  // One Esc is enough, as the save left a blank, unchanged form; otherwise the question would use
  // up the script and Run would be false.
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(e.FormExitKey, 27);
  EXPECT_EQ(db.RecordCount, 1);
  EXPECT_EQ(FileRecord(1), kEveryTypeRecord);
  // A blank record follows the saved one.
  EXPECT_EQ(db.CurrentRecord, 2);
  EXPECT_EQ(db.NewRecord, 1);
  EXPECT_EQ(Shown(1), std::string(10, ' '));
  EXPECT_EQ(Shown(6), "  -  -19  ");
  EXPECT_NE(std::find(device.music.begin(), device.music.end(), kSavedTone), device.music.end());
}

TEST_F(EditSession, AStoredRecordIsShownByType) {
  Open(kEveryType, {kEveryTypeRecord});
  Key(scan::kF4);  // from the new record to record 1
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.CurrentRecord, 1);
  const std::vector<std::string> shown = {
      "Smith     ", "ABC     ",       " 1,234",      "    2.50",   "     12,345.68",
      "07-04-1990", "(555) 123-4567", "123-45-6789", "12345-6789", " $1,234.50",
      "N",          "00917"};
  // Fields count from 1 and the vector from 0; the streamed k names the field that failed.
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(Shown(k), shown[static_cast<std::size_t>(k - 1)]) << k;
  // Numbers take the colours of the area's first cell.
  EXPECT_EQ(pc.screen.attrAt(0, 3, 10), kFieldAttr);
}

TEST_F(EditSession, F2OnAnExistingRecordRewritesItAndKeepsIt) {
  Open(kEveryType, {kEveryTypeRecord});
  Key(scan::kF4);
  Type("Jones");
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.RecordCount, 1);
  EXPECT_EQ(db.CurrentRecord, 1);
  std::string expected = kEveryTypeRecord;
  // Byte 0 is the status, so the name starts at 1. "Jones" is as long as "Smith" and covers it
  // exactly.
  expected.replace(1, 5, "Jones");
  EXPECT_EQ(FileRecord(1), expected);
  EXPECT_EQ(Shown(1), "Jones     ");
  EXPECT_EQ(db.IndexDirty, 1);
}

// Records of this form are 13 bytes long: status, ten of text and two of integer.
const std::vector<Field> kNameForm = {
    {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
    {.type = kInteger, .row = 4, .first = 10, .last = 15, .width = 2},
};

std::string NameRecord(const std::string& name, int n, char status = ' ') {
  std::string r(1, status);
  std::string text = name;
  text.resize(10, ' ');
  return r + text + Int16Bytes(static_cast<std::int16_t>(n));
}

TEST_F(EditSession, EscOnAChangedRecordAsks) {
  struct Case {
    std::string answer;
    bool leaves;
    int records;
  } cases[] = {
      {"\x1b", false, 0},  // stays, change kept; a later No leaves
      {"n", true, 0},
      {"y", false, 1},  // saved, stays; a second Esc leaves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The cases share one fixture object, so setup and teardown are called by hand. Open then
    // writes FORM.DAT empty and recounts it, which makes the expected record counts start from 0
    // in each case.
    SetUp();
    Open(kNameForm);
    Type("Smith");
    Esc();
    Type(c.answer);
    // An answer that does not leave needs more keys. After Esc the change is still pending, so the
    // next Esc asks again and "n" leaves; after "y" the form is saved and the next Esc leaves at
    // once.
    if (!c.leaves) {
      if (c.answer == "\x1b") {
        Esc();
        Type("n");
      } else {
        Esc();
      }
    }
    ASSERT_TRUE(Run());
    EXPECT_EQ(db.RecordCount, c.records);
    EXPECT_EQ(e.FormExitKey, 27);
    EXPECT_TRUE(device.events.empty());
    EXPECT_EQ(device.music.front(), kAlert);  // the question
    TearDown();
  }
}

TEST_F(EditSession, EscAtTheQuestionOfF4KeepsTheScreenButCountsItUnchanged) {
  Open(kNameForm, {NameRecord("Adams", 1)});
  Type("Smith");
  Key(scan::kF4);
  Esc();  // answer: the command is dropped
  Esc();  // the form now counts as unchanged: leaves without asking
  ASSERT_TRUE(Run());
  EXPECT_EQ(Shown(1), "Smith     ");
  // Still the new record, one past the single stored one: F4 did not move.
  EXPECT_EQ(db.CurrentRecord, 2);
  EXPECT_TRUE(device.events.empty());
}

TEST_F(EditSession, BrowsingPassesOverDeletedRecordsAndWrapsThroughABlankRecord) {
  Open(kNameForm, {NameRecord("Adams", 1), NameRecord("Baker", 2, '!'), NameRecord("Clark", 3)});
  struct Step {
    int key;
    int record;
    const char* shown;
  } steps[] = {
      {scan::kF4, 1, "Adams     "}, {scan::kF4, 3, "Clark     "}, {scan::kF4, 4, "          "},
      {scan::kF4, 1, "Adams     "}, {scan::kF3, 4, "          "}, {scan::kF3, 3, "Clark     "},
      {scan::kF3, 1, "Adams     "},
  };
  // Each step leaves the form and the next Run resumes on the record where the last one stopped,
  // starting from blank record 4. The steps therefore depend on their order.
  for (const auto& s : steps) {
    Key(s.key);
    Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(db.CurrentRecord, s.record);
    EXPECT_EQ(Shown(1), s.shown);
    EXPECT_EQ(db.NewRecord, s.record == 4 ? 1 : 0);
  }
}

TEST_F(EditSession, DeletingTheLastRecordGivesItsPlaceToTheNextNewRecord) {
  Open(kNameForm, {NameRecord("Adams", 1), NameRecord("Baker", 2)});
  Key(scan::kF3);  // record 2
  Key(scan::kF7);
  Type("x");  // ignored
  Type("Y");
  Type("Clark");
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  // Two again: deleting record 2 lowered the count to 1, and saving Clark took the freed place
  // instead of becoming record 3.
  EXPECT_EQ(db.RecordCount, 2);
  // The number was not typed, so it is saved as 0.
  EXPECT_EQ(FileRecord(2), NameRecord("Clark", 0));
  EXPECT_EQ(device.music.front(), kAlert);
}

TEST_F(EditSession, DeletingAMiddleRecordMarksItAndShowsTheNextLiveOne) {
  Open(kNameForm, {NameRecord("Adams", 1), NameRecord("Baker", 2), NameRecord("Clark", 3, '!'),
                   NameRecord("Dunn", 4)});
  Key(scan::kF4);
  Key(scan::kF4);  // record 2
  Type("Zed");     // typed over, then deleted: the stored record is marked
  Key(scan::kF7);
  Type(" ");  // the space bar confirms
  Esc();
  ASSERT_TRUE(Run());
  // Only the status byte changes. The name is still Baker, so "Zed" did not reach the file.
  EXPECT_EQ(FileRecord(2), NameRecord("Baker", 2, '!'));
  EXPECT_EQ(db.RecordCount, 4);
  // Record 3 is already deleted, so the next live one is 4.
  EXPECT_EQ(db.CurrentRecord, 4);
  EXPECT_EQ(Shown(1), "Dunn      ");
}

TEST_F(EditSession, DeleteOnANewRecordWritesNothing) {
  Open(kNameForm, {NameRecord("Adams", 1)});
  Key(scan::kF7);
  // Taken as an answer, not as text: text would change the form, Esc would ask, and the keys would
  // run out.
  Type("y");
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Get("FORM.DAT"), Record(NameRecord("Adams", 1), 13));
  EXPECT_EQ(db.RecordCount, 1);
}

TEST_F(EditSession, ShiftF2WritesACopyAtTheEndAndStaysOnTheRecord) {
  Open(kNameForm, {NameRecord("Adams", 1), NameRecord("Baker", 2)});
  Key(scan::kF4);  // record 1
  Type("Allen");
  Key(scan::kShiftF2);
  Esc();  // the copy cleared the change
  ASSERT_TRUE(Run());
  EXPECT_EQ(db.RecordCount, 3);
  EXPECT_EQ(db.CurrentRecord, 1);
  // The copy takes the typed name and, from record 1, the number 1; record 1 itself keeps Adams in
  // the file.
  EXPECT_EQ(FileRecord(3), NameRecord("Allen", 1));
  EXPECT_EQ(FileRecord(1), NameRecord("Adams", 1));
}

TEST_F(EditSession, F5BlanksTheFieldAndF6ShowsANewRecord) {
  Open(kNameForm, {NameRecord("Adams", 7)});
  Key(scan::kF4);
  Tab();
  Key(scan::kF5);  // blanks the number
  Key(scan::kF2);  // saved as 0
  Key(scan::kF6);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FileRecord(1), NameRecord("Adams", 0));
  EXPECT_EQ(db.CurrentRecord, 2);
  EXPECT_EQ(db.NewRecord, 1);
  EXPECT_EQ(Shown(1), std::string(10, ' '));
}

TEST_F(EditSession, NumbersThatDoNotFitTheirFieldAreRefused) {
  const std::vector<Field> form = {
      {.type = kInteger, .row = 3, .first = 10, .last = 15, .width = 2},
      {.type = kDouble, .row = 4, .first = 10, .last = 15, .width = 8, .decimals = 2},
      {.type = kMoney, .row = 5, .first = 10, .last = 14, .width = 8, .decimals = 2},
  };
  Open(form);
  Type("40000");  // above 32767: refused, the cursor stays in the field
  Tab();
  Type("-5");
  Tab();
  Type("1234");  // "##,.##" has room for two digits
  Tab();
  Type("12");
  Tab();
  Type("12");  // MONEY of width 5 holds one digit before the point
  Tab();
  Type("5");
  Tab();
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  // Only the second, accepted entries are stored; each refused one was replaced by what was typed
  // after it.
  EXPECT_EQ(FileRecord(1), std::string(" ") + Int16Bytes(-5) + DoubleBytes(12) + DoubleBytes(5));
  EXPECT_EQ(Alerts(), 3);
}

TEST_F(EditSession, TheDateCheckSendsTheCursorBack) {
  const std::vector<Field> form = {
      {.type = kDate, .row = 3, .first = 10, .last = 19, .width = 2},
      {.type = kText, .row = 4, .first = 10, .last = 19, .width = 10},
  };
  Open(form);
  Type("13");
  Enter();
  Enter();  // month 13: beep, back to the month
  Type("02");
  Type("32");
  Enter();  // day 32: beep, back to the day
  Type("30");
  Type("90");  // 02-30-1990 is taken
  Type("X");
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(device.bells, 2);
  // Bytes 1 and 2 hold the date as a day number. 3714 is 124 less than the 3838 stored for
  // 07-04-1990, which makes 02-30-1990 the same number as 03-02-1990. The X shows that the cursor
  // had moved on to the text field.
  EXPECT_EQ(FileRecord(1).substr(0, 4), " " + Int16Bytes(3714).substr(0, 2) + "X");
}

TEST_F(EditSession, AStoredNumberThatDoesNotFitShowsStarsAndIsKept) {
  const std::vector<Field> form = {
      {.type = kText, .row = 3, .first = 10, .last = 19, .width = 10},
      {.type = kDouble, .row = 4, .first = 10, .last = 15, .width = 8, .decimals = 2},
  };
  const std::string stored = std::string(" Adams     ") + DoubleBytes(1234567.891);
  Open(form, {stored, stored});
  Key(scan::kF4);
  // The script stops without an Esc on purpose: Run ends for lack of keys while record 1 is still
  // on the screen to be checked.
  EXPECT_FALSE(Run());
  EXPECT_EQ(Shown(2), "******");               // the whole area
  // Columns 9 to 16: the six cells of the area and one neighbour on each side.
  EXPECT_EQ(Row(4).substr(8, 8), " ****** ");  // and nothing beside it
  // The loop starts again on record 1.
  Type("Baker");
  Key(scan::kF2);  // the number is kept as stored
  Key(scan::kF4);  // record 2
  Tab();
  Type("12.5");  // typed over: stored as typed
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  // All decimals survive, though the field has two: an untouched number is not rebuilt from its
  // display.
  EXPECT_EQ(FileRecord(1), std::string(" Baker     ") + DoubleBytes(1234567.891));
  EXPECT_EQ(FileRecord(2), std::string(" Adams     ") + DoubleBytes(12.5));
}

TEST_F(EditSession, NoEntryFieldsArePassedOverInTheDirectionOfTravel) {
  const std::vector<Field> form = {
      {.type = kText, .row = 3, .first = 10, .last = 14, .width = 5, .noEntry = 1},
      {.type = kText, .row = 3, .first = 20, .last = 24, .width = 5},
      {.type = kText, .row = 3, .first = 30, .last = 34, .width = 5, .noEntry = 1},
      {.type = kText, .row = 3, .first = 40, .last = 44, .width = 5},
  };
  Open(form);
  Type("a");  // field 1 is passed over at the start: field 2
  Tab();      // over 3 to 4
  Type("b");
  Key(scan::kShiftTab);  // back over 3 to 2
  Type("c");             // over the "a"
  Key(scan::kCtrlHome);  // field 1 cannot be entered: on to 2
  Type("d");
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  // Field 2 received a, c and d in turn, each over the last, and the fields without entry stay
  // blank.
  EXPECT_EQ(FileRecord(1), " " + std::string("     ") + "d    " + "     " + "b    ");
}

TEST_F(EditSession, AFormWithoutEnterableFieldsStillTakesCommands) {
  const std::vector<Field> form = {
      {.type = kText, .row = 3, .first = 10, .last = 14, .width = 5, .noEntry = 1},
      {.type = kText, .row = 4, .first = 10, .last = 14, .width = 5, .noEntry = 1},
  };
  Open(form, {" AdamsBaker"});
  Key(scan::kF4);
  // There is no field to move to, yet the loop must go on to read the Esc.
  Tab();
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Shown(1), "Adams");
  EXPECT_EQ(Shown(2), "Baker");
}

TEST_F(EditSession, UpAndDownFollowTheRows) {
  const std::vector<Field> form = {
      {.type = kText, .row = 3, .first = 10, .last = 14, .width = 5},
      {.type = kText, .row = 3, .first = 40, .last = 44, .width = 5},
      {.type = kText, .row = 5, .first = 10, .last = 14, .width = 5},
      {.type = kText, .row = 5, .first = 40, .last = 44, .width = 5},
  };
  Open(form);
  Tab();             // field 2 (column 40)
  Key(scan::kDown);  // field 4
  Type("d");
  Key(scan::kShiftTab);  // field 3
  Type("c");
  Key(scan::kUp);  // from column 11: field 1
  Type("a");
  Key(scan::kUp);  // from the first row to the last row, column 11: field 3
  Type("X");
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  // The column only picks the field; typing starts at its first cell, so "a" is not shifted. X
  // replaced the "c" in field 3.
  EXPECT_EQ(FileRecord(1), std::string(" ") + "a    " + "     " + "X    " + "d    ");
}

TEST_F(EditSession, ANewRecordGetsTodaysDateOnlyWhereTheImageAsks) {
  const std::vector<Field> form = {
      {.type = kDate, .row = 3, .first = 10, .last = 19, .width = 2},
      {.type = kDate, .row = 4, .first = 10, .last = 19, .width = 2},
  };
  // The last argument puts a '?' in the first cell of field 1's image, which is what asks for the
  // date.
  Open(form, {}, {1});
  // Leaves without a question, so a date filled in by the form does not count as a change.
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Shown(1), "07-04-1990");
  EXPECT_EQ(Shown(2), "  -  -19  ");
}

TEST_F(EditSession, TheToggleCyclesWithTheSpaceBar) {
  const std::vector<Field> form = {
      {.type = kToggle, .row = 3, .first = 10, .last = 10, .width = 1, .link = "YN"},
      {.type = kText, .row = 4, .first = 10, .last = 14, .width = 5},
  };
  Open(form);
  Type("  ");  // N, then Y
  Tab();       // ignored
  Enter();     // ends the entry
  Key(scan::kF2);
  Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(FileRecord(1), " Y     ");
}

}  // namespace
}  // namespace vwk::test
