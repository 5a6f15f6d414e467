#include "VWK-DB/files/field_table.h"

#include "VWK-DB/files/data_file.h"
#include "platform/error.h"
#include "services/files.h"
#include "tests/dbfiles/dbfiles_support.h"

namespace vwk::test {
namespace {

class LinkedFormsTest : public DbFilesTest {
 protected:
  // CUST: 1 TEXT(8), 2 DATE (indexed). PARTS: 1 TEXT(6), records 1, 2
  // (deleted) and 3.
  void PutLinkedForms() {
    PutForm("CUST",
            FormWords({{.type = ftcode::kText, .width = 8},
                       {.type = ftcode::kDate, .width = 2, .indexed = 1, .index = "CDATE"}}));
    PutForm("PARTS", FormWords({{.type = ftcode::kText, .width = 6}}));
    Put("PARTS.DAT", " bolt  !nut    screw ");
  }
  void OpenMain(const std::vector<FieldSpec>& fields) {
    SetSlot(1, FormWords(fields));
    OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
    OpenLinkedForms(db);
  }
  int LinkSlot(int k) const { return db.FieldTable(20 * k + fword::kLinkField, kLinkColumn); }
};

TEST_F(LinkedFormsTest, DescribeFieldFollowsLinksByType) {
  PutLinkedForms();
  OpenMain({{.type = ftcode::kText, .width = 10, .indexed = 1, .row = 3, .first = 5, .last = 14},
            {.type = ftcode::kLinkCopy, .width = 2, .link = "CUST", .linkField = 2},
            {.type = ftcode::kLinkRef, .width = 8, .link = "CUST", .linkField = 1},
            {.type = ftcode::kChoice, .width = 2, .link = "PARTS", .linkField = 1}});
  struct Want {
    int type, linked, dataSlot, indexed, linkedIndexed, linkedField;
  };
  const Want want[] = {
      {ftcode::kText, 0, 1, 1, 0, 0},    // plain
      {ftcode::kDate, 1, 2, 0, 1, 2},    // LINKCOPY to an indexed DATE field
      {ftcode::kText, 1, 2, 0, 0, 1},    // LINKREF to a TEXT field
      {ftcode::kChoice, 0, 3, 0, 0, 1},  // CHOICE keeps its type
  };
  for (int k = 1; k <= 4; ++k) {
    const FieldDescription d = DescribeField(db, k);
    const Want& w = want[k - 1];
    EXPECT_EQ(d.type, w.type) << k;
    EXPECT_EQ(d.linked, w.linked) << k;
    EXPECT_EQ(d.dataSlot, w.dataSlot) << k;
    EXPECT_EQ(d.indexed, w.indexed) << k;
    EXPECT_EQ(d.linkedIndexed, w.linkedIndexed) << k;
    EXPECT_EQ(d.linkedField, w.linkedField) << k;
  }
  const FieldDescription first = DescribeField(db, 1);
  EXPECT_EQ(first.row, 3);
  EXPECT_EQ(first.firstColumn, 5);
  EXPECT_EQ(first.lastColumn, 14);
  // Two fields naming CUST share slot 2; PARTS takes slot 3.
  EXPECT_EQ(LinkSlot(2), 2);
  EXPECT_EQ(LinkSlot(3), 2);
  EXPECT_EQ(LinkSlot(4), 3);
  EXPECT_TRUE(IsOpen(t.pc, 2));
  EXPECT_TRUE(IsOpen(t.pc, 3));
  EXPECT_FALSE(IsOpen(t.pc, 4));
  EXPECT_EQ(FieldCount(db, 2), 2);
  EXPECT_EQ(CountRecords(db, 3), 3);
}

TEST_F(LinkedFormsTest, AFifthNameGetsNoSlotAndMissingDefinitionsNoDataFile) {
  for (const char* name : {"A", "B", "C"}) {
    PutForm(name, FormWords({{.type = ftcode::kInteger, .width = 2}}));
  }
  // D has no definition file.
  db.FieldTable(20 * 5 + fword::kLinkField, kLinkColumn) = 9;  // left from an earlier form
  OpenMain({{.type = ftcode::kLinkCopy, .width = 2, .link = "A", .linkField = 1},
            {.type = ftcode::kLinkCopy, .width = 2, .link = "B", .linkField = 1},
            {.type = ftcode::kLinkCopy, .width = 2, .link = "C", .linkField = 1},
            {.type = ftcode::kLinkCopy, .width = 2, .link = "D", .linkField = 1},
            {.type = ftcode::kLinkCopy, .width = 2, .link = "E", .linkField = 1},
            {.type = ftcode::kLinkCopy, .width = 2, .link = "A", .linkField = 1}});
  EXPECT_EQ(LinkSlot(1), 2);
  EXPECT_EQ(LinkSlot(2), 3);
  EXPECT_EQ(LinkSlot(3), 4);
  EXPECT_EQ(LinkSlot(4), 5);  // written although D's definition is missing
  EXPECT_EQ(LinkSlot(5), 9);  // not resolved: the word is not rewritten
  EXPECT_EQ(LinkSlot(6), 2);
  for (int s = 2; s <= 4; ++s) EXPECT_TRUE(IsOpen(t.pc, s)) << s;
  EXPECT_FALSE(IsOpen(t.pc, 5));
  EXPECT_FALSE(Exists("D.DAT"));
  EXPECT_TRUE(Exists("A.DAT"));
  for (const auto& name : db.SlotFormName) EXPECT_TRUE(name.empty());
  EXPECT_EQ(DescribeField(db, 3).type, ftcode::kInteger);
  // The unresolved and the missing link read as plain text fields of slot 1.
  for (const int k : {4, 5}) {
    const FieldDescription d = DescribeField(db, k);
    EXPECT_EQ(d.type, ftcode::kText) << k;
    EXPECT_EQ(d.dataSlot, 1) << k;
    EXPECT_EQ(d.linked, 0) << k;
  }
}

TEST_F(LinkedFormsTest, LinksThatCannotBeFollowedArePlainFields) {
  PutLinkedForms();
  OpenMain({{.type = ftcode::kChoice, .width = 2, .link = "PARTS", .linkField = 2},   // PARTS has 1
            {.type = ftcode::kLinkCopy, .width = 8, .link = "CUST", .linkField = 2},  // DATE is 2
            {.type = ftcode::kLinkCopy, .width = 2, .link = "CUST", .linkField = 2}});
  for (const int k : {1, 2}) {
    const FieldDescription d = DescribeField(db, k);
    EXPECT_EQ(d.type, ftcode::kText) << k;
    EXPECT_EQ(d.dataSlot, 1) << k;
  }
  EXPECT_EQ(DescribeField(db, 3).type, ftcode::kDate);
  BuildLookupLists(db);
  EXPECT_EQ(db.LookupList.hi1(), 1);
  EXPECT_EQ(db.LookupList(0, 0), " 1");
  EXPECT_EQ(db.LookupList(1, 0), "");
}

TEST_F(LinkedFormsTest, LinkedDefinitionsAreCheckedToo) {
  PutForm("CUST", FormWords({{.type = ftcode::kDate, .width = 3}}));
  SetSlot(1, FormWords({{.type = ftcode::kLinkCopy, .width = 2, .link = "CUST", .linkField = 1}}));
  OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
  try {
    OpenLinkedForms(db);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kFieldOverflow);
  }
  EXPECT_FALSE(IsOpen(t.pc, 2));
  EXPECT_EQ(DescribeField(db, 1).type, ftcode::kText);
}

TEST_F(LinkedFormsTest, LookupListsHoldStoredValuesAndSkipDeletedRecords) {
  PutLinkedForms();
  PutForm("SIZES", FormWords({{.type = ftcode::kInteger, .width = 2}}));  // L = 3
  Put("SIZES.DAT", std::string(" ") + StoreInt16(-7) + " " + StoreInt16(300) + " \x01");
  OpenMain({{.type = ftcode::kText, .width = 4},
            {.type = ftcode::kChoice, .width = 2, .link = "PARTS", .linkField = 1},
            {.type = ftcode::kChoice, .width = 2, .link = "SIZES", .linkField = 1}});
  BuildLookupLists(db);
  ASSERT_EQ(db.LookupList.hi2(), 2);  // columns 0..P
  ASSERT_EQ(db.LookupList.hi1(), 3);  // the largest record count
  // Opening reads no value; each column is read when first asked for.
  for (int j = 0; j <= 1; ++j) {
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(db.LookupList(r, j), "") << r << "," << j;
  }
  const std::string partsRecord = db.FieldBuf(1, 2);
  ReadLookupColumn(db, 0);
  ReadLookupColumn(db, 1);
  EXPECT_EQ(db.FieldBuf(1, 2), partsRecord);  // the linked slot's buffers are left alone
  EXPECT_EQ(db.LookupList(0, 0), " 2");
  EXPECT_EQ(db.LookupList(1, 0), "bolt  ");
  EXPECT_EQ(db.LookupList(2, 0), "");  // deleted
  EXPECT_EQ(db.LookupList(3, 0), "screw ");
  EXPECT_EQ(db.LookupList(0, 1), " 3");
  EXPECT_EQ(db.LookupList(1, 1), StoreInt16(-7));
  EXPECT_EQ(db.LookupList(2, 1), StoreInt16(300));
  EXPECT_EQ(db.LookupList(3, 1), "");  // a partial third record counts in the size only
  EXPECT_THROW(db.LookupList(4, 0), DosError);
}

TEST_F(LinkedFormsTest, AChoiceColumnIsReadOnceAsTheFileStandsThen) {
  PutLinkedForms();
  OpenMain({{.type = ftcode::kChoice, .width = 2, .link = "PARTS", .linkField = 1}});
  BuildLookupLists(db);
  ASSERT_EQ(db.LookupList.hi1(), 3);
  // Changed after the opening, before the list is first shown: the list
  // shows the file as it stands when first shown.
  Put("PARTS.DAT", " nut   !gone   ");
  ReadLookupColumn(db, 0);
  EXPECT_EQ(db.LookupList(1, 0), "nut   ");
  EXPECT_EQ(db.LookupList(2, 0), "");
  EXPECT_EQ(db.LookupList(3, 0), "");
  // Read once: a later change does not move the list under the user.
  Put("PARTS.DAT", " washer bolt   screw ");
  ReadLookupColumn(db, 0);
  EXPECT_EQ(db.LookupList(1, 0), "nut   ");
  EXPECT_EQ(db.LookupList(3, 0), "");
  // A new opening starts afresh.
  OpenLinkedForms(db);
  BuildLookupLists(db);
  ReadLookupColumn(db, 0);
  EXPECT_EQ(db.LookupList(1, 0), "washer");
  EXPECT_EQ(db.LookupList(3, 0), "screw ");
}

TEST_F(LinkedFormsTest, AFormWithoutChoiceFieldsKeepsTheLookupList) {
  PutLinkedForms();
  db.LookupList.resize(4, 2);
  db.LookupList.set(4, 2, "kept");
  OpenMain({{.type = ftcode::kLinkRef, .width = 8, .link = "CUST", .linkField = 1}});
  BuildLookupLists(db);
  EXPECT_EQ(db.LookupList(4, 2), "kept");
}

TEST_F(LinkedFormsTest, AHugeLookupListIsOutOfMemory) {
  PutForm("BIG", FormWords({{.type = ftcode::kText, .width = 6}}));  // L = 7
  Put("BIG.DAT", "");
  std::filesystem::resize_file(HostPath("BIG.DAT"), 7 * 32000);
  OpenMain(std::vector<FieldSpec>(
      40, FieldSpec{.type = ftcode::kChoice, .width = 2, .link = "BIG", .linkField = 1}));
  try {
    BuildLookupLists(db);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kOutOfMemory);
  }
}

TEST(FieldNames, EntryNamesAndFileNames) {
  TestPc t;
  DbState db{t.pc};
  auto col = db.FieldTable.column(1);
  // "AB", "C\0": a zero byte reads as a blank.
  col[20 + 6] = 'A' | 'B' << 8;
  col[20 + 7] = 'C';
  EXPECT_EQ(EntryName(db, 1, 1, fword::kLinkName), "ABC     ");
  EXPECT_EQ(NameForFile("ABC     "), "ABC");
  EXPECT_EQ(NameForFile("A*      "), "");
  // Names from files are plain file names, never paths.
  for (const char* path : {"..\\X    ", "../X    ", "C:X     ", "..      ", "A..B    "}) {
    EXPECT_EQ(NameForFile(path), "") << path;
  }
  EXPECT_EQ(NameForFile("        "), "");
  EXPECT_EQ(NameForFile("A.B     "), "A.B");
}

}  // namespace
}  // namespace vwk::test
