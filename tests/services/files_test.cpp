#include "services/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/error.h"
#include "services/devices.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

// Gives 0 when fn returns normally, so an expected error that is not thrown also fails the
// comparison. An exception of another type passes through to the test.
int ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

using Bytes = std::vector<std::uint8_t>;

// The view made from a literal stops at its first zero byte, so contents holding zeros are spelled
// out as Bytes{...} instead.
Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A Pc whose drive D: is a fresh temporary directory.
class FilesTest : public ::testing::Test {
 protected:
  // The members are built in the order they are declared below: root_ needs scratch_, files_ needs
  // root_, and pc_ needs both device_ and files_. Reordering the fields would use one before it
  // exists.
  FilesTest()
      : root_(fs::canonical(scratch_.dir)), files_({{'D', root_.string()}}), pc_(device_, files_) {}
  // Channels are closed while pc_ and files_ still exist. The working folder goes back because
  // some tests move it into root_, which belongs to scratch_, and scratch_ is destroyed after this
  // body.
  ~FilesTest() override {
    CloseAll(pc_);
    fs::current_path(oldCwd_);
  }
  // Goes around files_, so armed faults and read counters do not see it. An existing file is
  // replaced, and the temporary stream closes at the end of the statement, so the bytes are there
  // for the next line. The stream's state is not checked: the folder must exist.
  void Write(const fs::path& rel, const Bytes& bytes) {
    std::ofstream(root_ / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A missing file reads as no bytes, the same as an empty one; use fs::exists where the
  // difference matters.
  Bytes Read(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first so that it records the working folder before a test can change it.
  fs::path oldCwd_ = fs::current_path();
  test::ScratchDir scratch_{"vwk-files-"};
  fs::path root_;
  test::FakeDevice device_;
  HostFiles files_;
  Pc pc_;
};

TEST(FileNames, VALIDFN) {
  const std::pair<const char*, bool> cases[] = {
      {"C:\\DATA\\FORMS\\CLIENTS.DAT", true},
      {"CLIENTS", true},
      {"A", true},
      {"Z:NAME.DAT", true},
      {"z:name.dat", true},
      {"..\\X", false},  // a dot first
      {".", false},
      {"C:", false},
      {"C:\\", false},
      {"DIR\\", false},
      {"DIR.EXT\\NAME", false},
      {"A.B.C", false},
      {"A*.DAT", false},
      {"A?.DAT", false},
      {"C:\\\\NAME", false},
      {"1:NAME", false},
      {"AB:NAME", false},
      {"C:\\.X", false},
      {"C:.X", false},
      {"A B", false},
      // "/" separates directories as "\\" does.
      {"A/B", true},
      {"APPS/TESTAPP.VSL", true},
      {"/home/u/demo/CONTACTS.VSL", true},
      {"DIR/", false},
      {"A//B", false},
      {"A\\/B", false},
      {"C:/.X", false},
      // A Linux path: components of their own, blanks inside them, "." and
      // ".." before the name; a bare DOS name keeps the rule above.
      {"DIR.EXT/NAME", true},
      {"../other dir/rep 1.txt", true},
      {"./rep 1.txt", true},
      {"/tmp/b/with space/CONTACTS.VSL", true},
      {"C:/with space/A.DAT", true},
      {"dir/ lead", false},
      {"dir/trail /x", false},
      {"dir/..", false},
      {"dir/.hidden", false},
      {"dir/a.b.c", false},
      {"dir/a*b", false},
      {"dir/a\x01b", false},
      {"dir/a:b", false},
      {"/", false},
      {"rep 1.txt", false},
      {"A+B", false},
      {"A;B", false},
      {"NAME\x01", false},
      {"\x82T\xE9.DAT", true},  // 80h-FFh are accepted
      {"", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(VALIDFN(name), valid) << name;
}

// Name lookups keep a folder's listing while the program works; a wait for
// a key drops it, so a file another program made meanwhile is found even
// when the folder's time did not move (a change in the same clock tick).
TEST_F(FilesTest, AWaitForAKeyShowsWhatOtherProgramsChanged) {
  Write("form.dat", B("x"));
  ASSERT_TRUE(FEXISTS(pc_, "D:\\FORM.DAT"));
  // The miss is part of the setup: it makes sure a listing without THEIRS.DAT has been looked at
  // before that file appears.
  ASSERT_FALSE(FEXISTS(pc_, "D:\\THEIRS.DAT"));
  struct stat st {};
  ASSERT_EQ(::stat(root_.c_str(), &st), 0);
  Write("theirs.dat", B("y"));
  // Puts back the folder time read before the second file was made, so the time alone cannot
  // reveal the change. Only the wait can.
  const timespec times[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, root_.c_str(), times, 0), 0);
  // Queued beforehand so that WaitKey has a key to return.
  device_.keys({"a"});
  EXPECT_EQ(WaitKey(pc_), "a");
  EXPECT_TRUE(FEXISTS(pc_, "D:\\THEIRS.DAT"));
}

// The current directory is kept between names the way listings are: another
// program renaming a folder above it is seen after the next wait for a key,
// the program's own change of directory at once, and a HostFiles that was
// not asked to keep it (as in a program that never waits) sees both at once.
TEST_F(FilesTest, TheCurrentDirectoryIsAskedAgainAfterAWaitOrAChangeOfDirectory) {
  struct Case {
    const char* what;
    bool keep;  // keepNamesBetweenWaits, and a wait after the rename
  };
  const Case cases[] = {{"kept, then a wait for a key", true}, {"not kept, no wait", false}};
  for (const Case& c : cases) {
    fs::remove_all(root_ / "old");
    fs::remove_all(root_ / "new");
    fs::create_directories(root_ / "old" / "work");
    Write("old/work/form.dat", B("x"));
    fs::current_path(root_ / "old" / "work");
    HostFiles files({{'D', root_.string()}});
    if (c.keep) files.keepNamesBetweenWaits();
    Pc pc(device_, files);
    ASSERT_EQ(files.existing("FORM.DAT"), (root_ / "old" / "work" / "form.dat").string()) << c.what;
    fs::rename(root_ / "old", root_ / "new");  // another program
    if (c.keep) {
      device_.keys({"a"});
      EXPECT_EQ(WaitKey(pc), "a");
    }
    EXPECT_EQ(files.existing("FORM.DAT"), (root_ / "new" / "work" / "form.dat").string()) << c.what;
    EXPECT_TRUE(FEXISTS(pc, "FORM.DAT")) << c.what;
    fs::current_path(root_);
  }
  // The program's own change of directory is seen by the next name.
  fs::create_directories(root_ / "other");
  Write("other/mine.dat", B("y"));
  fs::current_path(root_);
  HostFiles files({{'D', root_.string()}});
  files.keepNamesBetweenWaits();
  ASSERT_FALSE(files.existing("MINE.DAT"));
  files.changeDirectory("OTHER");
  EXPECT_EQ(files.existing("MINE.DAT"), (root_ / "other" / "mine.dat").string());
  files.changeDirectory("..");
  EXPECT_FALSE(files.existing("MINE.DAT"));

  // A drive whose folder another program removed is "not ready" after a wait.
  fs::create_directories(root_ / "e");
  Write("e/x.dat", B("z"));
  HostFiles drives({{'D', root_.string()}, {'E', (root_ / "e").string()}});
  drives.keepNamesBetweenWaits();
  Pc pc(device_, drives);
  ASSERT_TRUE(drives.existing("E:\\X.DAT"));
  fs::remove_all(root_ / "e");
  device_.keys({"a"});
  EXPECT_EQ(WaitKey(pc), "a");
  EXPECT_EQ(ErrorOf([&] { drives.existing("E:\\X.DAT"); }), 71);
}

TEST_F(FilesTest, ImageRoundTripIsExactlyHeaderAndData) {
  const std::int16_t data[] = {0x0201, 0x0403, -2};
  ASSERT_TRUE(SAVEIMG(pc_, "D:\\IMG.ARR", data, 6));
  // Seven header bytes, with the byte count 6 in the last two, low byte first. Then come the
  // words, also low byte first: 0x0201 gives 01 02, and -2, which is 0xFFFE, gives FE FF.
  EXPECT_EQ(Read("IMG.ARR"), (Bytes{0xFD, 0, 0, 0, 0, 6, 0, 1, 2, 3, 4, 0xFE, 0xFF}));

  // Twice as long as the data, so the three words that keep 0x5555 show that loading stops with
  // the file.
  std::vector<std::int16_t> buffer(6, 0x5555);
  ASSERT_TRUE(LOADIMG(pc_, "d:\\img.arr", buffer));
  EXPECT_EQ(buffer, (std::vector<std::int16_t>{0x0201, 0x0403, -2, 0x5555, 0x5555, 0x5555}));

  // An odd length fills the low byte of the last word only.
  ASSERT_TRUE(SAVEIMG(pc_, "D:\\ODD.ARR", data, 3));
  std::vector<std::int16_t> odd(3, 0x7777);
  ASSERT_TRUE(LOADIMG(pc_, "D:\\ODD.ARR", odd));
  // The file's data is 01 02 03: the first word becomes 0x0201, the second takes 03 in its low
  // byte and keeps 77 in its high one, and the third is not reached.
  EXPECT_EQ(odd, (std::vector<std::int16_t>{0x0201, 0x7703, 0x7777}));
}

TEST_F(FilesTest, LoadImageIgnoresTheHeaderAndNeverOverrunsTheBuffer) {
  // The first byte and the length FFFFh do not fit this file, yet the load succeeds: it skips
  // seven bytes and takes what follows, 34 12 and 78 56, leaving the last two words at 0.
  Write("BAD.ARR", {0x00, 9, 9, 9, 9, 0xFF, 0xFF, 0x34, 0x12, 0x78, 0x56});
  std::vector<std::int16_t> buffer(4, 0);
  ASSERT_TRUE(LOADIMG(pc_, "D:\\BAD.ARR", buffer));
  EXPECT_EQ(buffer, (std::vector<std::int16_t>{0x1234, 0x5678, 0, 0}));

  // 200 data bytes for a target of 10 words, or 20 bytes. Each byte holds its own offset in the
  // file, so a loaded word tells where it came from.
  Bytes big(7 + 200);
  for (std::size_t i = 7; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  Write("BIG.ARR", big);
  // Elements 0 and 11 lie just outside the span passed to LOADIMG and must keep their -1.
  std::vector<std::int16_t> guarded(12, -1);
  ASSERT_TRUE(LOADIMG(pc_, "D:\\BIG.ARR", std::span(guarded).subspan(1, 10)));
  EXPECT_EQ(guarded.front(), -1);
  EXPECT_EQ(guarded.back(), -1);
  EXPECT_EQ(guarded[1], 0x0807);
  // The tenth word starts at file offset 7 + 18 = 25, so it is made of the bytes 19h and 1Ah.
  EXPECT_EQ(guarded[10], static_cast<std::int16_t>(0x1A19));

  // A file that ends within or before the header counts as loaded with no data: the result is true
  // and the buffer stays as it was.
  Write("SHORT.ARR", {0xFD, 0, 0});
  Write("EMPTY.ARR", {});
  for (const char* name : {"D:\\SHORT.ARR", "D:\\EMPTY.ARR"}) {
    std::vector<std::int16_t> untouched(2, 42);
    EXPECT_TRUE(LOADIMG(pc_, name, untouched)) << name;
    EXPECT_EQ(untouched, (std::vector<std::int16_t>{42, 42})) << name;
  }
}

TEST_F(FilesTest, ImageFailuresAreResults) {
  std::vector<std::int16_t> buffer(4, 7);
  // 3 + 58 + 4 characters, one more than the longest name accepted.
  const std::string longName = "D:\\" + std::string(58, 'A') + ".ARR";  // 65 characters
  ASSERT_EQ(longName.size(), 65u);
  EXPECT_FALSE(LOADIMG(pc_, "D:\\MISSING.ARR", buffer));
  EXPECT_FALSE(LOADIMG(pc_, "D:\\NODIR\\X.ARR", buffer));
  EXPECT_FALSE(LOADIMG(pc_, "Q:\\X.ARR", buffer));
  EXPECT_FALSE(LOADIMG(pc_, "", buffer));
  // The buffer is 4 words, so 8 bytes is a valid count and only the name can be the cause here.
  // Further down, 9 is one byte too many.
  EXPECT_FALSE(SAVEIMG(pc_, longName, buffer, 8));
  EXPECT_FALSE(SAVEIMG(pc_, "", buffer, 8));
  EXPECT_FALSE(SAVEIMG(pc_, "D:\\NODIR\\X.ARR", buffer, 8));
  EXPECT_FALSE(SAVEIMG(pc_, "D:\\X.ARR", buffer, 9));  // more than the buffer holds
  EXPECT_FALSE(SAVEIMG(pc_, "D:\\X.ARR", buffer, -1));
  // The count is checked before anything is created, so the refused saves leave no file.
  EXPECT_FALSE(fs::exists(root_ / "X.ARR"));

  // A failure on the way leaves the old file as it was and nothing else.
  Write("FULL.ARR", B("old"));
  const struct {
    FileOp op;
    int error;
  } faults[] = {{FileOp::kWrite, err::kDiskFull},
                {FileOp::kSync, err::kDeviceIoError},
                {FileOp::kRename, err::kPathFileAccessError}};
  for (const auto& f : faults) {
    // A fault fires once, so it is armed again for the second call. SAVEIMG turns the failure into
    // false, while SaveImage lets the error number out.
    files_.faults().failNth(f.op, 1, f.error);
    EXPECT_FALSE(SAVEIMG(pc_, "D:\\FULL.ARR", buffer, 8));
    files_.faults().failNth(f.op, 1, f.error);
    EXPECT_EQ(ErrorOf([&] { SaveImage(pc_, "D:\\FULL.ARR", buffer, 8); }), f.error);
    EXPECT_EQ(Read("FULL.ARR"), B("old"));
    // FULL.ARR must be the only entry: a leftover temporary file would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  }
}

TEST_F(FilesTest, QueriesAgreeOnMatches) {
  Write("A.DAT", Bytes(10, 'x'));
  Write("b.dat", {});
  Write("C.TXT", {1});
  // Nine characters before the dot do not fit an 8.3 name, so the pattern counts below leave this
  // file out.
  Write("long_name.dat", {1});
  fs::create_directories(root_ / "X.DAT");
  EXPECT_TRUE(FEXISTS(pc_, "D:\\*.DAT"));
  EXPECT_FALSE(FEXISTS(pc_, "D:\\*.NDX"));
  EXPECT_FALSE(FEXISTS(pc_, "D:\\X.DAT"));  // a directory
  // A.DAT and b.dat match; the directory X.DAT and the long name do not. With *.* C.TXT joins
  // them, which makes 3.
  EXPECT_EQ(FCOUNT(pc_, "D:\\*.DAT"), 2);
  EXPECT_EQ(FCOUNT(pc_, "D:\\*.*"), 3);
  EXPECT_EQ(FSIZE(pc_, "D:\\a.dat"), 10);
  // An empty file gives 0, which must stay distinct from the -1 for a missing one.
  EXPECT_EQ(FSIZE(pc_, "D:\\B.DAT"), 0);
  EXPECT_EQ(FSIZE(pc_, "D:\\NONE.DAT"), -1);
  EXPECT_EQ(FSIZE(pc_, "D:\\NODIR\\A.DAT"), -1);

  // Four slots: the pattern goes in slot 0, the two matches in 1 and 2, and the last one must stay
  // untouched. Names come back in upper case and padded with blanks to 12 characters, even for
  // b.dat.
  std::vector<std::string> list(FCOUNT(pc_, "D:\\*.DAT") + 2, std::string(12, ' '));
  list[0] = "D:\\*.DAT";
  list.back() = "untouched slot!";
  DIRNAMES(pc_, list);
  EXPECT_EQ(list[1], "A.DAT       ");
  EXPECT_EQ(list[2], "B.DAT       ");
  EXPECT_EQ(list[3], "untouched slot!");

  // A slot shorter than 12 stops the listing; a longer one keeps its tail.
  std::vector<std::string> shortSlots{"D:\\*.*", "123456789012345", "short", "            "};
  DIRNAMES(pc_, shortSlots);
  // The name and its padding cover the first 12 of 15 characters, so 345 remains. The next slot
  // has only 5, and the listing ends there although the slot after it would be long enough.
  EXPECT_EQ(shortSlots[1], "A.DAT       345");
  EXPECT_EQ(shortSlots[2], "short");
  EXPECT_EQ(shortSlots[3], "            ");
}

TEST_F(FilesTest, NamesOverTheLimitOrEmptyFindNothing) {
  Write("A.DAT", {1});
  // Repeated separators pad a name to a given length.
  const std::string name64 = "D:" + std::string(57, '\\') + "A.DAT";
  // 2 + 58 + 5 = 65 characters. The name with 57 separators has 64 and is still accepted, so the
  // limit itself is allowed.
  const std::string name65 = "D:" + std::string(58, '\\') + "A.DAT";
  ASSERT_EQ(name64.size(), 64u);
  EXPECT_TRUE(FEXISTS(pc_, name64));
  EXPECT_EQ(FCOUNT(pc_, name64), 1);
  EXPECT_EQ(FSIZE(pc_, name64), 1);
  // Each query has its own way to say that nothing was found: false, 0 or -1. None of them throws.
  for (const std::string& bad : {name65, std::string()}) {
    EXPECT_FALSE(FEXISTS(pc_, bad));
    EXPECT_EQ(FCOUNT(pc_, bad), 0);
    EXPECT_EQ(FSIZE(pc_, bad), -1);
    std::vector<std::int16_t> buffer(4, 0);
    EXPECT_FALSE(LOADIMG(pc_, bad, buffer));
  }
}

TEST_F(FilesTest, DriveQueries) {
  // root_ is where D: is mapped, so standing in it makes D the current drive.
  fs::current_path(root_);
  EXPECT_EQ(CURDRIVE(pc_), 'D');
  EXPECT_GT(FREESPC(pc_, ""), 0);
  EXPECT_GT(FREESPC(pc_, "d"), 0);
  // A drive that is not mapped has no free space; it is not an error.
  EXPECT_EQ(FREESPC(pc_, "Q"), 0);
  // This folder is outside the one D: stands for, and C is reported then.
  fs::current_path("/");
  EXPECT_EQ(CURDRIVE(pc_), 'C');
}

// Mode 0 looks for an equal element, 1 for one at least as large, -1 for one at most as large. The
// position counts steps from start in the search direction, not the array index: backward from
// index 3, the 7 at index 2 is at position 1. No match gives -1.
TEST(ArrayHelpers, SRCHINT) {
  const std::vector<std::int16_t> a{3, 7, 7, 9};
  struct Case {
    std::size_t start;
    int count, value;
    bool backward;
    int mode, position;
  };
  const Case cases[] = {
      {0, 4, 7, false, 0, 1},   {0, 4, 7, false, 1, 1},  {0, 4, 7, false, -1, 0},
      {0, 4, 10, false, 1, -1}, {3, 4, 7, true, 0, 1},   {3, 4, 7, true, -1, 1},
      {3, 4, 8, true, 1, 0},    {0, 0, 3, false, 0, -1}, {1, 1, 9, false, 0, -1},
      {0, 100, 9, false, 0, 3},                           // the count is bounded by the array
      {2, 100, 3, true, 0, 2},  {4, 1, 9, false, 0, -1},  // start past the end
      {0, -5, 3, false, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SRCHINT(a, c.start, c.count, c.value, c.backward, c.mode), c.position)
        << c.start << " " << c.count << " " << c.value << " " << c.backward << " " << c.mode;
  }
  const std::vector<std::int16_t> negative{-5, -32768, 32767};
  EXPECT_EQ(SRCHINT(negative, 0, 3, -6, false, -1), 1);
  // Elements compare as signed numbers. Taken as unsigned, -5 would already count as at least 0
  // and the answer would be 0.
  EXPECT_EQ(SRCHINT(negative, 0, 3, 0, false, 1), 2);
}

// The arguments after the array are the index of the window's last element and the window's
// length. The result is the place of the last non-empty string, counted from 1 at the window's
// start, or 0 if there is none. For index 4 and length 9 the window starts at -4, so "B" at index
// 2 is at place 7.
TEST(ArrayHelpers, LASTUSED) {
  const std::vector<std::string> a{"A", "", "B", "", ""};
  EXPECT_EQ(LASTUSED(a, 4, 5), 3);
  EXPECT_EQ(LASTUSED(a, 4, 2), 0);
  EXPECT_EQ(LASTUSED(a, 2, 3), 3);
  EXPECT_EQ(LASTUSED(a, 1, 2), 1);
  EXPECT_EQ(LASTUSED(a, 4, 9), 7);  // elements before the array are not read
  EXPECT_EQ(LASTUSED(a, 6, 7), 3);  // nor are elements after it
  EXPECT_EQ(LASTUSED(a, 4, 0), 0);
  EXPECT_EQ(MININT(-3, 2), -3);
  EXPECT_EQ(TWICE(21), 42);
}

TEST_F(FilesTest, RandomRecords) {
  OpenFile(pc_, 1, "D:\\REC.DAT", FileMode::kRandom, 4);  // created when missing
  EXPECT_TRUE(fs::exists(root_ / "REC.DAT"));
  // Record 2 goes first, into an empty file. It starts at offset 4, so the length is already 8
  // when record 1 fills the space before it.
  PutRecord(pc_, 1, 2, B("bbbb"));
  PutRecord(pc_, 1, 1, B("aa"));  // a short record is padded with zeros
  EXPECT_EQ(FileLength(pc_, 1), 8);
  Bytes r(4);
  GetRecord(pc_, 1, 1, r);
  EXPECT_EQ(r, (Bytes{'a', 'a', 0, 0}));
  GetRecord(pc_, 1, 2, r);
  EXPECT_EQ(r, B("bbbb"));
  // Filled with a value the file does not hold, so the zeros below must come from GetRecord and
  // not from an untouched buffer.
  r.assign(4, 0xEE);
  GetRecord(pc_, 1, 9, r);  // past the end
  EXPECT_EQ(r, Bytes(4, 0));
  PutRecord(pc_, 1, 2, B("BBBB"));
  GetRecord(pc_, 1, 2, r);  // the cached copy follows the write
  EXPECT_EQ(r, B("BBBB"));
  CloseFile(pc_, 1);
  EXPECT_EQ(Read("REC.DAT"), (Bytes{'a', 'a', 0, 0, 'B', 'B', 'B', 'B'}));

  Write("TAIL.DAT", B("1234567"));  // a partial last record
  OpenFile(pc_, 2, "d:\\tail.dat", FileMode::kRandom, 4);
  r.assign(4, 0xEE);
  GetRecord(pc_, 2, 2, r);
  EXPECT_EQ(r, (Bytes{'5', '6', '7', 0}));
  // Record 3 starts at offset 8 while the file ends at 7, so this write leaves one byte between
  // them.
  PutRecord(pc_, 2, 3, B("wxyz"));
  GetRecord(pc_, 2, 2, r);
  EXPECT_EQ(r, (Bytes{'5', '6', '7', 0}));  // the gap reads as zeros
  GetRecord(pc_, 2, 3, r);
  EXPECT_EQ(r, B("wxyz"));

  // Records count from 1, so 0 and -1 are refused with 63. Data longer than the record is refused
  // with 50, not cut.
  EXPECT_EQ(ErrorOf([&] { GetRecord(pc_, 2, 0, r); }), 63);
  EXPECT_EQ(ErrorOf([&] { PutRecord(pc_, 2, -1, r); }), 63);
  EXPECT_EQ(ErrorOf([&] { PutRecord(pc_, 2, 1, B("12345")); }), 50);
}

TEST_F(FilesTest, ChannelsOnOneFileSeeEachOthersWrites) {
  Write("SHARED.DAT", Bytes(40, '.'));
  OpenFile(pc_, 1, "D:\\SHARED.DAT", FileMode::kRandom, 10);
  // The name differs only in case, so both channels reach the same host file.
  OpenFile(pc_, 2, "D:\\shared.dat", FileMode::kRandom, 10);
  Bytes r(10);
  GetRecord(pc_, 2, 3, r);  // fills channel 2's cache
  PutRecord(pc_, 1, 3, B("0123456789"));
  // The file has 40 bytes, so record 5 begins exactly at its end and makes it 50 long. Channel 2
  // must notice the new length as well as the changed bytes.
  PutRecord(pc_, 1, 5, B("appended.."));
  GetRecord(pc_, 2, 3, r);
  EXPECT_EQ(r, B("0123456789"));
  GetRecord(pc_, 2, 5, r);
  EXPECT_EQ(r, B("appended.."));
  // Cutting the file through one channel: neither cache keeps the cut bytes.
  SetFileLength(pc_, 1, 25);
  EXPECT_EQ(FileLength(pc_, 2), 25);
  GetRecord(pc_, 2, 5, r);
  EXPECT_EQ(r, Bytes(10, 0));
  // Record 3 covers offsets 20 to 29 and the file now ends at 25: five bytes survive and the rest
  // reads as zeros.
  GetRecord(pc_, 2, 3, r);
  EXPECT_EQ(r, (Bytes{'0', '1', '2', '3', '4', 0, 0, 0, 0, 0}));
}

TEST_F(FilesTest, WalkingAllRecordsTakesFewHostReads) {
  constexpr int kLength = 50;
  constexpr int kRecords = 3000;  // 150,000 bytes: three 64 KiB windows
  Bytes all;
  for (int i = 0; i < kRecords; ++i) {
    // The first two bytes hold the record's index, low byte first, and the others i % 251, so both
    // ends of a record show whether the right one was read.
    Bytes rec(kLength, static_cast<std::uint8_t>(i % 251));
    rec[0] = static_cast<std::uint8_t>(i & 0xFF);
    rec[1] = static_cast<std::uint8_t>(i >> 8);
    all.insert(all.end(), rec.begin(), rec.end());
  }
  Write("BIG.DAT", all);
  OpenFile(pc_, 1, "D:\\BIG.DAT", FileMode::kRandom, kLength);
  ASSERT_EQ(FileLength(pc_, 1) / kLength, kRecords);
  Bytes r(kLength);
  // The counter is a running total, so only differences from here count. Three windows cover the
  // file, and the limit of 4 leaves room for one more read.
  long before = files_.counters().reads;
  for (int i = 1; i <= kRecords; ++i) {
    GetRecord(pc_, 1, i, r);
    ASSERT_EQ(r[0] | (r[1] << 8), i - 1);
    ASSERT_EQ(r[kLength - 1], (i - 1) % 251);
  }
  EXPECT_LE(files_.counters().reads - before, 4);
  before = files_.counters().reads;
  // Going backwards must be as cheap. A window that began at the record asked for would miss on
  // each step down.
  for (int i = kRecords; i >= 1; --i) {
    GetRecord(pc_, 1, i, r);
    ASSERT_EQ(r[0] | (r[1] << 8), i - 1);
  }
  EXPECT_LE(files_.counters().reads - before, 4);
}

TEST_F(FilesTest, FailedWriteWritesNothingAndTheNextSucceeds) {
  OpenFile(pc_, 1, "D:\\F.DAT", FileMode::kRandom, 8);
  PutRecord(pc_, 1, 1, B("first..."));
  // The count starts here: record 2 is the first write and succeeds, record 3 is the second and
  // fails.
  files_.faults().failNth(FileOp::kWrite, 2, err::kDiskFull);
  PutRecord(pc_, 1, 2, B("second.."));
  EXPECT_EQ(ErrorOf([&] { PutRecord(pc_, 1, 3, B("third...")); }), 61);
  // Two records of 8 bytes: the failed write has not lengthened the file. The zeros read next show
  // that its data did not stay in the cache either.
  EXPECT_EQ(FileLength(pc_, 1), 16);
  Bytes r(8);
  GetRecord(pc_, 1, 3, r);
  EXPECT_EQ(r, Bytes(8, 0));
  PutRecord(pc_, 1, 3, B("third..."));  // retried
  GetRecord(pc_, 1, 3, r);
  EXPECT_EQ(r, B("third..."));
  CloseFile(pc_, 1);
  EXPECT_EQ(Read("F.DAT"), B("first...second..third..."));
}

TEST_F(FilesTest, SequentialTextLines) {
  // Covers both line endings, an empty line and the end mark 1Ah, which ends the text: "after
  // blank" is returned without a line ending and "hidden" is not seen. The hex escape stops at the
  // h; a letter from a to f would become part of it.
  Write("IN.TXT", B("dos line\r\nunix line\nlast\r\n\r\nafter blank\x1Ahidden\r\n"));
  OpenFile(pc_, 1, "D:\\in.txt", FileMode::kInput);
  std::vector<std::string> lines;
  while (!AtEnd(pc_, 1)) lines.push_back(ReadLine(pc_, 1));
  EXPECT_EQ(lines, (std::vector<std::string>{"dos line", "unix line", "last", "", "after blank"}));
  // Reading past the end gives 62, writing to an input channel 54.
  EXPECT_EQ(ErrorOf([&] { ReadLine(pc_, 1); }), 62);
  EXPECT_EQ(ErrorOf([&] { WriteText(pc_, 1, "x"); }), 54);
  CloseFile(pc_, 1);

  Write("NOEND.TXT", B("12.5,3,\"text\""));
  OpenFile(pc_, 1, "D:\\NOEND.TXT", FileMode::kInput);
  // A last line without an ending is returned whole, with its commas and quotes, and only then is
  // the end reached.
  EXPECT_EQ(ReadLine(pc_, 1), "12.5,3,\"text\"");
  EXPECT_TRUE(AtEnd(pc_, 1));
  CloseFile(pc_, 1);

  Write("EMPTY.TXT", {});
  OpenFile(pc_, 1, "D:\\EMPTY.TXT", FileMode::kInput);
  // The end is known straight after opening, so a loop that tests AtEnd first reads nothing from
  // an empty file.
  EXPECT_TRUE(AtEnd(pc_, 1));
  EXPECT_EQ(ErrorOf([&] { ReadLine(pc_, 1); }), 62);
}

TEST_F(FilesTest, LongLinesCrossTheCacheWindow) {
  // Longer than a 64 KiB window (65,536 bytes), so the line has to be joined from two reads, and
  // the next one must start at the right place after it.
  const std::string longLine(70000, 'x');
  Write("LONG.TXT", B(longLine + "\r\nnext\r\n"));
  OpenFile(pc_, 1, "D:\\LONG.TXT", FileMode::kInput);
  EXPECT_EQ(ReadLine(pc_, 1), longLine);
  EXPECT_EQ(ReadLine(pc_, 1), "next");
  EXPECT_TRUE(AtEnd(pc_, 1));
}

TEST_F(FilesTest, OutputAndAppend) {
  Write("OUT.TXT", B("old contents"));
  // Opening for output empties the file; none of the old contents may remain.
  OpenFile(pc_, 3, "D:\\OUT.TXT", FileMode::kOutput);
  WriteText(pc_, 3, "1234.5,2,\"x\"");
  // With false no line ending is written, so this and the next call make one line.
  WriteText(pc_, 3, "part", false);
  WriteText(pc_, 3, "ial");
  CloseFile(pc_, 3);
  EXPECT_EQ(Read("OUT.TXT"), B("1234.5,2,\"x\"\r\npartial\r\n"));

  OpenFile(pc_, 3, "d:\\out.txt", FileMode::kAppend);
  WriteText(pc_, 3, "more");
  CloseFile(pc_, 3);
  EXPECT_EQ(Read("OUT.TXT"), B("1234.5,2,\"x\"\r\npartial\r\nmore\r\n"));

  Write("MARK.TXT", B("a\r\n\x1A"));  // appending writes over the end mark
  OpenFile(pc_, 3, "D:\\MARK.TXT", FileMode::kAppend);
  WriteText(pc_, 3, "b");
  CloseFile(pc_, 3);
  // The mark at offset 3 is replaced by the b. Left in place, it would hide the appended line from
  // a reader that stops there.
  EXPECT_EQ(Read("MARK.TXT"), B("a\r\nb\r\n"));

  OpenFile(pc_, 3, "D:\\NEW.TXT", FileMode::kAppend);  // created when missing
  WriteText(pc_, 3, "first");
  EXPECT_EQ(ErrorOf([&] { ReadLine(pc_, 3); }), 54);
  CloseFile(pc_, 3);
  EXPECT_EQ(Read("NEW.TXT"), B("first\r\n"));
}

TEST_F(FilesTest, ChannelErrors) {
  Write("A.DAT", B("x"));
  // Stays open through the whole table: the first case needs a channel in use and the last one a
  // random channel.
  OpenFile(pc_, 1, "D:\\A.DAT", FileMode::kRandom, 1);
  struct Case {
    const char* what;
    std::function<void()> fn;
    int error;
  };
  // Channels run from 1 to 15, so 0 and 16 are just outside. Cases that open channel 2 can share
  // it because a failed open leaves it free.
  const Case cases[] = {
      {"channel in use", [&] { OpenFile(pc_, 1, "D:\\B.DAT", FileMode::kRandom); }, 55},
      {"channel 0", [&] { OpenFile(pc_, 0, "D:\\B.DAT", FileMode::kRandom); }, 52},
      {"channel 16", [&] { OpenFile(pc_, 16, "D:\\B.DAT", FileMode::kRandom); }, 52},
      {"not open", [&] { FileLength(pc_, 2); }, 52},
      {"missing input", [&] { OpenFile(pc_, 2, "D:\\NONE.TXT", FileMode::kInput); }, 53},
      {"missing directory", [&] { OpenFile(pc_, 2, "D:\\NO\\X.DAT", FileMode::kOutput); }, 76},
      {"wildcard", [&] { OpenFile(pc_, 2, "D:\\*.DAT", FileMode::kRandom); }, 64},
      {"empty name", [&] { OpenFile(pc_, 2, "", FileMode::kRandom); }, 64},
      {"unmapped drive", [&] { OpenFile(pc_, 2, "Q:\\X.DAT", FileMode::kRandom); }, 71},
      {"record length", [&] { OpenFile(pc_, 2, "D:\\B.DAT", FileMode::kRandom, 0); }, 5},
      {"line from random", [&] { ReadLine(pc_, 1); }, 54},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.fn), c.error) << c.what;
  EXPECT_FALSE(IsOpen(pc_, 2));
  EXPECT_TRUE(IsOpen(pc_, 1));
  CloseFile(pc_, 9);  // closing a free channel does nothing
  CloseAll(pc_);
  EXPECT_FALSE(IsOpen(pc_, 1));
  OpenFile(pc_, 1, "D:\\A.DAT", FileMode::kBinary);  // free again
  // Offsets count from 0 here, unlike record numbers. ReadBytes returns how many bytes it found, 1
  // and then 3 of the 4 asked for, and the last element keeps its zero.
  std::array<std::uint8_t, 4> buf{};
  EXPECT_EQ(ReadBytes(pc_, 1, 0, buf), 1u);
  WriteBytes(pc_, 1, 1, B("yz"));
  EXPECT_EQ(ReadBytes(pc_, 1, 0, buf), 3u);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 4>{'x', 'y', 'z', 0}));
}

}  // namespace
}  // namespace vwk

namespace vwk {
namespace {

TEST_F(FilesTest, DeviceNamesOpenThePrinterAndTheNullDevice) {
  // Makes root_ the current folder, so a device name mistaken for a file name would create a file
  // there, where the checks below look for it.
  fs::current_path(root_);
  OpenFile(pc_, 2, "prn", FileMode::kOutput);
  WriteText(pc_, 2, "Escrow report");
  // With false the form feed goes out alone; otherwise a line ending would follow it.
  WriteText(pc_, 2, "\x0C", false);
  CloseFile(pc_, 2);
  EXPECT_EQ(device_.printed, "Escrow report\r\n\x0C");
  OpenFile(pc_, 2, "NUL", FileMode::kOutput);
  WriteText(pc_, 2, "gone");
  CloseFile(pc_, 2);
  EXPECT_FALSE(fs::exists(root_ / "prn"));
  EXPECT_FALSE(fs::exists(root_ / "NUL"));

  // With the printer off, opening still works and the error comes with the first write.
  device_.printerOn = false;
  OpenFile(pc_, 2, "LPT1", FileMode::kOutput);
  EXPECT_EQ(ErrorOf([&] { WriteText(pc_, 2, "x"); }), err::kDeviceIoError);
  CloseFile(pc_, 2);
  // The printer cannot be opened for input: the mode is refused at the open, before any read.
  EXPECT_EQ(ErrorOf([&] { OpenFile(pc_, 2, "PRN", FileMode::kInput); }), err::kBadFileMode);
}

}  // namespace
}  // namespace vwk
