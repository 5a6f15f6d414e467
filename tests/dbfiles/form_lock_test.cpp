// The lock levels of a form's data file between separate opens of the file
// (each open stands for a program: its locks are its own).
#include "VWK-DB/files/form_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/error.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

using namespace std::chrono_literals;

// Both HostFiles map D: to the same directory, so they open the same file while each keeps its own
// locks.
class FormLockTest : public ::testing::Test {
 protected:
  test::ScratchDir dir_{"vwk-formlock-"};
  HostFiles files_{{{'D', dir_.dir.string()}}};
  HostFiles other_{{{'D', dir_.dir.string()}}};  // another program's
  int Open(OpenHow how = OpenHow::kReadWrite) { return files_.open("D:\\FORM.DAT", how); }
};

// What one program holds while another asks for something.
enum class Holds { kNothing, kWriter, kRead, kSave, kClosed };

// Read and save levels are built in the caller's optionals, so they stay held after the return.
// With a 0ms limit they refuse at once by throwing, whereas the writer and whole-file locks refuse
// by returning false.
bool Hold(HostFiles& files, int h, Holds what, std::optional<ReadLevel>& read,
          std::optional<SaveLevel>& save) {
  switch (what) {
    case Holds::kNothing:
      return true;
    case Holds::kWriter:
      return TryWriterLock(files, h);
    case Holds::kRead:
      read.emplace(files, h, 0ms);
      return true;
    case Holds::kSave:
      save.emplace(files, h, 0ms);
      return true;
    case Holds::kClosed:  // check, repair, pack: the whole file
      return files.tryLock(h, true);
  }
  return false;
}

TEST_F(FormLockTest, LevelsGrantAndRefuseAsDocumented) {
  struct Case {
    const char* name;
    Holds first, second;
    bool granted;
  };
  // Each row gives what the first program holds, what the second then asks for, and whether it is
  // granted. Order counts in the names only: read against save is refused both ways, and so is
  // writer against the closed form.
  const Case cases[] = {
      {"second writer refused", Holds::kWriter, Holds::kWriter, false},
      {"reader beside the writer", Holds::kWriter, Holds::kRead, true},
      {"save beside the writer's own lock elsewhere", Holds::kWriter, Holds::kSave, true},
      {"readers beside each other", Holds::kRead, Holds::kRead, true},
      {"save waits for a read pass", Holds::kRead, Holds::kSave, false},
      {"read pass waits for a save", Holds::kSave, Holds::kRead, false},
      {"writer beside a read pass", Holds::kRead, Holds::kWriter, true},
      {"closed form refuses a writer", Holds::kClosed, Holds::kWriter, false},
      {"closed form refuses a reader", Holds::kClosed, Holds::kRead, false},
      {"writer refuses the closed form", Holds::kWriter, Holds::kClosed, false},
      {"read pass refuses the closed form", Holds::kRead, Holds::kClosed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int a = Open(), b = other_.open("D:\\FORM.DAT", OpenHow::kReadWrite);
    // Declared outside the try block so that a granted level is still held when the result is
    // checked.
    std::optional<ReadLevel> readA, readB;
    std::optional<SaveLevel> saveA, saveB;
    ASSERT_TRUE(Hold(files_, a, c.first, readA, saveA));
    // Stays false when Hold throws, so both kinds of refusal end in the same comparison below.
    bool granted = false;
    try {
      granted = Hold(other_, b, c.second, readB, saveB);
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), 32);
      EXPECT_NE(e.detail().find("D:\\FORM.DAT: "), std::string::npos) << e.detail();
    }
    EXPECT_EQ(granted, c.granted);
    // Levels end before their handles are closed, so none outlives the handle it was taken on.
    readB.reset();
    saveB.reset();
    readA.reset();
    saveA.reset();
    files_.close(a);
    other_.close(b);
  }
  // Within one program a whole-file lock covers its own levels (the data
  // tools hold every form and open them through the program's own code).
  const int whole = Open(), own = Open();
  ASSERT_TRUE(files_.tryLock(whole, true));
  EXPECT_TRUE(TryWriterLock(files_, own));
  EXPECT_NO_THROW(SaveLevel(files_, own, 0ms));
}

TEST_F(FormLockTest, RefusalsNameTheHolderAndWriterLockThrows) {
  const int writer = Open(), reader = Open(OpenHow::kRead), other = Open();
  TakeWriterLock(files_, writer);
  const std::string me = "(process " + std::to_string(::getpid()) + ")";
  try {
    TakeWriterLock(files_, other);
    ADD_FAILURE() << "a second writer";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), 32);
    EXPECT_TRUE(e.detail().starts_with("D:\\FORM.DAT: in use by ")) << e.detail();
    EXPECT_TRUE(e.detail().ends_with(me)) << e.detail();
  }
  {
    const SaveLevel save(files_, writer);
    try {
      const ReadLevel read(files_, reader, 20ms);
      ADD_FAILURE() << "read during a save";
    } catch (const DosError& e) {
      EXPECT_NE(e.detail().find("being changed by "), std::string::npos) << e.detail();
      EXPECT_NE(e.detail().find(me), std::string::npos) << e.detail();
    }
  }
  const ReadLevel read(files_, reader, 0ms);
  try {
    const SaveLevel save(files_, writer, 20ms);
    ADD_FAILURE() << "save during a read pass";
  } catch (const DosError& e) {
    EXPECT_NE(e.detail().find("being read by "), std::string::npos) << e.detail();
    EXPECT_NE(e.detail().find(me), std::string::npos) << e.detail();
  }
}

// Whether another open of the file holds the byte exclusively (a shared
// lock on it is refused). Asked of a probe open of its own.
bool HeldExclusively(HostFiles& files, int probe, std::int64_t byte) {
  if (!files.tryLockRange(probe, byte, 1, false)) return true;
  files.unlockRange(probe, byte, 1);
  return false;
}

TEST_F(FormLockTest, SaveWaitsForAPassAndNoNewPassStartsMeanwhile) {
  const int writer = Open(), reader = Open(OpenHow::kRead), late = Open(OpenHow::kRead);
  const int probe = Open(OpenHow::kRead);
  TakeWriterLock(files_, writer);
  auto pass = std::make_unique<ReadLevel>(files_, reader, 0ms);
  auto saving = std::async(std::launch::async, [&] {
    const SaveLevel save(files_, writer, 5000ms);
    return save.waited();
  });
  // Until the save holds the pending byte (it cannot have the shared byte
  // while the pass reads): the lock's state is the signal, there is no other.
  // The save waits up to 5 s, so the state must come well within that.
  const auto giveUp = std::chrono::steady_clock::now() + 4s;
  while (!HeldExclusively(files_, probe, kPendingByte)) {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the save never took the pending byte";
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(files_.tryLockRange(probe, kSharedByte, 1, false)) << "the save has the shared byte";
  files_.unlockRange(probe, kSharedByte, 1);
  // The save now holds the pending byte: a new pass cannot start, although
  // the shared byte is only read-locked.
  try {
    const ReadLevel again(files_, late, 10ms);
    ADD_FAILURE() << "a pass started while a save waited";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), 32);
  }
  pass.reset();
  const auto waited = saving.get();
  EXPECT_GE(waited, 10ms);  // at least the refused pass's wait
  EXPECT_LT(waited, 2000ms);
  EXPECT_NO_THROW(ReadLevel after(files_, late, 0ms));
}

}  // namespace
}  // namespace vwk
