// Lock levels of a form's data file: one program that changes the form and
// any number of programs that read it at the same time.
//
// Each level is an advisory lock on one byte far past the end of the data
// file (open file description locks, so each open of the file has its own
// locks, and they go with the file when it is closed or its program dies):
//
//   writer's byte   kWriterByte   exclusive, held by the one program that
//                                 may change the form (VWK-DB while the form
//                                 is open, a tool that writes it) for as
//                                 long as it has the form. A second writer
//                                 is refused: "FORM.DAT: in use by another
//                                 program" (error 32).
//   pending byte    kPendingByte  exclusive for a save while it waits for
//                                 the read passes to end, so that no new
//                                 read pass starts meanwhile (a steady
//                                 stream of readers cannot starve a save);
//                                 shared by a reader only while it takes
//                                 the shared byte.
//   shared byte     kSharedByte   shared by each read pass while it reads;
//                                 exclusive (with the pending byte) for the
//                                 milliseconds of one save: the journal,
//                                 the record write and the commit.
//
// So a read pass sees the records as they were between two saves: never a
// record half written, never one record twice. A pass takes its level, reads
// what it needs in one go (the data file, or the records it wants, and the
// index file it uses) and lets go: saves wait only for such reads, never for
// what the reader then does with the records. The one exception is the
// export's pass (VWK-DB/view/block_pass.h), which holds the level while it
// makes its text a block at a time: a save then waits for the export's own
// work, never for whoever reads its output (VWK-DB/view/pass_output.h).
//
// Neither side waits for long: a reader that meets a save, or a save that
// meets a read pass, tries again after short sleeps (0.2 ms, doubling up to
// 8 ms) until its deadline (LevelWait()), then gives up with error 32 naming
// the program that holds the level. Programs that need the form closed
// (check, repair, pack) take a lock over the whole file, which every level
// conflicts with.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/host_files.h"

namespace vwk {

inline constexpr std::int64_t kWriterByte = std::int64_t{1} << 62;
inline constexpr std::int64_t kPendingByte = kWriterByte + 1;
inline constexpr std::int64_t kSharedByte = kWriterByte + 2;

// How long a reader waits for a save, and a save for the read passes: two
// seconds, or the setting VWK_LEVEL_WAIT_MS (tests that wait for a refusal
// shorten it).
inline constexpr std::chrono::milliseconds kDefaultLevelWait{2000};
std::chrono::milliseconds LevelWait();

// Takes the writer's lock of the form whose data file is open (for writing)
// on `handle`; it is held until the file is closed. Throws DosError 32
// "<name>: in use by another program" when another program has the form
// open for changing it or closed (check, repair, pack).
void TakeWriterLock(HostFiles& files, int handle);
// The same without throwing: whether the lock was granted.
bool TryWriterLock(HostFiles& files, int handle);

// The exclusive level for one save, from construction to destruction. The
// handle must be writable. Waits up to `wait` for read passes to end, then
// throws DosError 32 "<name>: being read by PROGRAM (process N)".
class SaveLevel {
 public:
  SaveLevel(HostFiles& files, int handle, std::chrono::milliseconds wait = LevelWait());
  ~SaveLevel();
  SaveLevel(const SaveLevel&) = delete;
  SaveLevel& operator=(const SaveLevel&) = delete;
  // How long taking the level waited, for the reliability tests.
  std::chrono::nanoseconds waited() const { return waited_; }

 private:
  HostFiles& files_;
  int handle_;
  std::chrono::nanoseconds waited_{0};
};

// The shared level of one read pass, from construction to destruction. Waits
// up to `wait` for a save (or a program that needs the form closed) to end,
// then throws DosError 32 "<name>: being changed by PROGRAM (process N)".
class ReadLevel {
 public:
  ReadLevel(HostFiles& files, int handle, std::chrono::milliseconds wait = LevelWait());
  ~ReadLevel();
  ReadLevel(const ReadLevel&) = delete;
  ReadLevel& operator=(const ReadLevel&) = delete;

 private:
  HostFiles& files_;
  int handle_;
};

}  // namespace vwk
