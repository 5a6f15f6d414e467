// The replacing write every output goes through: the target gets the new
// bytes whole or keeps the old ones, a link in its place is replaced and
// never written through, nothing is left beside it, and the temporaries of
// programs that were killed mid-write go at the next write of the same file
// while those of running programs stay.
#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/temporary_names.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A process number that no process has now: a child that has ended and been
// reaped.
long DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

class ReplacingFileTest : public ::testing::Test {
 protected:
  test::ScratchDir scratch_{"vwk-replacing-"};
  fs::path dir_ = fs::canonical(scratch_.dir);
  fs::path out_ = dir_ / "OUT.TXT";
  fs::path victim_ = dir_ / "victim.txt";
  HostFiles files_{{{'C', "/"}}};
};

// Whatever stands at the target, the target ends as a regular file holding
// the new bytes and the file a link pointed at is untouched.
TEST_F(ReplacingFileTest, TheTargetBecomesTheNewFileWhateverStoodThere) {
  const struct {
    const char* what;
    std::function<void(const fs::path&, const fs::path&)> plant;
  } cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"an old file", [](const fs::path& out, const fs::path&) { Put(out, "old bytes"); }},
      {"a link to another file",
       [](const fs::path& out, const fs::path& victim) { fs::create_symlink(victim, out); }},
      {"a dangling link",
       [](const fs::path& out, const fs::path& victim) {
         fs::create_symlink(victim.string() + ".none", out);
       }},
  };
  const std::string big(200000, 'x');  // more than one buffer's worth
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(out_);
    Put(victim_, "keep me");
    c.plant(out_, victim_);
    ReplacingFile f(files_, out_.string(), true);
    f.write("new ");
    f.write(big);
    f.commit();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_)));
    EXPECT_EQ(Get(out_), "new " + big);
    EXPECT_EQ(Get(victim_), "keep me");
    EXPECT_FALSE(fs::exists(victim_.string() + ".none"));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"OUT.TXT", "victim.txt"}));
  }
}

// A cache's new version is put in place the same way (never through a
// link, nothing left beside it) but costs no sync of the file or its folder;
// the fault plan sees every sync either way, so a sync asked for would fail.
TEST_F(ReplacingFileTest, ACacheFileIsReplacedTheSameWayWithoutASync) {
  for (const Durability d : {Durability::kSynced, Durability::kCacheOnly}) {
    SCOPED_TRACE(d == Durability::kSynced ? "synced" : "cache only");
    fs::remove(out_);
    Put(victim_, "keep me");
    fs::create_symlink(victim_, out_);
    files_.faults().clear();
    files_.faults().failNth(FileOp::kSync, 1, err::kDeviceIoError, true);
    const int error = ErrorOf([&] { WriteFileReplacing(files_, out_.string(), "new", true, d); });
    files_.faults().clear();
    if (d == Durability::kSynced) {
      EXPECT_EQ(error, err::kDeviceIoError);
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out_)));
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_)));
      EXPECT_EQ(Get(out_), "new");
    }
    EXPECT_EQ(Get(victim_), "keep me");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"OUT.TXT", "victim.txt"}));
  }
}

// A failure at any step (a full disk, a sync, the rename) or a run given up
// leaves the old file as it was and no temporary.
TEST_F(ReplacingFileTest, AFailureAtAnyStepKeepsTheOldFileAndLeavesNothing) {
  const struct {
    const char* what;
    FileOp op;
    int error;
  } cases[] = {
      {"the disk is full", FileOp::kWrite, err::kDiskFull},
      {"the sync fails", FileOp::kSync, err::kDeviceIoError},
      {"the rename fails", FileOp::kRename, err::kPermissionDenied},
      {"the temporary cannot be made", FileOp::kOpen, err::kPermissionDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(out_, "old bytes");
    files_.faults().clear();
    files_.faults().failNth(c.op, 1, c.error);
    const int number = ErrorOf([&] {
      ReplacingFile f(files_, out_.string(), true);
      f.write("new bytes");
      f.commit();
    });
    EXPECT_EQ(number, c.error);
    EXPECT_EQ(Get(out_), "old bytes");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"OUT.TXT"});
  }
  files_.faults().clear();
  {
    ReplacingFile f(files_, out_.string(), true);
    f.write("given up");
  }
  EXPECT_EQ(Get(out_), "old bytes");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"OUT.TXT"});
}

// Pieces of every size, small ones gathered and large ones (a whole data
// file) written straight to the temporary, land in the order given; a
// write that fails at any of the temporary's writes leaves the old file and
// no temporary.
TEST_F(ReplacingFileTest, PiecesLargeAndSmallLandInOrderAndAFailedWriteLeavesNothing) {
  const std::size_t sizes[] = {10, 70000, 5, 65535, 1, 200000, 3, 65536, 7};
  std::vector<std::string> pieces;
  std::string whole;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string piece(sizes[i], '\0');
    for (std::size_t j = 0; j < piece.size(); ++j) piece[j] = static_cast<char>('a' + (i + j) % 26);
    whole += piece;
    pieces.push_back(std::move(piece));
  }
  const auto writeAll = [&] {
    ReplacingFile f(files_, out_.string(), true);
    for (const std::string& piece : pieces) f.write(piece);
    f.commit();
  };
  long writes = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth) + " fails");
    Put(out_, "old bytes");
    files_.faults().clear();
    files_.faults().failNth(FileOp::kWrite, nth, err::kDiskFull);
    const long before = files_.counters().writes;
    const int number = ErrorOf(writeAll);
    writes = files_.counters().writes - before;
    if (number == 0) break;
    EXPECT_EQ(number, err::kDiskFull);
    EXPECT_EQ(Get(out_), "old bytes");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"OUT.TXT"});
    ASSERT_LT(nth, 100);
  }
  files_.faults().clear();
  EXPECT_GT(writes, 3);  // the large pieces went out on their own
  EXPECT_TRUE(Get(out_) == whole) << "the pieces out of order or lost";
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"OUT.TXT"});
}

// A power cut at any change of a replacing write reaches the caller as the
// cut (the temporary's handle is let go on the way out without a second
// throw), and what is on the disk afterwards is the old file or the new one.
TEST_F(ReplacingFileTest, APowerCutAtAnyChangeIsThrownAndLeavesTheOldOrTheNewFile) {
  const std::string big(200000, 'n');  // more than one buffer's worth
  long changes = 0;
  {
    Put(out_, "old bytes");
    HostFiles counting{{{'C', "/"}}};
    counting.armPowerCut(0, 0);
    WriteFileReplacing(counting, out_.string(), big);
    changes = counting.changesCounted();
  }
  ASSERT_GT(changes, 2);
  for (long cut = 1; cut <= changes; ++cut) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " seed " << seed);
      for (const auto& n : Names(dir_)) fs::remove(dir_ / n);
      Put(out_, "old bytes");
      {
        HostFiles files{{{'C', "/"}}};
        files.armPowerCut(cut, seed);
        EXPECT_THROW(WriteFileReplacing(files, out_.string(), big), PowerCut);
      }
      const std::string now = Get(out_);
      EXPECT_TRUE(now == "old bytes" || now == big) << now.size() << " bytes";
    }
  }
}

// Errors name the file the user gave, not the temporary.
TEST_F(ReplacingFileTest, ErrorsNameTheTargetAndAnExistingOneIsKeptWhenAsked) {
  files_.faults().failNth(FileOp::kWrite, 1, err::kDiskFull);
  try {
    WriteFileReplacing(files_, out_.string(), "x");
    ADD_FAILURE() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.detail(), out_.string());
  }
  Put(out_, "old bytes");
  EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(files_, out_.string(), "new", false); }),
            err::kFileAlreadyExists);
  EXPECT_EQ(Get(out_), "old bytes");
  fs::remove(out_);
  WriteFileReplacing(files_, out_.string(), "new", false);
  EXPECT_EQ(Get(out_), "new");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"OUT.TXT"});
}

// Temporaries left by killed programs beside the same target go when it is
// written next; a running program's, another target's and a look-alike stay.
TEST_F(ReplacingFileTest, TheNextWriteRemovesTemporariesOfEndedProgramsOnly) {
  const long dead = DeadPid();
  const std::string live = std::to_string(::getppid());
  const std::vector<std::string> stale = {
      "OUT.TXT.$" + std::to_string(dead) + "-1", "OUT.TXT.$" + std::to_string(dead) + "-17",
      ".OUT.TXT.tmp" + std::to_string(dead),  // an earlier version's name
  };
  const std::vector<std::string> kept = {
      "OUT.TXT.$" + live + "-1",                    // its program runs
      "OTHER.TXT.$" + std::to_string(dead) + "-1",  // another target
      "OUT.TXT.$12x-1",                             // not a temporary's name
      // A number too large for a process id names no process of ours, even
      // when its low bits are those of one that ended.
      "OUT.TXT.$" + std::to_string(dead + 4294967296L) + "-1",
  };
  for (const auto& n : stale) Put(dir_ / n, "partial");
  for (const auto& n : kept) Put(dir_ / n, "partial");
  WriteFileReplacing(files_, out_.string(), "new");
  std::vector<std::string> expected = kept;
  expected.push_back("OUT.TXT");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir_), expected);
}

TEST(TemporaryNames, OwnerReadsBackWhatNameMakes) {
  const auto owner = temporary::Owner(temporary::Name("FORM.DAT", 4242, 3));
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->base, "FORM.DAT");
  EXPECT_EQ(owner->pid, 4242);
  for (const char* name : {"FORM.DAT", "FORM.DAT.$-1", "FORM.DAT.$12", "FORM.DAT.$0-1",
                           "FORM.DAT.$1-", ".$1-1", ".X.tmp", "X.tmp12", ".X.tmp1-x"}) {
    EXPECT_FALSE(temporary::Owner(name)) << name;
  }
  EXPECT_TRUE(temporary::ProcessGone(DeadPid()));
  EXPECT_FALSE(temporary::ProcessGone(::getpid()));
}

// Process numbers that do not fit a process id make no temporary's name:
// cut down, they would stand for some other process (or a process group).
TEST(TemporaryNames, APidTooLargeForTheSystemIsNoOwner) {
  struct Case {
    const char* name;
    long pid;  // 0: not a temporary
  };
  const Case cases[] = {
      {"F.DAT.$2147483647-1", 2147483647L}, {"F.DAT.$2147483648-1", 0},
      {"F.DAT.$4294967297-1", 0},  // 1 when cut to 32 bits
      {"F.DAT.$6442450943-1", 0},  // -1 when cut
      {"F.DAT.$9999999999-1", 0},           {".F.DAT.tmp2147483647", 2147483647L},
      {".F.DAT.tmp4294967297", 0},          {".F.DAT.tmp4294967297-2", 0},
  };
  for (const Case& c : cases) {
    const auto owner = temporary::Owner(c.name);
    if (c.pid == 0) {
      EXPECT_FALSE(owner) << c.name;
    } else {
      ASSERT_TRUE(owner) << c.name;
      EXPECT_EQ(owner->pid, c.pid) << c.name;
    }
  }
  for (const long pid : {4294967297L, 6442450943L, DeadPid() + 4294967296L}) {
    EXPECT_FALSE(temporary::ProcessGone(pid)) << pid;
  }
  EXPECT_FALSE(temporary::ProcessGone(::getpid()));
}

}  // namespace
}  // namespace vwk
