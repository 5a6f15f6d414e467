#include "platform/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/error.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

// Gives 0 when nothing is thrown. Only DosError is caught, so another exception, such as PowerCut,
// still fails the test.
int ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A missing file reads as an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A temporary tree mapped as drive D:, with the current directory restored
// after each test.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    // Links in the scratch path are resolved first, because the current directory is reported
    // without them. Otherwise it would not compare equal to paths built from root_.
    root_ = fs::canonical(scratch_.dir);
    fs::create_directories(root_ / "DATA" / "Sub");
    // One lower-case and one upper-case name, so that lookups have to match in both directions.
    WriteFile(root_ / "form.dat", "lower");
    WriteFile(root_ / "DATA" / "Sub" / "FILE.TXT", "upper");
  }
  // The current directory belongs to the whole process, so a test that moved it would disturb the
  // ones after it.
  void TearDown() override { fs::current_path(oldCwd_); }
  std::string p(const fs::path& rel) const { return (root_ / rel).string(); }

  test::ScratchDir scratch_{"vwk-hostfiles-"};
  fs::path oldCwd_;
  fs::path root_;
};

TEST_F(HostFilesTest, ResolveMatchesEveryComponentWithoutCase) {
  HostFiles files({{'D', root_.string()}});
  EXPECT_EQ(files.resolve("D:\\FORM.DAT", true), p("form.dat"));
  EXPECT_EQ(files.resolve("d:/Form.Dat", true), p("form.dat"));
  EXPECT_EQ(files.resolve("D:\\data\\SUB\\file.txt", true), p("DATA/Sub/FILE.TXT"));
  // With false the file need not exist, but an existing one is still found under its own spelling.
  // Otherwise a write would make a second file differing only in case.
  EXPECT_EQ(files.resolve("D:/Data/sub/File.Txt", false), p("DATA/Sub/FILE.TXT"));
  // A new file keeps the case it was given; its directories are matched.
  EXPECT_EQ(files.resolve("D:\\data\\sub\\NewFile.Dat", false), p("DATA/Sub/NewFile.Dat"));
  EXPECT_EQ(files.resolve("D:\\DATA\\.\\Sub\\..\\Sub\\file.txt", true), p("DATA/Sub/FILE.TXT"));
}

TEST_F(HostFilesTest, ResolvePrefersTheExactCase) {
  WriteFile(root_ / "Mixed.dat", "1");
  WriteFile(root_ / "MIXED.DAT", "2");
  HostFiles files({{'D', root_.string()}});
  EXPECT_EQ(files.resolve("D:\\Mixed.dat", true), p("Mixed.dat"));
  EXPECT_EQ(files.resolve("D:\\MIXED.DAT", true), p("MIXED.DAT"));
  // The name fits neither file exactly. At the second letter "I" (49h) sorts before "i" (69h), so
  // MIXED.DAT is chosen, and the choice doesn't depend on the order in which the folder is read.
  EXPECT_EQ(files.resolve("D:\\mixed.dat", true), p("MIXED.DAT"));  // first in byte order
}

TEST_F(HostFilesTest, ResolveFailuresCarryTheirNumbers) {
  HostFiles files({{'D', root_.string()}, {'E', p("absent")}});
  struct Case {
    const char* name;
    bool mustExist;
    int error;
  };
  // 76 means a folder on the way is missing, 53 the file itself, 71 the drive, and 64 a name that
  // can't be valid. mustExist affects only the last component: a missing folder gives 76 either
  // way.
  const Case cases[] = {
      {"D:\\nodir\\x.dat", false, 76}, {"D:\\data\\nodir\\x.dat", true, 76},
      {"D:\\form.dat\\x", false, 76},  // a file is no directory
      {"D:\\..\\x", false, 76},        // above the drive's root
      {"D:\\nofile.dat", true, 53},    {"Q:\\x.dat", false, 71},
      {"E:\\x.dat", false, 71},  // mapped to a directory that is not there
      {"D:\\a*.dat", false, 64},       {"D:\\a?", true, 64},
      {"D:\\a\x01", false, 64},        {"", false, 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { files.resolve(c.name, c.mustExist); }), c.error) << c.name;
  }
}

TEST_F(HostFilesTest, RelativeNamesAndTheCurrentDrive) {
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  // D: lies inside C:, so the current directory set next belongs to both drives, and the longer
  // prefix has to decide.
  HostFiles files({{'C', root_.string()}, {'D', p("DATA")}, {'E', other.string()}});
  fs::current_path(root_ / "DATA" / "Sub");
  EXPECT_EQ(files.currentDrive(), 'D');  // the longest mapped prefix
  EXPECT_EQ(files.resolve("file.txt", true), p("DATA/Sub/FILE.TXT"));
  EXPECT_EQ(files.resolve("d:FILE.TXT", true), p("DATA/Sub/FILE.TXT"));
  // A leading separator without a drive starts at the root of the current drive D:, which is DATA,
  // and not at the host's root.
  EXPECT_EQ(files.resolve("\\sub\\file.txt", true), p("DATA/Sub/FILE.TXT"));
  // The current directory isn't on E:, so the name is taken from the root of E:.
  EXPECT_EQ(files.resolve("E:x.dat", false), (other / "x.dat").string());
  // The current directory lies below the root of C: too, but D: is the current drive, so this
  // starts at the root of C:. Taken from DATA/Sub, form.dat would not be found.
  EXPECT_EQ(files.resolve("C:form.dat", true), p("form.dat"));

  fs::current_path(root_);
  EXPECT_EQ(files.currentDrive(), 'C');
  EXPECT_EQ(files.resolve("form.dat", true), p("form.dat"));
  fs::current_path("/");
  EXPECT_EQ(files.currentDrive(), 'C');  // outside every drive
}

TEST_F(HostFilesTest, DriveCDefaultsToTheHostRoot) {
  HostFiles files({{'D', root_.string()}});
  // The map names no C:, so C: stands for "/" and an absolute host path can follow the colon
  // directly.
  EXPECT_EQ(files.resolve("C:" + p("DATA/SUB/file.txt"), true), p("DATA/Sub/FILE.TXT"));
  fs::current_path("/");
  EXPECT_EQ(files.currentDrive(), 'C');
  fs::current_path(root_ / "DATA");
  EXPECT_EQ(files.currentDrive(), 'D');
}

TEST_F(HostFilesTest, FindListsWhatDosWouldShow) {
  // Some names can't show: a.b.vsl has two dots, longname9 has nine characters and "x y" holds a
  // blank.
  for (const char* name :
       {"a.vsl", "B.VSL", "a.b.vsl", "longname9.vsl", "noext", "c.dat", "x y.vsl", "e.vs"}) {
    WriteFile(root_ / name, "12345");
  }
  fs::create_directories(root_ / "dir.vsl");
  fs::create_directories(root_ / "SUBDIR");
  HostFiles files({{'D', root_.string()}});
  // Keeps the order in which find returns the entries, so the comparisons below check the sorting
  // as well.
  auto names = [&](const char* pattern) {
    std::vector<std::string> out;
    for (const auto& e : files.find(pattern)) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
  // Sorted by the name shown: by host name, "B.VSL" would come before "a.vsl".
  EXPECT_EQ(names("D:\\*.VSL"), (V{"A.VSL", "B.VSL"}));
  EXPECT_EQ(names("D:\\?.vsl"), (V{"A.VSL", "B.VSL"}));
  EXPECT_EQ(names("D:\\*"), (V{"NOEXT"}));
  EXPECT_EQ(names("D:\\*.*"), (V{"A.VSL", "B.VSL", "C.DAT", "E.VS", "FORM.DAT", "NOEXT"}));
  EXPECT_EQ(names("d:/FORM.dat"), (V{"FORM.DAT"}));
  EXPECT_EQ(names("D:\\data\\sub\\*.*"), (V{"FILE.TXT"}));
  // A missing folder is an empty result and no error, unlike the unknown drive at the end, which
  // raises 71.
  EXPECT_TRUE(names("D:\\missing\\*.*").empty());
  EXPECT_TRUE(names("D:\\SUBDIR").empty());  // directories never show
  EXPECT_TRUE(names("D:\\data\\").empty());
  const auto found = files.find("D:\\C.DAT");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 5);
  // The entry's name is upper case, but hostPath keeps the host's spelling, so it can be opened
  // directly.
  EXPECT_EQ(found[0].hostPath, p("c.dat"));
  EXPECT_EQ(ErrorOf([&] { files.find("Q:\\*.*"); }), 71);
}

TEST_F(HostFilesTest, FindShowsNamesDifferingInCaseOnce) {
  WriteFile(root_ / "dup.dat", "1");
  WriteFile(root_ / "DUP.DAT", "22");
  HostFiles files({{'D', root_.string()}});
  for (const char* pattern : {"D:\\DUP.*", "D:\\DUP.DAT", "D:\\dup.dat"}) {
    const auto found = files.find(pattern);
    ASSERT_EQ(found.size(), 1u) << pattern;
    EXPECT_EQ(found[0].name, "DUP.DAT") << pattern;
    EXPECT_EQ(found[0].hostPath, p("DUP.DAT")) << pattern;
    EXPECT_EQ(found[0].size, 2) << pattern;
  }
  // Only the lower-case spelling there: found under the DOS name, opened
  // and never shadowed by a new upper-case file.
  fs::remove(root_ / "DUP.DAT");
  ASSERT_EQ(files.find("D:\\DUP.DAT").size(), 1u);
  EXPECT_EQ(files.find("D:\\DUP.DAT")[0].hostPath, p("dup.dat"));
  for (const OpenHow how : {OpenHow::kRead, OpenHow::kReadWrite, OpenHow::kAppend}) {
    const int h = files.open("D:\\DUP.DAT", how);
    char c = 0;
    EXPECT_EQ(files.readAt(h, 0, &c, 1), 1u);
    EXPECT_EQ(c, '1');
    files.close(h);
    EXPECT_FALSE(fs::exists(root_ / "DUP.DAT"));
  }
}

// A case variant another program makes while this one keeps names (a
// listing of the folder read, the current directory kept) is the file the
// DOS name stands for: every open that may create, emptying or not, writes
// that file and never makes the DOS spelling beside it.
TEST_F(HostFilesTest, AVariantMadeByAnotherProgramMeanwhileIsTheFileOpened) {
  for (const OpenHow how : {OpenHow::kCreate, OpenHow::kReadWrite, OpenHow::kAppend}) {
    SCOPED_TRACE(static_cast<int>(how));
    fs::remove(root_ / "late.dat");
    HostFiles files({{'D', root_.string()}});
    files.keepNamesBetweenWaits();
    ASSERT_TRUE(files.find("D:\\LATE.DAT").empty());  // the folder listed and kept
    WriteFile(root_ / "late.dat", "other");
    const int h = files.open("D:\\LATE.DAT", how);
    files.writeAt(h, 0, "X", 1);
    files.close(h);
    EXPECT_FALSE(fs::exists(root_ / "LATE.DAT"));
    EXPECT_EQ(ReadFile(root_ / "late.dat"), how == OpenHow::kCreate ? "X" : "Xther");
    ASSERT_EQ(files.find("D:\\LATE.DAT").size(), 1u);
    EXPECT_EQ(files.find("D:\\LATE.DAT")[0].hostPath, p("late.dat"));
  }
}

TEST_F(HostFilesTest, HandlesReadWriteAndKeepContentsByMode) {
  HostFiles files({{'D', root_.string()}});
  int h = files.open("D:\\NEW.DAT", OpenHow::kReadWrite);
  // Writing at offset 4 of an empty file leaves a gap that reads as zeros, and the length becomes
  // 4 + 4 = 8.
  files.writeAt(h, 4, "abcd", 4);
  EXPECT_EQ(files.length(h), 8);
  char buf[16] = {};
  // 16 bytes are asked for at offset 2 but only 6 are left. A read across the end returns the
  // shorter count and raises no error.
  EXPECT_EQ(files.readAt(h, 2, buf, sizeof buf), 6u);
  // The length is given explicitly because the expected text begins with zero bytes.
  EXPECT_EQ(std::string(buf, 6), std::string("\0\0abcd", 6));
  files.truncate(h, 5);
  EXPECT_EQ(files.length(h), 5);
  files.flush(h);
  files.close(h);
  EXPECT_EQ(ReadFile(root_ / "NEW.DAT"), std::string("\0\0\0\0a", 5));

  h = files.open("d:\\new.dat", OpenHow::kAppend);  // keeps the contents
  EXPECT_EQ(files.length(h), 5);
  files.close(h);
  h = files.open("D:\\New.Dat", OpenHow::kCreate);  // empties the same file
  EXPECT_EQ(files.length(h), 0);
  files.close(h);
  EXPECT_FALSE(fs::exists(root_ / "New.Dat"));

  EXPECT_EQ(ErrorOf([&] { files.open("D:\\missing.dat", OpenHow::kRead); }), 53);
  // A folder gives 75, not the 53 of a missing file.
  EXPECT_EQ(ErrorOf([&] { files.open("D:\\data", OpenHow::kRead); }), 75);
  // h still holds the number of the handle closed above. A stale handle and one that was never
  // given out both yield 52.
  EXPECT_EQ(ErrorOf([&] { files.close(h); }), 52);  // already closed
  EXPECT_EQ(ErrorOf([&] { files.readAt(12345, 0, buf, 1); }), 52);
  h = files.open("D:\\form.dat", OpenHow::kRead);
  EXPECT_EQ(ErrorOf([&] { files.writeAt(h, 0, "x", 1); }), 70);
  files.close(h);
}

TEST_F(HostFilesTest, FaultPlanFailsTheNthOperationAndWritesNothing) {
  HostFiles files({{'D', root_.string()}});
  const int h = files.open("D:\\F.DAT", OpenHow::kCreate);
  // Counting starts when the fault is planned: the second write from here fails, and the plan is
  // then used up.
  files.faults().failNth(FileOp::kWrite, 2, 61);
  files.writeAt(h, 0, "one", 3);
  EXPECT_EQ(ErrorOf([&] { files.writeAt(h, 3, "two", 3); }), 61);
  EXPECT_EQ(files.length(h), 3);  // the faulted write wrote nothing
  files.writeAt(h, 3, "two", 3);  // the next one goes through
  EXPECT_EQ(files.length(h), 6);

  // A sticky fault goes on failing from its first hit until clear is called.
  files.faults().failNth(FileOp::kRead, 1, 57, /*sticky=*/true);
  char c;
  EXPECT_EQ(ErrorOf([&] { files.readAt(h, 0, &c, 1); }), 57);
  EXPECT_EQ(ErrorOf([&] { files.readAt(h, 0, &c, 1); }), 57);
  files.faults().clear();
  EXPECT_EQ(files.readAt(h, 0, &c, 1), 1u);
  EXPECT_EQ(c, 'o');

  // The open at the top of the test doesn't count, so this hits the very next one.
  files.faults().failNth(FileOp::kOpen, 1, 67);
  EXPECT_EQ(ErrorOf([&] { files.open("D:\\F.DAT", OpenHow::kRead); }), 67);
  files.close(h);
  EXPECT_EQ(ReadFile(root_ / "F.DAT"), "onetwo");
}

TEST_F(HostFilesTest, RenameRemoveAndChangeDirectory) {
  HostFiles files({{'D', root_.string()}});
  files.rename("D:\\FORM.DAT", "D:\\data\\MOVED.DAT");
  EXPECT_EQ(ReadFile(root_ / "DATA" / "MOVED.DAT"), "lower");
  WriteFile(root_ / "other.dat", "x");
  // The target is compared without case, so moved.dat collides with MOVED.DAT. rename refuses to
  // overwrite.
  EXPECT_EQ(ErrorOf([&] { files.rename("D:\\OTHER.DAT", "D:\\DATA\\moved.dat"); }), 75);
  // Here the target's lookup finds the source file itself, which must not count as a name already
  // taken.
  files.rename("D:\\other.dat", "D:\\OTHER.DAT");  // only the case changes
  EXPECT_TRUE(fs::exists(root_ / "OTHER.DAT"));
  EXPECT_EQ(ErrorOf([&] { files.rename("D:\\none.dat", "D:\\x.dat"); }), 53);

  files.remove("D:\\data\\moved.dat");
  EXPECT_FALSE(fs::exists(root_ / "DATA" / "MOVED.DAT"));
  EXPECT_EQ(ErrorOf([&] { files.remove("D:\\data\\moved.dat"); }), 53);
  EXPECT_EQ(ErrorOf([&] { files.remove("D:\\data"); }), 75);

  files.changeDirectory("d:\\data\\SUB");
  EXPECT_EQ(fs::current_path(), root_ / "DATA" / "Sub");
  EXPECT_EQ(files.currentDrive(), 'D');
  // Relative to DATA/Sub, where the call before has moved the process.
  files.changeDirectory("..");
  EXPECT_EQ(fs::current_path(), root_ / "DATA");
  EXPECT_EQ(ErrorOf([&] { files.changeDirectory("D:\\nowhere"); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.changeDirectory("D:\\other.dat"); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.changeDirectory("Q:\\"); }), 71);
  // The failed calls left the current directory where it was.
  EXPECT_EQ(fs::current_path(), root_ / "DATA");
}

// Sets a folder's modification time back, as if a change had come in the
// same clock tick as the folder was last read.
void SetFolderTime(const fs::path& dir, const timespec& when) {
  // utimensat takes the access time first and the modification time second; both are set alike.
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

timespec FolderTime(const fs::path& dir) {
  struct stat st {};
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a function
  // that has a result.
  EXPECT_EQ(::stat(dir.c_str(), &st), 0);
  return st.st_mtim;
}

TEST_F(HostFilesTest, AFolderIsReadOnceWhileNothingInItChanges) {
  HostFiles files({{'D', root_.string()}});
  // The checks below use differences from this count, so readings made earlier don't matter.
  const long before = files.directoryReads();
  EXPECT_EQ(files.existing("D:\\FORM.DAT"), p("form.dat"));
  EXPECT_EQ(files.existing("D:\\NONE.DAT"), std::nullopt);
  EXPECT_EQ(files.resolve("D:\\Form.Dat", true), p("form.dat"));
  EXPECT_EQ(files.find("D:\\*.DAT").size(), 1u);
  // Four lookups, among them one for a missing name and one by pattern, share a single reading of
  // the root folder.
  EXPECT_EQ(files.directoryReads() - before, 1);
  // A change by another program moves the folder's time: read again.
  WriteFile(root_ / "theirs.dat", "t");
  // The time is pushed five seconds ahead, so the change is visible even if the write fell in the
  // same clock tick as the first reading.
  SetFolderTime(root_, {FolderTime(root_).tv_sec + 5, 0});
  EXPECT_EQ(files.existing("D:\\THEIRS.DAT"), p("theirs.dat"));
  EXPECT_EQ(files.directoryReads() - before, 2);
  // After a wait for input everything is read again, even a change made in
  // the same clock tick as the last reading.
  const timespec kept = FolderTime(root_);
  WriteFile(root_ / "tick.dat", "t");
  // With the old time put back the folder looks unchanged, so only forgetListings can make the new
  // file appear.
  SetFolderTime(root_, kept);
  files.forgetListings();
  EXPECT_EQ(files.existing("D:\\TICK.DAT"), p("tick.dat"));
  EXPECT_EQ(files.directoryReads() - before, 3);
}

TEST_F(HostFilesTest, TheProgramsOwnChangesAreSeenAtOnce) {
  struct Case {
    const char* what;
    std::function<void(HostFiles&)> change;
    const char* lookup;
    std::optional<std::string> want;  // relative to the root
  };
  const Case cases[] = {
      {"created", [](HostFiles& f) { f.close(f.open("D:\\Made.dat", OpenHow::kCreateNew)); },
       "D:\\MADE.DAT", "Made.dat"},
      {"created by a read-write open",
       [](HostFiles& f) { f.close(f.open("D:\\Rw.dat", OpenHow::kReadWrite)); }, "D:\\RW.DAT",
       "Rw.dat"},
      {"renamed away", [](HostFiles& f) { f.rename("D:\\FORM.DAT", "D:\\Moved.dat"); },
       "D:\\FORM.DAT", std::nullopt},
      {"renamed to", [](HostFiles& f) { f.rename("D:\\FORM.DAT", "D:\\Moved.dat"); },
       "D:\\MOVED.DAT", "Moved.dat"},
      {"removed", [](HostFiles& f) { f.remove("D:\\FORM.DAT"); }, "D:\\FORM.DAT", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh root holding only form.dat, since the changes would otherwise
    // add up. The HostFiles is new as well, so no listing is carried over.
    fs::remove_all(root_);
    fs::create_directories(root_);
    WriteFile(root_ / "form.dat", "lower");
    HostFiles files({{'D', root_.string()}});
    ASSERT_EQ(files.existing("D:\\FORM.DAT"), p("form.dat")) << c.what;  // read and kept
    EXPECT_EQ(files.find("D:\\*.DAT").size(), 1u) << c.what;
    const long reads = files.directoryReads();
    // The listing is already held at this point. If the change reached only the disk, the lookups
    // below would either answer from old data or need another reading.
    c.change(files);
    const auto want = c.want ? std::optional<std::string>(p(*c.want)) : std::nullopt;
    EXPECT_EQ(files.existing(c.lookup), want) << c.what;
    // A full name works as a pattern too, so find and existing are checked against the same
    // listing.
    EXPECT_EQ(files.find(c.lookup).size(), c.want ? 1u : 0u) << c.what;
    // The kept listing took the change: the folder was not read again.
    EXPECT_EQ(files.directoryReads(), reads) << c.what;
  }
}

TEST_F(HostFilesTest, FreeSpace) {
  HostFiles files({{'D', root_.string()}});
  fs::current_path(root_);
  EXPECT_GT(files.freeSpace('D'), 0);
  // Drive 0, the value for a name without a drive, is accepted too.
  EXPECT_GT(files.freeSpace(0), 0);
  EXPECT_EQ(ErrorOf([&] { files.freeSpace('Q'); }), 71);
}

TEST_F(HostFilesTest, CreateNewRefusesEveryTakenName) {
  WriteFile(root_ / "taken.dat", "x");
  // A link to a file that doesn't exist still takes up its name. An ordinary creating open would
  // follow it and make nowhere.dat outside the name that was asked for.
  fs::create_symlink(root_ / "nowhere.dat", root_ / "DANGLE.DAT");
  fs::create_symlink(root_ / "taken.dat", root_ / "LINK.DAT");
  fs::create_directories(root_ / "DIR.DAT");
  HostFiles files({{'D', root_.string()}});
  const char* taken[] = {"D:\\taken.dat", "D:\\TAKEN.DAT", "D:\\dangle.dat", "D:\\LINK.DAT",
                         "D:\\dir.dat"};
  for (const char* name : taken) {
    EXPECT_EQ(ErrorOf([&] { files.open(name, OpenHow::kCreateNew); }), 58) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "nowhere.dat"));  // nothing written through the link
  EXPECT_EQ(ReadFile(root_ / "taken.dat"), "x");
  const int h = files.open("D:\\FRESH.DAT", OpenHow::kCreateNew);
  files.writeAt(h, 0, "new", 3);
  files.close(h);
  EXPECT_EQ(ReadFile(root_ / "FRESH.DAT"), "new");
}

TEST_F(HostFilesTest, OpenRefusesWhatIsNotARegularFileWithoutWaiting) {
  // Opening a pipe for reading normally blocks until a writer appears, so an open without a check
  // would hang the test.
  ASSERT_EQ(::mkfifo((root_ / "PIPE.DAT").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", root_ / "NULL.DAT");
  // The check has to look at what the link leads to, not at the link.
  fs::create_symlink(root_ / "PIPE.DAT", root_ / "TOPIPE.DAT");
  HostFiles files({{'D', root_.string()}});
  const OpenHow hows[] = {OpenHow::kRead, OpenHow::kReadWrite, OpenHow::kAppend, OpenHow::kCreate};
  for (const char* name : {"D:\\PIPE.DAT", "D:\\NULL.DAT", "D:\\TOPIPE.DAT", "D:\\DATA"}) {
    for (const OpenHow how : hows) {
      try {
        files.open(name, how);
        ADD_FAILURE() << name << " opened";
      } catch (const DosError& e) {
        EXPECT_EQ(e.number(), 75) << name;
        // The detail repeats the name as the caller gave it, not the host path.
        EXPECT_EQ(e.detail(), std::string(name) + ": not a regular file");
      }
    }
  }
  // Sixteen attempts, four names in four modes, and none counted: refused opens don't raise the
  // counter.
  EXPECT_EQ(files.counters().opens, 0);
}

TEST_F(HostFilesTest, ErrorDetailsNameTheFileAndTheHostReason) {
  // A link that points to itself makes the host give up with ELOOP, which becomes 76.
  fs::create_symlink(root_ / "LOOP.DAT", root_ / "LOOP.DAT");
  HostFiles files({{'D', root_.string()}});
  try {
    files.open("D:\\LOOP.DAT", OpenHow::kRead);
    ADD_FAILURE() << "opened a symbolic link loop";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), 76);
    EXPECT_EQ(e.detail(), "D:\\LOOP.DAT: too many levels of symbolic links");
  }
  const int h = files.open("D:\\form.dat", OpenHow::kRead);
  files.faults().failNth(FileOp::kRead, 1, 57);
  try {
    char c;
    files.readAt(h, 0, &c, 1);
    ADD_FAILURE() << "the fault did not fire";
  } catch (const DosError& e) {
    // A planned fault has no host error behind it, so the detail is just the name, without a
    // reason.
    EXPECT_EQ(e.detail(), "D:\\form.dat");
  }
  files.close(h);
}

// A close that fails (as the host's may, after a write it could not make)
// still lets go of the handle and its locks, as the host's close does.
TEST_F(HostFilesTest, AFailedCloseStillLetsGoOfTheHandleAndItsLock) {
  HostFiles one({{'D', root_.string()}});
  HostFiles two({{'D', root_.string()}});
  const int a = one.open("D:\\FORM.DAT", OpenHow::kReadWrite);
  one.lock(a, true);
  one.faults().failNth(FileOp::kClose, 1, err::kDeviceIoError);
  EXPECT_EQ(ErrorOf([&] { one.close(a); }), err::kDeviceIoError);
  const int b = two.open("D:\\FORM.DAT", OpenHow::kReadWrite);
  EXPECT_TRUE(two.tryLock(b, true));
  two.close(b);
  EXPECT_EQ(ErrorOf([&] { one.close(a); }), err::kBadFileNameOrNumber);  // gone already
}

TEST_F(HostFilesTest, LocksBelongToTheOpenFileAndNeverWait) {
  HostFiles one({{'D', root_.string()}});
  HostFiles two({{'D', root_.string()}});
  struct Case {
    bool firstExclusive, secondExclusive, granted;
  };
  const Case cases[] = {
      {true, true, false}, {true, false, false}, {false, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    const int a = one.open("D:\\FORM.DAT", OpenHow::kReadWrite);
    const int b = two.open("D:\\FORM.DAT", OpenHow::kReadWrite);
    EXPECT_TRUE(one.tryLock(a, c.firstExclusive));
    EXPECT_EQ(two.tryLock(b, c.secondExclusive), c.granted)
        << c.firstExclusive << c.secondExclusive;
    if (!c.granted) {
      try {
        two.lock(b, c.secondExclusive);
        ADD_FAILURE() << "lock granted";
      } catch (const DosError& e) {
        EXPECT_EQ(e.number(), 32);
        EXPECT_NE(e.detail().find("D:\\FORM.DAT"), std::string::npos) << e.detail();
      }
    }
    one.close(a);  // closing releases the lock
    EXPECT_TRUE(two.tryLock(b, true));
    two.close(b);
  }
  // Unlock releases it too; a handle opened for reading cannot hold an
  // exclusive lock; the fault plan can refuse a lock.
  const int a = one.open("D:\\FORM.DAT", OpenHow::kReadWrite);
  const int b = two.open("D:\\FORM.DAT", OpenHow::kReadWrite);
  one.lock(a, true);
  EXPECT_FALSE(two.tryLock(b, false));
  one.unlock(a);
  EXPECT_TRUE(two.tryLock(b, false));
  const int r = one.open("D:\\FORM.DAT", OpenHow::kRead);
  EXPECT_EQ(ErrorOf([&] { one.lock(r, true); }), 70);
  one.faults().failNth(FileOp::kLock, 1, 32);
  EXPECT_EQ(ErrorOf([&] { one.lock(r, false); }), 32);
  one.faults().failNth(FileOp::kLock, 1, 57);
  EXPECT_EQ(ErrorOf([&] { one.tryLock(r, false); }), 57);
  // A lock the program holds on one file lets it through to that file only,
  // never to another file another program holds (here FORM.DAT, shared by b).
  const int own = one.open("D:\\OTHER.DAT", OpenHow::kReadWrite);
  one.lock(own, true);
  const int mine = one.open("D:\\FORM.DAT", OpenHow::kReadWrite);
  EXPECT_FALSE(one.tryLock(mine, true));
  const int again = one.open("D:\\OTHER.DAT", OpenHow::kReadWrite);
  EXPECT_TRUE(one.tryLock(again, true));  // its own file: granted
}

TEST_F(HostFilesTest, SyncReachesTheDiskUnlessTurnedOff) {
  HostFiles files({{'D', root_.string()}});
  const int h = files.open("D:\\S.DAT", OpenHow::kCreate);
  files.writeAt(h, 0, "abc", 3);
  files.sync(h);
  files.flush(h);  // nothing written since: no second sync
  EXPECT_EQ(files.counters().syncs, 1);
  // Takes the name of a file and syncs the folder that holds it.
  files.syncDirectory("D:\\S.DAT");
  files.setSyncEnabled(false);
  files.writeAt(h, 0, "abc", 3);
  files.sync(h);
  // Still 1: neither the folder sync nor a sync made while syncing is off counts here.
  EXPECT_EQ(files.counters().syncs, 1);
  files.setSyncEnabled(true);
  files.faults().failNth(FileOp::kSync, 1, 57);
  EXPECT_EQ(ErrorOf([&] { files.sync(h); }), 57);
  files.faults().failNth(FileOp::kSync, 1, 61);
  EXPECT_EQ(ErrorOf([&] { files.syncDirectory("D:\\S.DAT"); }), 61);
  files.close(h);
}

// The power-cut simulator: whatever the fates, every sector of a file is
// either what was synced or what was written after, synced bytes are never
// lost, and once the power is gone nothing more reaches the files.
TEST_F(HostFilesTest, PowerCutKeepsDropsOrTearsOnlyUnsyncedSectors) {
  // Each text has its own alphabet, so a byte in the result shows which write it came from.
  std::string synced(2000, '\0'), later(1500, '\0'), appended(1000, '\0');
  for (std::size_t i = 0; i < synced.size(); ++i) synced[i] = static_cast<char>('a' + i % 26);
  for (std::size_t i = 0; i < later.size(); ++i) later[i] = static_cast<char>('A' + i % 26);
  for (std::size_t i = 0; i < appended.size(); ++i) appended[i] = static_cast<char>('0' + i % 10);
  std::string full = synced;
  // full is the file with nothing lost: 512 bytes of synced, then 1488 of later, whose last 12 are
  // overwritten, then 1000 of appended, 3000 in all.
  full.replace(512, later.size(), later);
  full.resize(2000);  // the appended bytes overwrite the end of `later`
  full += appended;
  int kept = 0, dropped = 0, torn = 0;
  // The seed settles the fate of each sector, so a failing round can be repeated.
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    HostFiles files({{'D', root_.string()}});
    int h = files.open("D:\\P.DAT", OpenHow::kCreate);
    files.writeAt(h, 0, synced.data(), synced.size());
    files.sync(h);
    files.armPowerCut(3, seed);  // write, write, close (not counted), sync: cut
    files.writeAt(h, 512, later.data(), later.size());
    files.writeAt(h, 2000, appended.data(), appended.size());
    files.close(h);
    h = files.open("D:\\P.DAT", OpenHow::kReadWrite);
    EXPECT_THROW(files.sync(h), PowerCut);
    EXPECT_TRUE(files.powerIsCut());
    EXPECT_THROW(files.open("D:\\P.DAT", OpenHow::kRead), PowerCut);
    EXPECT_THROW(files.writeAt(h, 0, "x", 1), PowerCut);
    const std::string after = ReadFile(root_ / "P.DAT");
    ASSERT_GE(after.size(), synced.size()) << seed;  // synced bytes stay
    ASSERT_LE(after.size(), full.size()) << seed;
    // The file may end only at a sector border, at the synced length of 2000 or at the full 3000;
    // 2048, for example, means the growth stopped after sector 3.
    EXPECT_EQ(
        after.size() % 512 == 0 || after.size() == synced.size() || after.size() == full.size(),
        true)
        << after.size();
    bool anyNew = false, anyOld = false;
    for (std::size_t at = 0; at < after.size(); at += 512) {
      const std::size_t n = std::min<std::size_t>(512, after.size() - at);
      const std::string got = after.substr(at, n);
      // What a sector holds if its write was lost: the synced bytes, with zeros where the file had
      // not reached yet. Sector 3 spans 1536 to 2048, so it has 464 synced bytes and 48 zeros.
      std::string old = at < synced.size() ? synced.substr(at, n) : std::string();
      old.resize(n, '\0');
      const bool isNew = got == full.substr(at, n);
      const bool isOld = got == old;
      EXPECT_TRUE(isNew || isOld) << "seed " << seed << " sector " << at / 512;
      // Sector 0 is the same before and after and fits both, so it must count for neither side.
      if (isNew && !isOld) anyNew = true;
      if (isOld && !isNew) anyOld = true;
    }
    if (anyNew && !anyOld && after.size() == full.size()) ++kept;
    if (anyOld && !anyNew && after.size() == synced.size()) ++dropped;
    if (anyNew && anyOld) ++torn;
    // Gives the power back, so the handle can be closed and the next round can recreate the file.
    files.disarmPowerCut();
    files.close(h);
  }
  // Without these, a simulator that always kept everything, or always dropped it, would pass.
  EXPECT_GT(kept, 0);
  EXPECT_GT(dropped, 0);
  EXPECT_GT(torn, 0);
}

TEST_F(HostFilesTest, PowerCutCountsChangesAndSyncedFilesSurvive) {
  HostFiles files({{'D', root_.string()}});
  files.armPowerCut(0, 1);  // count only
  int h = files.open("D:\\C.DAT", OpenHow::kCreate);
  files.writeAt(h, 0, "one", 3);
  files.truncate(h, 2);
  files.sync(h);
  files.close(h);
  files.rename("D:\\C.DAT", "D:\\D.DAT");
  files.syncDirectory("D:\\D.DAT");
  files.remove("D:\\D.DAT");
  // The write, truncate, sync, rename, folder sync and remove. Creating the file and closing it
  // don't count.
  EXPECT_EQ(files.changesCounted(), 6);
  EXPECT_FALSE(files.powerIsCut());
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    files.armPowerCut(4, seed);
    h = files.open("D:\\E.DAT", OpenHow::kCreate);
    files.writeAt(h, 0, "kept", 4);
    files.sync(h);
    // Without this the new name itself could be undone at the cut, and the file would read as
    // empty.
    files.syncDirectory("D:\\E.DAT");  // its name too
    // The power goes with the fourth change, once its bytes are written.
    EXPECT_THROW(files.writeAt(h, 0, "lost", 4), PowerCut);
    EXPECT_THROW(files.writeAt(h, 0, "more", 4), PowerCut);
    EXPECT_TRUE(files.powerIsCut());
    const std::string after = ReadFile(root_ / "E.DAT");
    // Four bytes lie within one sector, which survives or is lost whole, so a mix of both words
    // can't occur.
    EXPECT_TRUE(after == "kept" || after == "lost") << after;
    files.disarmPowerCut();
    files.close(h);
  }
}

// Folder changes reach the disk in order, and only a sync of the folder
// makes them durable: at a cut an in-order prefix of the rest survives.
TEST_F(HostFilesTest, PowerCutUndoesFolderChangesNotYetSynced) {
  const fs::path dir = root_ / "CUT";
  using Listing = std::map<std::string, std::string>;
  auto reset = [&](const Listing& start) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : start) WriteFile(dir / name, bytes);
    // Z.DAT only serves to trigger the cut: a write to it is the counted change that loses the
    // power. It is left out of the listings, as its own contents don't matter.
    WriteFile(dir / "Z.DAT", "z");
  };
  auto listing = [&] {
    Listing out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name != "Z.DAT") out[name] = ReadFile(e.path());
    }
    return out;
  };
  // The bytes are synced before the close, so only the folder entry is at risk: the file is either
  // complete or absent.
  auto make = [](HostFiles& f, const char* name, const char* bytes) {
    const int h = f.open(std::string("D:\\CUT\\") + name, OpenHow::kCreateNew);
    f.writeAt(h, 0, bytes, std::strlen(bytes));
    f.sync(h);
    f.close(h);
  };
  struct Case {
    const char* what;
    Listing start;
    std::function<void(HostFiles&)> change;
    std::vector<Listing> outcomes;  // each must be seen, nothing else may
  };
  // The outcomes are the in-order prefixes of the folder changes. Replacing X.DAT without a folder
  // sync makes two, creating T.TMP and renaming it: none kept leaves the old X.DAT, one kept
  // leaves it beside T.TMP, both kept leave the new X.DAT. A folder sync at the end leaves only
  // the last of these.
  const Case cases[] = {
      {"new file, folder not synced",
       {},
       [&](HostFiles& f) { make(f, "N.DAT", "new"); },
       {{}, {{"N.DAT", "new"}}}},
      {"new file, folder synced",
       {},
       [&](HostFiles& f) {
         make(f, "N.DAT", "new");
         f.syncDirectory("D:\\CUT\\N.DAT");
       },
       {{{"N.DAT", "new"}}}},
      {"replaced by a rename, folder not synced",
       {{"X.DAT", "old"}},
       [&](HostFiles& f) {
         make(f, "T.TMP", "new");
         f.replace("D:\\CUT\\T.TMP", "D:\\CUT\\X.DAT");
       },
       {{{"X.DAT", "old"}}, {{"X.DAT", "old"}, {"T.TMP", "new"}}, {{"X.DAT", "new"}}}},
      {"replaced by a rename, folder synced",
       {{"X.DAT", "old"}},
       [&](HostFiles& f) {
         make(f, "T.TMP", "new");
         f.replace("D:\\CUT\\T.TMP", "D:\\CUT\\X.DAT");
         f.syncDirectory("D:\\CUT\\X.DAT");
       },
       {{{"X.DAT", "new"}}}},
      {"removed, folder not synced",
       {{"R.DAT", "was"}},
       [&](HostFiles& f) { f.remove("D:\\CUT\\R.DAT"); },
       {{{"R.DAT", "was"}}, {}}},
      {"removed, folder synced",
       {{"R.DAT", "was"}},
       [&](HostFiles& f) {
         f.remove("D:\\CUT\\R.DAT");
         f.syncDirectory("D:\\CUT\\R.DAT");
       },
       {{}}},
      {"two new files in order",
       {},
       [&](HostFiles& f) {
         make(f, "A.DAT", "a");
         make(f, "B.DAT", "b");
       },
       {{}, {{"A.DAT", "a"}}, {{"A.DAT", "a"}, {"B.DAT", "b"}}}},
  };
  for (const Case& c : cases) {
    long changes = 0;
    {
      reset(c.start);
      HostFiles files({{'D', root_.string()}});
      // A first run that only counts, because the number of changes differs by case. One new file,
      // for instance, makes two, its write and its sync, so the cut is then placed on the third.
      files.armPowerCut(0, 0);
      c.change(files);
      changes = files.changesCounted();
    }
    std::set<Listing> seen;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      reset(c.start);
      HostFiles files({{'D', root_.string()}});
      // Opened before the cut is armed, so the handle is ready when the case's own changes are
      // done.
      const int z = files.open("D:\\CUT\\Z.DAT", OpenHow::kReadWrite);
      files.armPowerCut(changes + 1, seed);
      c.change(files);
      EXPECT_THROW(files.writeAt(z, 0, "y", 1), PowerCut) << c.what;
      const Listing after = listing();
      // The files are read straight from the disk, not through HostFiles, which refuses to work
      // once the power is gone.
      EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), after), c.outcomes.end())
          << c.what << ", seed " << seed << ": " << after.size() << " files";
      seen.insert(after);
    }
    // Each listing seen was checked against the outcomes, so equal counts mean that every outcome
    // occurred under some seed.
    EXPECT_EQ(seen.size(), c.outcomes.size()) << c.what;
  }
}

TEST(ErrorFromErrno, MapsHostErrors) {
  // Several host errors share a number: a full disk and a used-up quota are both 61, a denied
  // access and a read-only file system both 70, and too many open files in the process or the
  // system both 67.
  const std::pair<int, int> cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ENOSPC, 61}, {EDQUOT, 61}, {EACCES, 70},
      {EROFS, 70},  {EMFILE, 67},  {ENFILE, 67}, {EIO, 57},    {ENAMETOOLONG, 64},
      {ENXIO, 71},  {EISDIR, 75},  {EBADF, 52},  {ELOOP, 76},
  };
  for (const auto& [e, number] : cases) EXPECT_EQ(ErrorFromErrno(e), number) << e;
}

// Temporaries: new names each time, made with O_EXCL beside the file they
// stand for, never an existing file or link; a missing folder is an error.
TEST_F(HostFilesTest, CreateTemporaryMakesANewFileUnderAUniqueName) {
  HostFiles files({{'D', root_.string()}});
  std::string first, second;
  const int a = files.createTemporary("D:\\FORM.DAT", first);
  const int b = files.createTemporary("D:\\FORM.DAT", second);
  files.close(a);
  files.close(b);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    const fs::path path = files.resolve(name, true);
    EXPECT_EQ(path.parent_path(), root_) << name;
    EXPECT_EQ(path.filename().string().rfind("FORM.DAT.$", 0), 0u) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    EXPECT_EQ(fs::file_size(path), 0u) << name;
  }
  std::string missing;
  EXPECT_EQ(ErrorOf([&] { files.createTemporary("D:\\NONE\\X", missing); }), err::kPathNotFound);
}

}  // namespace
}  // namespace vwk
