/*
 * Checks how LoadApplication reads a screen library into AppImage and how FormList then turns that
 * image into a list of names. Library builds the words, Put stores them as a file, and the two
 * calls run in that order on the shared db. The cases are a sound library, a missing file, entry
 * counts that don't match the image, and a file that is too large.
 */
#include "VWK-DB/files/app_file.h"

#include "platform/error.h"
#include "tests/dbfiles/dbfiles_support.h"

namespace vwk::test {
namespace {

using AppFileTest = DbFilesTest;

// A screen library whose entries have these names and no images.
std::vector<std::int16_t> Library(const std::vector<std::string>& names) {
  // Each entry takes eleven words and entry 0 is the header holding the count, so three names need
  // 11 * 4 = 44 words. Characters sit one per word from word 3, eight at most.
  std::vector<std::int16_t> w(11 * (names.size() + 1), 0);
  w[0] = static_cast<std::int16_t>(names.size());
  for (std::size_t i = 1; i <= names.size(); ++i) {
    const std::string& name = names[i - 1];
    for (std::size_t j = 0; j < name.size() && j < 8; ++j) {
      w[11 * i + 3 + j] = static_cast<std::int16_t>(static_cast<unsigned char>(name[j]));
    }
  }
  return w;
}

TEST_F(AppFileTest, LoadsTheImageSizedFromTheFileAndListsTheNames) {
  const auto words = Library({"CUST", "!UST", "ABCDEFGH"});  // 44 words
  Put("BOOKS.VSL", Image(Bytes16(words)));
  ASSERT_TRUE(LoadApplication(db, db.DataPath + "BOOKS.VSL"));
  // 95 bytes: bounds 0..47 + 1.
  ASSERT_EQ(db.AppImage.size(), 49u);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), db.AppImage.begin()));
  EXPECT_EQ(db.AppImage[44], 0);
  const auto list = FormList(db);
  EXPECT_EQ(list, (std::vector<std::string>{"", "CUST    ", "!UST    ", "ABCDEFGH", ""}));
}

TEST_F(AppFileTest, AMissingFileGivesAnEmptyApplication) {
  // Old contents, so the test shows that a failed load replaces them.
  db.AppImage.assign(10, 7);
  EXPECT_FALSE(LoadApplication(db, db.DataPath + "GONE.VSL"));
  EXPECT_EQ(db.AppImage, (std::vector<std::int16_t>{0}));
  EXPECT_EQ(FormList(db), (std::vector<std::string>(2)));
}

TEST_F(AppFileTest, EntryCountsThatDoNotFitTheImageAreBounded) {
  auto words = Library({"ONE", "TWO"});
  words[0] = 1000;
  Put("ODD.VSL", Image(Bytes16(words)));
  LoadApplication(db, db.DataPath + "ODD.VSL");
  auto list = FormList(db);
  // The 1000 entries claimed plus one at each end.
  ASSERT_EQ(list.size(), 1002u);
  EXPECT_EQ(list[1], "ONE     ");
  EXPECT_EQ(list[2], "TWO     ");
  for (std::size_t i = 3; i < list.size(); ++i) ASSERT_EQ(list[i], "") << i;

  words[0] = -4;
  Put("ODD.VSL", Image(Bytes16(words)));
  LoadApplication(db, db.DataPath + "ODD.VSL");
  EXPECT_EQ(FormList(db).size(), 2u);
}

TEST_F(AppFileTest, AFileOf64KOrMoreIsAnOverflow) {
  Put("HUGE.VSL", std::string(65536, '\0'));
  try {
    LoadApplication(db, db.DataPath + "HUGE.VSL");
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
}

}  // namespace
}  // namespace vwk::test
