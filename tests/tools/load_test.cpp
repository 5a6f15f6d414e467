// The generated files through the program's own services: LOADIMG, the
// screen library operations and the field table.
#include <gtest/gtest.h>

#include <set>

#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/tools/tools_support.h"
#include "toolkit/screen_library.h"

namespace vwk::test {
namespace {

// Drive D: of the emulated machine is mapped to the demo directory, so the program's own routines
// open the generated files by DOS path.
class LoadTest : public ToolDir {
 protected:
  LoadTest() : files_({{'D', Dir("demo")}}), pc_(device_, files_) { BuildDemo("demo"); }

  // The buffer size is in 16-bit words. A failed load is reported but does not stop the test, and
  // the buffer is still returned.
  std::vector<std::int16_t> Load(const std::string& name, std::size_t words) {
    std::vector<std::int16_t> buffer(words, 0);
    EXPECT_TRUE(LOADIMG(pc_, "D:\\" + name, buffer)) << name;
    return buffer;
  }
  // Rows count from 1 here, as on the form, while charAt counts rows and columns from 0.
  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(pc_.screen.charAt(0, row - 1, c));
    return s;
  }

  // Members are constructed in the order they are declared, so the device and the files must stay
  // ahead of pc_, whose constructor takes both.
  FakeDevice device_;
  HostFiles files_;
  Pc pc_;
};

TEST_F(LoadTest, DefaultScreenLibraryFitsTheProgramAndHoldsItsScreens) {
  const auto size = FSIZE(pc_, "D:\\VWK-DB.Psl");
  ASSERT_GT(size, 7);
  // The file less 7 bytes must fit the 6411 words of two bytes that the load below provides.
  EXPECT_LE(size - 7, 2 * 6411);
  const auto lib = Load("VWK-DB.Psl", 6411);
  // Word 0 of a library holds the number of screens. The list has one element more because names
  // are filled from index 1.
  std::vector<std::string> names(static_cast<std::size_t>(lib[0]) + 1);
  SCRNAMES(names, lib);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
            (std::vector<std::string>{"BANNERAP", "HELP-APP", "FUNKEY  ", "STAND-BY", "500LIMIT",
                                      "32KLIMIT"}));
  // The name is given in lower case with spaces around it to show that SHOWSCRN finds it anyway
  // and writes the tidied form back into the string.
  std::string name = " funkey ";
  ASSERT_TRUE(SHOWSCRN(pc_, name, lib));
  EXPECT_EQ(name, "FUNKEY");
  EXPECT_EQ(pc_.screen.charAt(0, 24, 1), 'F');  // the print command looks for it
  EXPECT_NE(Row(25).find("Help"), std::string::npos);
  EXPECT_EQ(Row(1), std::string(80, ' '));  // only row 25 was drawn
  name = "BANNERAP";
  ASSERT_TRUE(SHOWSCRN(pc_, name, lib));
  EXPECT_EQ(Row(1), std::string(80, ' '));  // the menu bar row stays free
  EXPECT_NE(Row(5).find("V W K - D B"), std::string::npos);
  // These screens are only looked up and not drawn; a position above 0 means the name was found.
  for (const char* n : {"HELP-APP", "STAND-BY", "500LIMIT", "32KLIMIT"}) {
    EXPECT_GT(FINDSCRN(n, lib), 0) << n;
  }
}

TEST_F(LoadTest, ApplicationFormsShowAndTheirDefinitionsCheckAndLink) {
  // FSIZE gives bytes and Load wants words, so the size is halved. The 2 extra words also cover an
  // odd size: 1001 bytes give 502 words, room for 1004.
  const auto app =
      Load("CONTACTS.VSL", static_cast<std::size_t>(FSIZE(pc_, "D:\\CONTACTS.VSL") / 2 + 2));
  std::vector<std::string> names(static_cast<std::size_t>(app[0]) + 1);
  SCRNAMES(names, app);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
            (std::vector<std::string>{"COMPANY ", "CONTACT ", "CALLS   ", "!OMPANY ", "!ONTACT ",
                                      "!ALLS   "}));
  std::string form = "COMPANY";
  ASSERT_TRUE(SHOWSCRN(pc_, form, app));
  EXPECT_NE(Row(7).find("Company"), std::string::npos);
  // Offset 16 is screen column 17, and the 14 characters are the length of a full number such as
  // (216) 555-0142.
  EXPECT_EQ(Row(12).substr(16, 14), "(   )    -    ");  // the phone field's brackets and dash
  EXPECT_EQ(pc_.screen.attrAt(0, 6, 16), 0x30);         // field area colour: black on cyan
  for (const char* f : {"COMPANY", "CONTACT", "CALLS"}) {
    SCOPED_TRACE(f);
    const auto words = Load(std::string(f) + ".FRM", kFieldTableWords);
    EXPECT_EQ(CheckFormDefinition(words), 0);
  }
  // The program's own loading: CONTACT in slot 1, its links resolved.
  DbState db(pc_);
  // The path must be set before the forms are opened, and the links can be resolved only once
  // CONTACT is in its slot.
  db.DataPath = "D:\\";
  ASSERT_TRUE(LoadFormDefinition(db, "D:\\CONTACT.FRM", 1));
  OpenLinkedForms(db);
  int choice = 0, linkRef = 0, linkCopy = 0;
  for (int k = 1; k <= FieldCount(db, 1); ++k) {
    // ownType is the type the field has in its own form, and type is what it resolves to through
    // the link: a reference becomes an integer and a copy becomes text. Slot 2 is where the linked
    // form was opened.
    const FieldDescription d = DescribeField(db, k);
    if (d.ownType == ftcode::kChoice) {
      ++choice;
      EXPECT_EQ(d.dataSlot, 2);
      EXPECT_EQ(d.type, ftcode::kChoice);
    }
    if (d.ownType == ftcode::kLinkRef) {
      ++linkRef;
      EXPECT_EQ(d.type, ftcode::kInteger);
    }
    if (d.ownType == ftcode::kLinkCopy) {
      ++linkCopy;
      EXPECT_EQ(d.type, ftcode::kText);
      EXPECT_EQ(d.dataSlot, 2);
    }
  }
  // The exact counts keep the checks in the loop from passing merely because no field of that type
  // was met.
  EXPECT_EQ(choice, 1);
  EXPECT_EQ(linkRef, 1);
  EXPECT_EQ(linkCopy, 1);
  CloseAll(pc_);
}

TEST_F(LoadTest, DemoUsesEveryFieldTypeAndHasDeletedRecords) {
  std::set<int> types;
  bool noEntry = false, textIndex = false, numberIndex = false, todayDate = false,
       plainDate = false;
  const auto app =
      Load("CONTACTS.VSL", static_cast<std::size_t>(FSIZE(pc_, "D:\\CONTACTS.VSL") / 2 + 2));
  for (const char* f : {"COMPANY", "CONTACT", "CALLS"}) {
    const auto w = Load(std::string(f) + ".FRM", kFieldTableWords);
    std::string name = f;
    // The form must be on the screen before its fields are examined, because the date check below
    // reads the character drawn at the field's position.
    ASSERT_TRUE(SHOWSCRN(pc_, name, app));
    for (int k = 1; k <= w[0]; ++k) {
      // Word 0 of the table is the field count and word 1 the record length. Each field k has 20
      // words from 20 * k, so the type of field 1 is word 25 and its row and column are words 21
      // and 22.
      const int type = w[20 * k + 5];
      types.insert(type);
      noEntry = noEntry || w[20 * k + 18] != 0;
      textIndex = textIndex || (w[20 * k + 11] != 0 && type == ftcode::kText);
      numberIndex = numberIndex || (w[20 * k + 11] != 0 && type == ftcode::kInteger);
      if (type == ftcode::kDate) {
        // A question mark drawn in the first cell of a date field tells a today date from a plain
        // one. The table counts rows and columns from 1, hence the two subtractions.
        const bool today = pc_.screen.charAt(0, w[20 * k + 1] - 1, w[20 * k + 2] - 1) == '?';
        todayDate = todayDate || today;
        plainDate = plainDate || !today;
      }
    }
    // A few dozen records at most, some deleted.
    const Bytes data = Read("demo/" + std::string(f) + ".DAT");
    const auto length = static_cast<std::size_t>(w[1]);
    ASSERT_EQ(data.size() % length, 0u);
    int deleted = 0;
    // The first byte of each record is its status, and an exclamation mark there means deleted.
    for (std::size_t r = 0; r < data.size() / length; ++r) deleted += data[r * length] == '!';
    EXPECT_GE(data.size() / length, 15u) << f;
    EXPECT_GE(deleted, 1) << f;
  }
  // The set is compared exactly, so the test fails when the demo loses a type and also when it
  // gains one outside this list, such as 15.
  EXPECT_EQ(types, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16}));
  EXPECT_TRUE(noEntry && textIndex && numberIndex && todayDate && plainDate);
}

}  // namespace
}  // namespace vwk::test
