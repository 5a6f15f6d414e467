/*
 * Checks how OpenDataFile turns the form words in a field table slot into a RecordBinding, and how
 * records then move between FieldBuf and the data file. The slot must be filled before the file is
 * opened under the same number; after that a test sets or inspects FieldBuf around WriteDataRecord
 * and ReadDataRecord, whose record numbers start at 1. Files are closed before their bytes are
 * compared or their size is changed. Bad definitions, counts past the limit and failing writes are
 * recognised by the error number that ErrorOf returns.
 */
#include "VWK-DB/files/data_file.h"

#include "VWK-DB/files/field_table.h"
#include "platform/error.h"
#include "services/files.h"
#include "tests/dbfiles/dbfiles_support.h"

namespace vwk::test {
namespace {

using DataFileTest = DbFilesTest;

// Returns 0 when f raises nothing, so a test can compare success and failure in the same way.
// Exceptions other than DosError pass through.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

TEST_F(DataFileTest, LayoutPlacesFieldsAfterTheStatusByte) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 5},
                        {.type = ftcode::kInteger, .width = 2},
                        {.type = ftcode::kMoney, .width = 8},
                        {.type = ftcode::kToggle, .width = 1}},
                       /*extra=*/3));
  OpenDataFile(db, db.DataPath + "LAYOUT.DAT", 1);
  const RecordBinding& b = db.Binding[1];
  EXPECT_EQ(b.length, 1 + 5 + 2 + 8 + 1 + 3);
  // Each offset is the sum of the widths before it: the status byte takes 0, then 1, 1 + 5 = 6, 6
  // + 2 = 8 and 8 + 8 = 16. The three extra bytes at 17 to 19 belong to no field but count in the
  // length of 20.
  EXPECT_EQ(b.offset, (std::vector<int>{0, 1, 6, 8, 16}));
  EXPECT_EQ(b.width, (std::vector<int>{1, 5, 2, 8, 1}));
  EXPECT_TRUE(Exists("LAYOUT.DAT"));  // created empty
  EXPECT_EQ(CountRecords(db, 1), 0);

  // FieldBuf keeps each field at its bound width whatever is assigned: "AB" becomes five
  // characters and "YES" only "Y". Without that, later fields would shift within the record.
  db.FieldBuf(0, 1) = " ";
  db.FieldBuf(1, 1) = "AB";            // padded
  db.FieldBuf(2, 1) = StoreInt16(-2);  // 0xFFFE
  db.FieldBuf(3, 1) = StoreDouble(1.0);
  db.FieldBuf(4, 1) = "YES";  // cut
  // Record 2 goes into an empty file, so it lands at byte 20 and the file grows to 40.
  WriteDataRecord(db, 1, 2);
  CloseFile(t.pc, 1);
  const std::string file = Get("LAYOUT.DAT");
  ASSERT_EQ(file.size(), 2u * 20);
  // Record 1 was never written: the gap reads as zeros; the record's unused
  // tail keeps the buffer's zeros.
  EXPECT_EQ(file.substr(0, 20), std::string(20, '\0'));
  // Numbers are stored low byte first: -2 is FE FF, and 1.0 as a double is six zero bytes, then F0
  // 3F.
  const std::string expected = std::string(" AB   \xFE\xFF") + std::string(6, '\0') + "\xF0\x3F" +
                               "Y" + std::string(3, '\0');
  EXPECT_EQ(file.substr(20), expected);
}

TEST_F(DataFileTest, EveryStoredFormIsWrittenAndReadBackByteExact) {
  struct Case {
    int type;
    int width;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {ftcode::kText, 6, "Hello "},
      {ftcode::kUpper, 4, "AB-C"},
      {ftcode::kInteger, 2, StoreInt16(-5)},
      {ftcode::kSingle, 4, StoreSingle(-1.25f)},
      {ftcode::kDouble, 8, StoreDouble(1234.5678)},
      {ftcode::kDate, 2, StoreInt16(-32765)},
      {ftcode::kPhone, 10, "2125551234"},
      {ftcode::kSsn, 9, "123456789"},
      {ftcode::kZip, 9, "021390001"},
      {ftcode::kMoney, 8, StoreDouble(-0.01)},
      {ftcode::kChoice, 2, StoreInt16(3)},
      {ftcode::kToggle, 1, "N"},
      {ftcode::kDigits, 5, "00917"},
  };
  std::vector<FieldSpec> fields;
  // The expected record grows alongside the field list, starting with the status byte, so both
  // follow the order of the cases.
  std::string record = " ";
  for (const Case& c : cases) {
    FieldSpec f{.type = c.type, .width = c.width};
    // A CHOICE field needs a link field number in range, or the open is refused, as the malformed
    // definitions below show.
    if (c.type == ftcode::kChoice) {
      f.link = "OTHER";
      f.linkField = 1;
    }
    fields.push_back(f);
    record += c.bytes;
  }
  SetSlot(1, FormWords(fields));
  OpenDataFile(db, db.DataPath + "ALL.DAT", 1);
  db.FieldBuf(0, 1) = " ";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    db.FieldBuf(static_cast<int>(i) + 1, 1) = cases[i].bytes;
  }
  WriteDataRecord(db, 1, 1);
  WriteDataRecord(db, 1, 2);
  CloseFile(t.pc, 1);
  // Two identical records back to back show that the second starts exactly one record length after
  // the first.
  EXPECT_EQ(Get("ALL.DAT"), record + record);

  // Read back after reopening: FieldBuf holds the stored bytes exactly, and
  // the numbers decode to what was stored.
  OpenDataFile(db, db.DataPath + "ALL.DAT", 1);
  EXPECT_EQ(CountRecords(db, 1), 2);
  ReadDataRecord(db, 1, 2);
  EXPECT_EQ(db.FieldBuf(0, 1), " ");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(db.FieldBuf(static_cast<int>(i) + 1, 1), cases[i].bytes) << "field " << i + 1;
  }
  EXPECT_EQ(LoadInt16(db.FieldBuf(3, 1)), -5);
  EXPECT_EQ(LoadSingle(db.FieldBuf(4, 1)), -1.25f);
  EXPECT_EQ(LoadDouble(db.FieldBuf(5, 1)), 1234.5678);
  EXPECT_EQ(LoadInt16(db.FieldBuf(6, 1)), -32765);
  EXPECT_EQ(LoadDouble(db.FieldBuf(10, 1)), -0.01);
}

TEST_F(DataFileTest, PartialTailIsNotCountedAndIsOverwritten) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 3}}));  // L = 4
  Put("TAIL.DAT", " abc!xyz  ");                                 // 2.5 records
  OpenDataFile(db, db.DataPath + "TAIL.DAT", 1);
  EXPECT_EQ(CountRecords(db, 1), 2);
  ReadDataRecord(db, 1, 2);
  EXPECT_EQ(db.FieldBuf(0, 1), "!");
  EXPECT_EQ(db.FieldBuf(1, 1), "xyz");
  db.FieldBuf(0, 1) = " ";
  db.FieldBuf(1, 1) = "new";
  // Record 3 starts at byte 2 * 4 = 8, where the two stray bytes lie. Writing it covers them and
  // brings the file to 12 bytes.
  WriteDataRecord(db, 1, 3);
  EXPECT_EQ(CountRecords(db, 1), 3);
  CloseFile(t.pc, 1);
  EXPECT_EQ(Get("TAIL.DAT"), " abc!xyz new");
}

TEST_F(DataFileTest, ReadingPastTheEndGivesZeros) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 2}}));
  Put("SHORT.DAT", " ab");
  OpenDataFile(db, db.DataPath + "SHORT.DAT", 1);
  // Record 5 would start at byte 12 of a 3-byte file. The read raises no error and fills the
  // fields with zeros, so a caller can't tell from an error that the record is absent.
  ReadDataRecord(db, 1, 5);
  EXPECT_EQ(db.FieldBuf(0, 1), std::string(1, '\0'));
  EXPECT_EQ(db.FieldBuf(1, 1), std::string(2, '\0'));
}

TEST_F(DataFileTest, MalformedDefinitionsGiveErrorNumbers) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::int16_t>&)> damage;
    int error;
  };
  // Word 0 is the field count and word 1 the record length; the words of field f start at 20 * f.
  // The sound form needs 1 + 10 + 2 + 2 = 15 bytes, so a length of 12 is too short. Impossible
  // counts, positions, types and links give an illegal function call, while lengths and widths
  // that don't fit give a field overflow.
  const std::vector<Case> cases = {
      {"record length too short", [](auto& w) { w[1] = 12; }, err::kFieldOverflow},
      {"record length zero", [](auto& w) { w[1] = 0; }, err::kFieldOverflow},
      {"record length negative", [](auto& w) { w[1] = -4; }, err::kFieldOverflow},
      {"field count 150", [](auto& w) { w[0] = 150; }, err::kIllegalFunctionCall},
      {"field count 0", [](auto& w) { w[0] = 0; }, err::kIllegalFunctionCall},
      {"field count negative", [](auto& w) { w[0] = -3; }, err::kIllegalFunctionCall},
      {"row 0", [](auto& w) { w[20 + 1] = 0; }, err::kIllegalFunctionCall},
      {"row 26", [](auto& w) { w[40 + 1] = 26; }, err::kIllegalFunctionCall},
      {"first column 0", [](auto& w) { w[20 + 2] = 0; }, err::kIllegalFunctionCall},
      {"last column before first", [](auto& w) { w[40 + 3] = 0; }, err::kIllegalFunctionCall},
      {"last column 81", [](auto& w) { w[40 + 3] = 81; }, err::kIllegalFunctionCall},
      {"type 15", [](auto& w) { w[20 + 5] = 15; }, err::kIllegalFunctionCall},
      {"type 0", [](auto& w) { w[20 + 5] = 0; }, err::kIllegalFunctionCall},
      {"link field 0", [](auto& w) { w[60 + 10] = 0; }, err::kIllegalFunctionCall},
      {"link field 150", [](auto& w) { w[60 + 10] = 150; }, err::kIllegalFunctionCall},
      {"INTEGER width 3", [](auto& w) { w[40 + 4] = 3; }, err::kFieldOverflow},
      {"CHOICE width 4", [](auto& w) { w[60 + 4] = 4; }, err::kFieldOverflow},
      {"text width 0", [](auto& w) { w[20 + 4] = 0; }, err::kFieldOverflow},
      {"text width negative", [](auto& w) { w[20 + 4] = -100; }, err::kFieldOverflow},
      {"DATE width 4",
       [](auto& w) {
         // The type changes along with the width, because the field was an INTEGER; a DATE is
         // stored in two bytes.
         w[40 + 5] = ftcode::kDate;
         w[40 + 4] = 4;
       },
       err::kFieldOverflow},
  };
  const auto good = FormWords({{.type = ftcode::kText, .width = 10},
                               {.type = ftcode::kInteger, .width = 2},
                               {.type = ftcode::kChoice, .width = 2, .link = "X", .linkField = 1}});
  SetSlot(1, good);
  // The undamaged form must open, so that each error below comes from the damage alone.
  EXPECT_EQ(ErrorOf([&] { OpenDataFile(db, db.DataPath + "GOOD.DAT", 1); }), 0);
  CloseFile(t.pc, 1);
  for (const Case& c : cases) {
    auto words = good;
    c.damage(words);
    SetSlot(1, words);
    EXPECT_EQ(ErrorOf([&] { OpenDataFile(db, db.DataPath + "BAD.DAT", 1); }), c.error) << c.what;
    // A refused open must leave neither the file number nor the binding in use, and a later read
    // must fail rather than use a stale layout.
    EXPECT_FALSE(IsOpen(t.pc, 1)) << c.what;
    EXPECT_FALSE(db.Binding[1].open) << c.what;
    EXPECT_EQ(ErrorOf([&] { ReadDataRecord(db, 1, 1); }), err::kBadFileNameOrNumber) << c.what;
  }
  // The definition is checked before the data file is created, so a refused form leaves no empty
  // file behind.
  EXPECT_FALSE(Exists("BAD.DAT"));
}

TEST_F(DataFileTest, AFormOf149FieldsLoadsFromItsDefinitionFile) {
  // 149 fields is the most a form can have; 150 is refused above.
  std::vector<FieldSpec> fields(149, FieldSpec{.type = ftcode::kText, .width = 2});
  PutForm("WIDE", FormWords(fields));
  ASSERT_TRUE(LoadFormDefinition(db, db.DataPath + "WIDE.FRM", 1));
  OpenDataFile(db, db.DataPath + "WIDE.DAT", 1);
  EXPECT_EQ(db.Binding[1].offset.back(), 1 + 148 * 2);
  EXPECT_EQ(RecordLength(db, 1), 1 + 149 * 2);
}

TEST_F(DataFileTest, RecordCountBeyondTheRecordNumbersIsAnOverflow) {
  SetSlot(1, FormWords({{.type = ftcode::kToggle, .width = 1}}));  // L = 2
  Put("BIG.DAT", "");
  // 65536 bytes at 2 bytes a record make 32768 records, one more than a 16-bit signed record
  // number can reach.
  std::filesystem::resize_file(HostPath("BIG.DAT"), 2 * 32768);
  OpenDataFile(db, db.DataPath + "BIG.DAT", 1);
  EXPECT_EQ(ErrorOf([&] { CountRecords(db, 1); }), err::kOverflow);
  CloseFile(t.pc, 1);
  // One byte short of the size above: 32767 whole records and a partial one that isn't counted.
  std::filesystem::resize_file(HostPath("BIG.DAT"), 2 * 32767 + 1);
  OpenDataFile(db, db.DataPath + "BIG.DAT", 1);
  EXPECT_EQ(CountRecords(db, 1), 32767);
}

TEST_F(DataFileTest, WalkingEveryRecordDoesNotReadTheHostFilePerRecord) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 9}}));  // L = 10
  std::string data;
  // Each record holds its own number, so a wrong position in the cache shows up as a wrong value.
  for (int r = 1; r <= 3000; ++r) {
    std::string v = std::to_string(r);
    v.resize(9, ' ');
    data += " " + v;
  }
  Put("WALK.DAT", data);
  OpenDataFile(db, db.DataPath + "WALK.DAT", 1);
  // The 300th host read from here on fails; a walk through the read cache
  // never gets there.
  t.files.faults().failNth(FileOp::kRead, 300, err::kDiskMediaError);
  for (int r = 1; r <= 3000; ++r) {
    ReadDataRecord(db, 1, r);
    ASSERT_EQ(std::stoi(db.FieldBuf(1, 1)), r);
  }
  t.files.faults().clear();
}

TEST_F(DataFileTest, AWrittenRecordIsSeenByTheNextRead) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 3}}));
  Put("RW.DAT", " one two");
  OpenDataFile(db, db.DataPath + "RW.DAT", 1);
  ReadDataRecord(db, 1, 1);
  db.FieldBuf(1, 1) = "ONE";
  WriteDataRecord(db, 1, 1);
  // Reading record 2 replaces the buffer, so the "ONE" checked below has to come from the record
  // written and not from what was left in FieldBuf.
  ReadDataRecord(db, 1, 2);
  ReadDataRecord(db, 1, 1);
  EXPECT_EQ(db.FieldBuf(1, 1), "ONE");
}

TEST_F(DataFileTest, AFailedWriteLeavesNoPartOfTheRecordAndCanBeRetried) {
  SetSlot(1, FormWords({{.type = ftcode::kText, .width = 3}}));
  OpenDataFile(db, db.DataPath + "FULL.DAT", 1);
  db.FieldBuf(0, 1) = " ";
  db.FieldBuf(1, 1) = "abc";
  int asked = 0;
  db.AskRetry = [&](const DosError& e) {
    EXPECT_EQ(e.number(), err::kDiskFull);
    // Agrees to the first retry and declines the second.
    return ++asked < 2;
  };
  t.files.faults().failNth(FileOp::kWrite, 1, err::kDiskFull);
  // The fault strikes once, so the retry succeeds after one question.
  WithRetry(db, [&] { WriteDataRecord(db, 1, 1); });
  EXPECT_EQ(asked, 1);
  t.files.faults().failNth(FileOp::kWrite, 1, err::kDiskFull, /*sticky=*/true);
  // Here the fault persists: the second question is declined and the error leaves WithRetry.
  EXPECT_EQ(ErrorOf([&] { WithRetry(db, [&] { WriteDataRecord(db, 1, 2); }); }), err::kDiskFull);
  EXPECT_EQ(asked, 2);
  t.files.faults().clear();
  CloseFile(t.pc, 1);
  EXPECT_EQ(Get("FULL.DAT"), " abc");  // one whole record, nothing of the failed one
}

}  // namespace
}  // namespace vwk::test
