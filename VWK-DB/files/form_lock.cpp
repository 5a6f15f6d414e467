#include "VWK-DB/files/form_lock.h"

#include <algorithm>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/settings.h"

namespace vwk {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock on one byte, trying again after short sleeps (0.2 ms,
// doubling up to 8 ms) until the deadline: a bounded series of waits that
// each block, never a busy loop.
bool TakeByte(HostFiles& files, int handle, std::int64_t byte, bool exclusive,
              Clock::time_point deadline) {
  std::chrono::microseconds pause{200};
  for (;;) {
    if (files.tryLockRange(handle, byte, 1, exclusive)) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds{8000});
  }
}

[[noreturn]] void Busy(HostFiles& files, int handle, std::int64_t byte, const char* doing) {
  std::string holder = files.lockHolder(handle, byte, 1);
  if (holder.empty()) holder = "another program";
  throw DosError(err::kSharingViolation, files.nameOf(handle) + ": " + doing + " " + holder);
}

}  // namespace

std::chrono::milliseconds LevelWait() {
  return MillisecondsSetting("VWK_LEVEL_WAIT_MS", kDefaultLevelWait);
}

bool TryWriterLock(HostFiles& files, int handle) {
  return files.tryLockRange(handle, kWriterByte, 1, true);
}

void TakeWriterLock(HostFiles& files, int handle) {
  // Any program that can read the file can hold the byte (advisory locks
  // ask no right to write): the refusal names it, so that the user can
  // tell a second copy of the program from a stray reader.
  if (!TryWriterLock(files, handle)) Busy(files, handle, kWriterByte, "in use by");
}

SaveLevel::SaveLevel(HostFiles& files, int handle, std::chrono::milliseconds wait)
    : files_(files), handle_(handle) {
  const auto start = Clock::now();
  const auto deadline = start + wait;
  if (!TakeByte(files, handle, kPendingByte, true, deadline)) {
    Busy(files, handle, kPendingByte, "being read by");
  }
  if (!TakeByte(files, handle, kSharedByte, true, deadline)) {
    files.unlockRange(handle, kPendingByte, 1);
    Busy(files, handle, kSharedByte, "being read by");
  }
  waited_ = Clock::now() - start;
}

SaveLevel::~SaveLevel() {
  try {
    files_.unlockRange(handle_, kSharedByte, 1);
    files_.unlockRange(handle_, kPendingByte, 1);
  } catch (const std::exception&) {
    // The power-cut simulator: the locks go with the file.
  }
}

ReadLevel::ReadLevel(HostFiles& files, int handle, std::chrono::milliseconds wait)
    : files_(files), handle_(handle) {
  // The pending and the shared byte lie side by side: when no save holds
  // either, one request takes both at once, as the two below would one
  // after the other, and the pending byte goes again at once.
  static_assert(kSharedByte == kPendingByte + 1);
  if (files.tryLockRange(handle, kPendingByte, 2, false)) {
    files.unlockRange(handle, kPendingByte, 1);
    return;
  }
  const auto deadline = Clock::now() + wait;
  // The pending byte first: a save that waits for read passes to end holds
  // it, and no new pass may start then.
  if (!TakeByte(files, handle, kPendingByte, false, deadline)) {
    Busy(files, handle, kPendingByte, "being changed by");
  }
  const bool granted = TakeByte(files, handle, kSharedByte, false, deadline);
  files.unlockRange(handle, kPendingByte, 1);
  if (!granted) Busy(files, handle, kSharedByte, "being changed by");
}

ReadLevel::~ReadLevel() {
  try {
    files_.unlockRange(handle_, kSharedByte, 1);
  } catch (const std::exception&) {
  }
}

}  // namespace vwk
