#include "VWK-DB/files/index_file.h"

#include <chrono>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_trust.h"
#include "platform/error.h"
#include "services/files.h"
#include "tests/dbfiles/dbfiles_support.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

// The first character goes in the low byte: Key('A', 'B') is 66 * 256 + 65 = 16961. It has to be
// constexpr, because the braced int16_t lists below accept an int only as a constant that fits.
constexpr int Key(int c1, int c2) {
  return c2 * 256 + c1;
}

// The two rules part on leading blanks: for "  ab  " the build rule passes over them and gives
// "AB", while the save rule takes the first two characters and gives two blanks. Otherwise the
// rows agree: letters are upper-cased, control characters and those above "z" become blanks, and a
// short value is filled with blanks. Two-byte numbers and dates are their own keys.
TEST(KeyRules, BuildAndSaveRulesByType) {
  struct Case {
    const char* what;
    int type;
    std::string value;
    int build;
    int save;
  };
  const Case cases[] = {
      {"two leading blanks", ftcode::kText, "  ab  ", Key('A', 'B'), Key(' ', ' ')},
      {"single lower-case letter", ftcode::kText, "a", Key('A', ' '), Key('A', ' ')},
      {"single letter in a field", ftcode::kUpper, "a     ", Key('A', ' '), Key('A', ' ')},
      {"character above z", ftcode::kText, "\x82xyz", Key(' ', 'X'), Key(' ', 'X')},
      {"brace above z", ftcode::kDigits, "{1", Key(' ', '1'), Key(' ', '1')},
      {"control character", ftcode::kText, "\x01Z", Key(' ', 'Z'), Key(' ', 'Z')},
      {"all blanks", ftcode::kText, "    ", Key(' ', ' '), Key(' ', ' ')},
      {"empty", ftcode::kText, "", Key(' ', ' '), Key(' ', ' ')},
      {"backquote stays", ftcode::kText, "`_", Key('`', '_'), Key('`', '_')},
      {"toggle", ftcode::kToggle, "y", Key('Y', ' '), Key('Y', ' ')},
      {"toggle blank", ftcode::kToggle, " ", Key(' ', ' '), Key(' ', ' ')},
      {"integer -5", ftcode::kInteger, StoreInt16(-5), -5, -5},
      {"integer 32767", ftcode::kInteger, StoreInt16(32767), 32767, 32767},
      {"date", ftcode::kDate, StoreInt16(3652), 3652, 3652},
      {"blank date", ftcode::kDate, StoreInt16(-32765), -32765, -32765},
      {"choice", ftcode::kChoice, StoreInt16(12), 12, 12},
      {"double: low bytes", ftcode::kDouble, StoreDouble(1.0), 0, 0},
      {"phone digits", ftcode::kPhone, "2125551234", Key('2', '1'), Key('2', '1')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildKey(c.type, c.value), c.build) << c.what;
    EXPECT_EQ(SaveKey(c.type, c.value), c.save) << c.what;
  }
}

class IndexTest : public DbFilesTest {
 protected:
  // MAIN: 1 TEXT(6) NAMEIX, 2 INTEGER QTYIX, 3 DATE DATEIX; three records.
  void MakeMain(int extraIndexed = 0) {
    std::vector<FieldSpec> fields = {
        {.type = ftcode::kText, .width = 6, .indexed = 1, .index = "NAMEIX"},
        {.type = ftcode::kInteger, .width = 2, .indexed = 1, .index = "QTYIX"},
        {.type = ftcode::kDate, .width = 2, .indexed = 1, .index = "DATEIX"},
    };
    // Each extra field is one character wide and adds one "q" to each record below, which keeps
    // the data in step with the record length.
    for (int i = 0; i < extraIndexed; ++i) {
      fields.push_back({.type = ftcode::kText,
                        .width = 1,
                        .indexed = 1,
                        .index = "EXTRA" + std::to_string(i + 1)});
    }
    SetSlot(1, FormWords(fields));
    const std::string extra(static_cast<std::size_t>(extraIndexed), 'q');
    // Records are 1 + 6 + 2 + 2 = 11 bytes before extras. The third is marked deleted, yet the
    // tests expect a key for it, so that key numbers keep matching record numbers.
    Put("MAIN.DAT", std::string(" ") + "  ab  " + StoreInt16(-5) + StoreInt16(-32765) + extra +
                        " " + "a     " + StoreInt16(300) + StoreInt16(100) + extra + "!" +
                        "\x82xyz  " + StoreInt16(0) + StoreInt16(7) + extra);
  }
  // The data file must be open before its records are counted. LoadIndexes is left to the tests,
  // because some change the memory budget or add index files first.
  void Open() {
    OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
    db.RecordCount = CountRecords(db, 1);
    OpenLinkedForms(db);
  }
  static std::string IndexImage(const std::vector<std::int16_t>& keys) {
    return Image(Bytes16(keys));
  }
  // Returns elements 0 to count, so count + 1 values. The copy is not bounds-checked: count must
  // be below the array's size.
  std::vector<std::int16_t> Keys(int k, int count) const {
    const auto& a = db.IndexKeys[static_cast<std::size_t>(k)];
    return {a.begin(), a.begin() + count + 1};
  }
};

TEST_F(IndexTest, MissingIndexFilesAreBuiltByTheBuildRule) {
  MakeMain();
  Open();
  LoadIndexes(db);
  EXPECT_EQ(Get("NAMEIX.NDX"), IndexImage({0, Key('A', 'B'), Key('A', ' '), Key(' ', 'X')}));
  EXPECT_EQ(Get("QTYIX.NDX"), IndexImage({0, -5, 300, 0}));
  EXPECT_EQ(Get("DATEIX.NDX"), IndexImage({0, -32765, 100, 7}));
  // Seven header bytes, two for element 0 and two for each of the three keys: 15.
  EXPECT_EQ(Get("QTYIX.NDX").size(), 2u * 3 + 9);
  // Position is the index number and the value is the field it serves; 0 means that the number
  // serves no field.
  EXPECT_EQ(db.IndexField, (std::array<int, 6>{0, 1, 2, 3, 0, 0}));
  // The 3 records plus room for 500 more; the array has one element beyond that for element 0.
  EXPECT_EQ(db.IndexCapacity, 503);
  EXPECT_EQ(db.IndexKeys[1].size(), 504u);
  EXPECT_EQ(Keys(2, 3), (std::vector<std::int16_t>{0, -5, 300, 0}));
  // An array that serves no field keeps the bounds 0..1.
  EXPECT_EQ(db.IndexKeys[4].size(), 2u);
  // The build left the last record in the buffers; the screen is cleared.
  EXPECT_EQ(db.FieldBuf(0, 1), "!");
  EXPECT_EQ(t.pc.screen.charAt(0, 24, 1), ' ');
}

TEST_F(IndexTest, ACountMismatchOrAStaleKeyRebuilds) {
  MakeMain();
  Put("NAMEIX.NDX", IndexImage({0, 1, 2}));       // two records: rebuilt
  Put("QTYIX.NDX", IndexImage({0, 11, 22, 33}));  // right count, stale keys: rebuilt
  // The explicit length is needed, since a plain C string would end at the first zero byte.
  Put("DATEIX.NDX", std::string("\xFD\0\0", 3));  // shorter than its header: rebuilt
  // The index files written after the data, not in the same clock tick.
  fs::last_write_time(HostPath("MAIN.DAT"),
                      fs::last_write_time(HostPath("QTYIX.NDX")) - std::chrono::seconds(2));
  Open();
  LoadIndexes(db);
  EXPECT_EQ(Keys(1, 3),
            (std::vector<std::int16_t>{0, Key('A', 'B'), Key('A', ' '), Key(' ', 'X')}));
  EXPECT_EQ(Get("NAMEIX.NDX").size(), 15u);
  EXPECT_EQ(Keys(2, 3), (std::vector<std::int16_t>{0, -5, 300, 0}));
  EXPECT_EQ(Get("QTYIX.NDX"), IndexImage({0, -5, 300, 0}));
  EXPECT_EQ(Keys(3, 3), (std::vector<std::int16_t>{0, -32765, 100, 7}));
}

// File times move in ticks of a few milliseconds: a key changed in the tick
// of the last index save would leave the index looking current.
TEST_F(IndexTest, AnIndexFromTheSameClockTickAsItsDataIsRebuilt) {
  MakeMain();
  Put("QTYIX.NDX", IndexImage({0, 11, 22, 33}));
  // The equal time is set by hand, because two writes in a row may or may not fall in one tick.
  fs::last_write_time(HostPath("QTYIX.NDX"), fs::last_write_time(HostPath("MAIN.DAT")));
  Open();
  LoadIndexes(db);
  EXPECT_EQ(Keys(2, 3), (std::vector<std::int16_t>{0, -5, 300, 0}));
  EXPECT_EQ(Get("QTYIX.NDX"), IndexImage({0, -5, 300, 0}));
}

TEST_F(IndexTest, ASixthIndexedFieldIsTreatedAsNotIndexed) {
  MakeMain(3);  // fields 4, 5, 6 indexed too
  Open();
  LoadIndexes(db);
  EXPECT_EQ(db.IndexField, (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(FieldWord(db, 1, 5, fword::kIndexed), 1);
  // The indexed word is cleared in the field table itself, so later reads of the table see field 6
  // as a plain field.
  EXPECT_EQ(FieldWord(db, 1, 6, fword::kIndexed), 0);
  // A one-character value is filled with a blank, so "q" gives "Q" and a blank.
  EXPECT_EQ(Keys(5, 3),
            (std::vector<std::int16_t>{0, Key('Q', ' '), Key('Q', ' '), Key('Q', ' ')}));
}

TEST_F(IndexTest, LinkedIndexesComeFirstAndAreOnlyRead) {
  PutForm("CUST", FormWords({{.type = ftcode::kText, .width = 4},
                             {.type = ftcode::kDate, .width = 2, .indexed = 1, .index = "CDATE"}}));
  Put("CUST.DAT", std::string(" abc ") + StoreInt16(5) + " xyz " + StoreInt16(6));
  Put("CDATE.NDX", IndexImage({0, 5, 6}));
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 2, .indexed = 1, .index = "OWN"},
                        {.type = ftcode::kLinkCopy,
                         .width = 2,
                         .indexed = 1,
                         .index = "MDATE",
                         .link = "CUST",
                         .linkField = 2}}));
  Put("MAIN.DAT", std::string(" ab") + StoreInt16(6));
  Open();
  LoadIndexes(db);
  // N = 2 fields, CUST in slot 2: linked code 2 * 2 + 2.
  EXPECT_EQ(db.IndexField, (std::array<int, 6>{0, 1, 6, 2, 0, 0}));
  EXPECT_EQ(Keys(2, 2), (std::vector<std::int16_t>{0, 5, 6}));
  EXPECT_EQ(db.IndexKeys[2].size(), 3u);  // capacity = its record count
  EXPECT_EQ(Keys(3, 1), (std::vector<std::int16_t>{0, 6}));
  // One record in MAIN plus 500. Only own indexes get spare room; the linked array above ends at
  // its record count.
  EXPECT_EQ(db.IndexCapacity, 501);
  // Saving writes the own files only.
  db.IndexKeys[2][1] = 99;
  SaveIndexes(db);
  EXPECT_EQ(Get("CDATE.NDX"), IndexImage({0, 5, 6}));
}

// A linked index is used as it stands only when it fits the linked data
// file; otherwise its keys come from that file, and the file is left alone.
TEST_F(IndexTest, ALinkedIndexThatDoesNotFitItsDataIsNeverUsedAsItStands) {
  PutForm("CUST", FormWords({{.type = ftcode::kText, .width = 4},
                             {.type = ftcode::kDate, .width = 2, .indexed = 1, .index = "CDATE"}}));
  SetSlot(1, FormWords({{.type = ftcode::kLinkCopy, .width = 2, .link = "CUST", .linkField = 2}}));
  const std::string twoRecords = std::string(" abc ") + StoreInt16(5) + " xyz " + StoreInt16(6);
  const std::string stale = IndexImage({0, 11, 22});
  // A built index has 0 in element 0, so 77 there can only have come from the file.
  const std::string fits = IndexImage({77, 5, 6});  // element 0 shows it was read
  struct Case {
    const char* what;
    std::string data;
    std::string index;
    bool dataWrittenLater;
    std::vector<std::int16_t> keys;
  };
  // The second and last rows both have data written after the index, and differ only in their
  // keys: matching keys are still used, stale ones are replaced. So it is the contents, not the
  // time, that decides for a linked index.
  const Case cases[] = {
      {"fits: used as it stands", twoRecords, fits, false, {77, 5, 6}},
      {"fits, data written after it: used as it stands", twoRecords, fits, true, {77, 5, 6}},
      {"stale keys", twoRecords, stale, false, {0, 5, 6}},
      {"one byte short", twoRecords, stale.substr(0, stale.size() - 1), false, {0, 5, 6}},
      {"a record more in the data",
       twoRecords + " new " + StoreInt16(7),
       stale,
       false,
       {0, 5, 6, 7}},
      {"a record fewer in the data", twoRecords.substr(0, 7), stale, false, {0, 5}},
      {"data written after it", twoRecords, stale, true, {0, 5, 6}},
  };
  for (const Case& c : cases) {
    Put("CUST.DAT", c.data);
    Put("CDATE.NDX", c.index);
    const auto indexTime = fs::last_write_time(HostPath("CDATE.NDX"));
    // Both times are set explicitly, two seconds apart, so the outcome does not depend on how fast
    // the files were written.
    fs::last_write_time(
        HostPath("CUST.DAT"),
        indexTime + (c.dataWrittenLater ? std::chrono::seconds(2) : -std::chrono::seconds(2)));
    Put("MAIN.DAT", "");
    Open();
    LoadIndexes(db);
    ASSERT_EQ(db.IndexField[1], 1 * 2 + 2) << c.what;
    // Compares the whole array, so its size is checked too: two records give elements 0 to 2.
    EXPECT_EQ(db.IndexKeys[1], c.keys) << c.what;
    EXPECT_EQ(Get("CDATE.NDX"), c.index) << c.what;  // only read
    // The next turn rewrites the files and opens the same slots again, so they are closed here and
    // not left to TearDown.
    CloseAll(t.pc);
  }
}

TEST_F(IndexTest, AMissingLinkedIndexStillUsesUpItsNumber) {
  PutForm("CUST", FormWords({{.type = ftcode::kDate, .width = 2, .indexed = 1, .index = "CDATE"}}));
  SetSlot(1, FormWords({
                 {.type = ftcode::kText, .width = 1, .indexed = 1, .index = "I1"},
                 {.type = ftcode::kText, .width = 1, .indexed = 1, .index = "I2"},
                 {.type = ftcode::kText, .width = 1, .indexed = 1, .index = "I3"},
                 {.type = ftcode::kLinkCopy, .width = 2, .link = "CUST", .linkField = 1},
                 {.type = ftcode::kText, .width = 1, .indexed = 1, .index = "I5"},
                 {.type = ftcode::kText, .width = 1, .indexed = 1, .index = "I6"},
             }));
  Open();
  LoadIndexes(db);
  // Number 4 went to the link in field 4 and stays 0, so field 5 gets number 5 and field 6 finds
  // none left.
  EXPECT_EQ(db.IndexField, (std::array<int, 6>{0, 1, 2, 3, 0, 5}));
  EXPECT_FALSE(Exists("CDATE.NDX"));  // never built
  EXPECT_EQ(FieldWord(db, 1, 6, fword::kIndexed), 0);
}

TEST_F(IndexTest, MemoryBudgetLimitsBuildingLoadingAndCapacity) {
  MakeMain();
  Open();
  const int arrays = 5 * 2 * 2;  // five arrays of bounds 0..1
  // Room for 3 elements: no build, and the existing file does not fit.
  Put("QTYIX.NDX", IndexImage({0, 1, 2, 3}));
  // The five small arrays take 20 bytes, which leaves 6, or 3 elements. Three records need 4
  // elements (0 to 3), so neither a build nor the existing file fits.
  db.ArrayMemory = arrays + 6;
  LoadIndexes(db);
  EXPECT_FALSE(Exists("NAMEIX.NDX"));
  EXPECT_EQ(db.IndexField, (std::array<int, 6>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(FieldWord(db, 1, 1, fword::kIndexed), 1);  // kept: not built
  EXPECT_EQ(FieldWord(db, 1, 2, fword::kIndexed), 0);  // cleared: did not fit
  // The number of the unbuilt index is used up; the cleared one gave its back.
  EXPECT_FALSE(Exists("DATEIX.NDX"));

  // Room for 14 elements: the capacity is what fits.
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 6, .indexed = 1, .index = "NAMEIX"}}, 4));
  db.ArrayMemory = arrays + 28;
  LoadIndexes(db);
  // 28 bytes over at 2 bytes a key give 14, below the 3 + 500 that a larger budget would allow.
  EXPECT_EQ(db.IndexCapacity, 14);
  EXPECT_EQ(db.IndexKeys[1].size(), 15u);
  EXPECT_EQ(db.IndexField[1], 1);
}

TEST_F(IndexTest, UpdateKeyUsesTheSaveRuleAndTheServingArray) {
  MakeMain();
  Open();
  LoadIndexes(db);
  // Chosen because the rules differ here: the build rule would give "ZZ", the save rule gives two
  // blanks.
  db.FieldBuf(1, 1) = "  zz  ";
  db.FieldBuf(2, 1) = StoreInt16(-5);
  UpdateKey(db, 1, 4);
  // 503 is the last element of the array; 504 below must throw and not write past the end.
  UpdateKey(db, 2, 503);
  EXPECT_EQ(db.IndexKeys[1][4], Key(' ', ' '));
  EXPECT_EQ(db.IndexKeys[2][503], -5);
  EXPECT_EQ(db.IndexKeys[3][4], 0);
  try {
    UpdateKey(db, 1, 504);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
  }
  db.IndexField[1] = 0;  // no array serves field 1: nothing is written
  UpdateKey(db, 1, 5);
  EXPECT_EQ(db.IndexKeys[1][5], 0);
}

TEST_F(IndexTest, SaveIndexesWritesOneRecordAndNothingForNone) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 4, .indexed = 1, .index = "ONE"}}));
  Put("MAIN.DAT", " ab  ");
  Put("ONE.NDX", IndexImage({0, Key('A', 'B')}));
  Open();
  LoadIndexes(db);
  ASSERT_EQ(db.IndexField[1], 1);
  // The record is changed; its key must reach the file although the count
  // (one) still matches.
  db.FieldBuf(0, 1) = " ";
  db.FieldBuf(1, 1) = "zz";
  // The record has to reach the data file too. Otherwise the LoadIndexes below would find a key
  // that disagrees with the data and build "AB" again.
  WriteDataRecord(db, 1, 1);
  UpdateKey(db, 1, 1);
  SaveIndexes(db);
  EXPECT_EQ(Get("ONE.NDX"), IndexImage({0, Key('Z', 'Z')}));
  LoadIndexes(db);
  EXPECT_EQ(db.IndexKeys[1][1], Key('Z', 'Z'));

  db.RecordCount = 0;
  // A changed key that must not reach the file, so a save that ignored the zero record count would
  // be noticed.
  db.IndexKeys[1][1] = 1;
  SaveIndexes(db);
  EXPECT_EQ(Get("ONE.NDX"), IndexImage({0, Key('Z', 'Z')}));
  std::filesystem::remove(HostPath("ONE.NDX"));
  SaveIndexes(db);
  EXPECT_FALSE(Exists("ONE.NDX"));
}

TEST_F(IndexTest, SaveIndexesWritesElementsUpToTheRecordCount) {
  MakeMain();
  Open();
  LoadIndexes(db);
  db.IndexKeys[2][4] = 44;
  // Lies beyond the record count of 4 set next, so it must stay out of the file, while element 4
  // goes in.
  db.IndexKeys[2][5] = 55;
  db.RecordCount = 4;
  SaveIndexes(db);
  EXPECT_EQ(Get("QTYIX.NDX"), IndexImage({0, -5, 300, 0, 44}));
}

TEST_F(IndexTest, AnIndexWriteThatFailsIsOfferedForRetry) {
  MakeMain();
  Open();
  LoadIndexes(db);
  db.IndexKeys[2][1] = 77;
  int asked = 0;
  db.AskRetry = [&](const DosError& e) {
    EXPECT_EQ(e.number(), err::kDiskFull);
    // Agrees to the first retry only. The second question, asked under the lasting fault further
    // down, is declined, and the error then reaches the caller.
    return ++asked == 1;
  };
  // Only the second write fails, so the retry succeeds and the complete file, with the changed key
  // 77, must be on disk.
  t.files.faults().failNth(FileOp::kWrite, 2, err::kDiskFull);
  SaveIndexes(db);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Get("QTYIX.NDX"), IndexImage({0, 77, 300, 0}));
  t.files.faults().failNth(FileOp::kWrite, 1, err::kDiskFull, /*sticky=*/true);
  EXPECT_THROW(SaveIndexes(db), DosError);
  EXPECT_EQ(asked, 2);
  // Cleared before TearDown closes the files, so the lasting fault cannot affect that step.
  t.files.faults().clear();
}

TEST_F(IndexTest, BuildShowsTheStandByScreenForMoreThanTwoRecords) {
  MakeMain();
  Open();
  // A library with one screen, "STAND-BY": three cells at the top left.
  std::vector<std::int16_t>& lib = db.ScreenLib;
  lib[0] = 1;
  // Word 11 holds 22, the place in lib where the screen's cells start, and word 12 their number.
  // The name fills words 14 to 21, one character to a word.
  lib[11] = 22;
  lib[12] = 3;
  lib[13] = 0;
  const std::string name = "STAND-BY";
  for (int j = 0; j < 8; ++j)
    lib[static_cast<std::size_t>(14 + j)] = name[static_cast<std::size_t>(j)];
  // Each cell has its attribute in the high byte and its character in the low byte, so 0x7000
  // gives the attribute 0x70 checked below.
  lib[22] = 0x7000 | 'W';
  lib[23] = 0x7000 | 'A';
  lib[24] = 0x7000 | 'I';
  BuildIndex(db, db.DataPath + "NAMEIX.NDX", 1, ftcode::kText);
  EXPECT_EQ(t.pc.screen.charAt(0, 0, 0), 'W');
  EXPECT_EQ(t.pc.screen.charAt(0, 0, 2), 'I');
  EXPECT_EQ(t.pc.screen.attrAt(0, 0, 0), 0x70);
}

// Opening checks every loaded key against its record, both indexes in one
// pass over records that fill several read windows: one key that does not
// fit, wherever it lies (first record, either side of a window's edge, the
// middle, the last record), makes that index alone be built again; the
// other is used as it stands (element 0, which no rule reads, shows it).
TEST_F(IndexTest, OneKeyThatDoesNotFitAnywhereRebuildsOnlyItsIndex) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 6, .indexed = 1, .index = "NAMEIX"},
                        {.type = ftcode::kInteger, .width = 2, .indexed = 1, .index = "QTYIX"}}));
  constexpr int kRecords = 15000;  // 9 bytes each: three 64 KiB windows
  constexpr int kLength = 9;
  std::string data;
  std::vector<std::int16_t> names{0}, numbers{0}, built{0};
  for (int r = 1; r <= kRecords; ++r) {
    // Leading blanks in some names: their build key differs from the save
    // key, and both fit.
    std::string name = r % 7 == 0 ? "  " : "";
    name += static_cast<char>('a' + r % 26);
    name += static_cast<char>('A' + (r / 26) % 26);
    name.resize(6, ' ');
    const auto number = static_cast<std::int16_t>(r * 7 - 20000);
    data += " " + name + StoreInt16(number);
    names.push_back(static_cast<std::int16_t>(r % 11 == 0 ? SaveKey(ftcode::kText, name)
                                                          : BuildKey(ftcode::kText, name)));
    numbers.push_back(number);
    built.push_back(static_cast<std::int16_t>(BuildKey(ftcode::kText, name)));
  }
  ASSERT_NE(names, built);           // some keys as a save stores them
  const int edge = 65536 / kLength;  // the last record whole in the first window
  // 7,000 starts with blanks.
  const int where[] = {1, edge, edge + 1, 7000, kRecords / 2, kRecords - 1, kRecords};
  std::vector<std::int16_t> trustedNames = names, trustedNumbers = numbers;
  trustedNames[0] = 77;
  trustedNumbers[0] = 77;
  for (const bool damageNames : {true, false}) {
    for (const int r : where) {
      std::vector<std::int16_t> n = trustedNames, q = trustedNumbers;
      // No text key rule gives 7Fh, and a number has one key only.
      if (damageNames)
        n[static_cast<std::size_t>(r)] = 0x7F7F;
      else
        q[static_cast<std::size_t>(r)] =
            static_cast<std::int16_t>(q[static_cast<std::size_t>(r)] + 1);
      Put("MAIN.DAT", data);
      Put("NAMEIX.NDX", IndexImage(n));
      Put("QTYIX.NDX", IndexImage(q));
      Open();
      LoadIndexes(db);
      const std::string what =
          std::string(damageNames ? "name" : "number") + " key of record " + std::to_string(r);
      numbers[0] = 0;
      EXPECT_EQ(Keys(1, kRecords), damageNames ? built : trustedNames) << what;
      EXPECT_EQ(Keys(2, kRecords), damageNames ? trustedNumbers : numbers) << what;
      EXPECT_EQ(Get("NAMEIX.NDX"), IndexImage(damageNames ? built : n)) << what;
      EXPECT_EQ(Get("QTYIX.NDX"), IndexImage(damageNames ? q : numbers)) << what;
      CloseAll(t.pc);
    }
  }
  static_assert(kLength == 1 + 6 + 2);
}

// The scan starts at p itself and leaves the position found in p, or 0 for no match. Mode 0 asks
// for an equal key, 1 for one at least as large, -1 for one at most as large. From 1 upward, value
// 7 gives 2 in mode 0, but 1 in mode -1, since 3 is already small enough.
TEST(ScanIndex, FindsTheFirstMatchInEitherDirection) {
  TestPc t;
  DbState db{t.pc};
  db.IndexKeys[2] = {0, 3, 7, 7, 9};
  struct Case {
    int p, step, value, mode, last, want;
  };
  // The edges are covered too: a last of 100 stops at the array's end, a backward start at 50
  // begins from the last key, and a start at 0 finds nothing, although element 0 equals the value
  // sought.
  const Case cases[] = {
      {1, 1, 7, 0, 4, 2},  {1, 1, 7, 1, 4, 2},  {1, 1, 7, -1, 4, 1},  {1, 1, 10, 1, 4, 0},
      {3, 1, 7, 0, 4, 3},  {4, 1, 7, 0, 4, 0},  {1, 1, 9, 0, 3, 0},   {1, 1, 9, 0, 100, 4},
      {4, -1, 7, 0, 4, 3}, {4, -1, 3, 0, 4, 1}, {4, -1, 1, -1, 4, 0}, {50, -1, 9, 0, 4, 4},
      {0, 1, 0, 0, 4, 0},  {0, -1, 0, 0, 4, 0}, {2, -1, 8, 1, 4, 0},
  };
  for (const Case& c : cases) {
    // A copy, because ScanIndex writes its result into p and the case is const.
    int p = c.p;
    ScanIndex(db, p, c.step, 2, c.value, c.mode, c.last);
    EXPECT_EQ(p, c.want) << "p " << c.p << " step " << c.step << " value " << c.value << " mode "
                         << c.mode << " last " << c.last;
  }
}

}  // namespace
}  // namespace vwk::test

namespace vwk::test {
namespace {

// The index trust rule over five records: a wrong key at the first, a middle
// or the last record is found wherever it is; a key the save rule stores
// (leading blanks kept) is accepted; fewer keys than records never agree.
TEST(IndexKeysAgree, AWrongKeyIsFoundAtEveryRecord) {
  const std::vector<std::string> fields = {"Adams", "  Baker", "Clark", "Davis", "Evans"};
  std::vector<std::int16_t> keys(fields.size() + 1, 0);
  for (std::size_t r = 1; r <= fields.size(); ++r)
    keys[r] = static_cast<std::int16_t>(BuildKey(ftcode::kText, fields[r - 1]));
  const auto fieldOf = [&](int r) -> std::string_view {
    return fields[static_cast<std::size_t>(r - 1)];
  };
  const int last = static_cast<int>(fields.size());
  EXPECT_TRUE(IndexKeysAgree(keys, 1, last, ftcode::kText, fieldOf));
  for (const int damaged : {1, 3, last}) {
    SCOPED_TRACE("key of record " + std::to_string(damaged));
    auto wrong = keys;
    wrong[static_cast<std::size_t>(damaged)] = static_cast<std::int16_t>(Key('Z', 'Z'));
    EXPECT_FALSE(IndexKeysAgree(wrong, 1, last, ftcode::kText, fieldOf));
    // A reader that uses only some records' keys checks just those.
    EXPECT_EQ(IndexKeysAgree(wrong, damaged == 1 ? 2 : 1, damaged == 1 ? last : damaged - 1,
                             ftcode::kText, fieldOf),
              true);
  }
  auto saved = keys;
  saved[2] = static_cast<std::int16_t>(SaveKey(ftcode::kText, fields[1]));
  EXPECT_NE(saved[2], keys[2]);
  EXPECT_TRUE(IndexKeysAgree(saved, 1, last, ftcode::kText, fieldOf));
  const std::vector<std::int16_t> shorter(keys.begin(), keys.end() - 1);
  EXPECT_FALSE(IndexKeysAgree(shorter, 1, last, ftcode::kText, fieldOf));
}

}  // namespace
}  // namespace vwk::test
