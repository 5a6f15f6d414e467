// Files on the host under DOS names. "\" and "/" both separate directories;
// "X:" maps to a host directory through VWK_DRIVE_X; every component is
// matched without regard to case; new files are created with the name as
// given. Every failure is a DosError whose detail names the file ("<DOS
// name>: <host reason>"). Every open refuses, without blocking, anything that
// is not a regular file. Locks are advisory, per open file (they vanish when
// the file is closed or the program dies) and never wait. Two test-only
// plans live here: the fault plan makes the n-th operation of a kind fail
// with a chosen error number, and the power-cut plan stops the machine at
// the n-th change and keeps, drops or tears at 512-byte sectors whatever was
// written since each file's last sync, and undoes folder changes not yet
// synced (see armPowerCut).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

enum class FileOp {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kClose,
  kRename,
  kRemove,
  kSync,
  kLock,
  kMakeFolder,    // each folder made
  kRemoveFolder,  // each folder tree removed
};

// Test-only switch: fail the n-th operation of a kind (1 = the next one).
// Error 70 on a kReadWrite open stands for a file the user may not write:
// the open falls back to reading as it would on the host.
struct FaultPlan {
  struct Fault {
    FileOp op;
    long countdown;  // fails when it reaches 0 after decrementing
    int error;       // error number thrown
    bool sticky;     // keep failing after the first time
  };
  std::vector<Fault> faults;
  // A slow disk: each write of two bytes or more is made in two halves with
  // this pause between them, so that a program reading the file then sees it
  // half written unless a lock keeps it out. Zero: writes in one go.
  std::chrono::microseconds splitWritePause{0};
  void failNth(FileOp op, long n, int error, bool sticky = false) {
    faults.push_back({op, n, error, sticky});
  }
  // What another program does to the files at a chosen moment: `action`
  // runs just before the n-th operation of a kind (which then goes on as
  // usual), so a test can replace or cut a file while a program waits for
  // a lock, with no clock involved.
  struct Action {
    FileOp op;
    long countdown;
    std::function<void()> run;
  };
  std::vector<Action> actions;
  void atNth(FileOp op, long n, std::function<void()> action) {
    actions.push_back({op, n, std::move(action)});
  }
  void clear() {
    faults.clear();
    actions.clear();
  }
  // Returns the error number to throw for this operation, or 0.
  int check(FileOp op);
};

// What tells one file from another on the host: its device and inode (every
// name and hard link of a file gives the same), with its size now.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  // Its last modification and status change, nanoseconds since 1970: with
  // the device, inode and size, what tells a file written since from one
  // left alone.
  std::int64_t modified = 0, changed = 0;
  bool sameFile(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// The identity of the file at a host path (a symbolic link followed when
// `follow`); nothing when there is none.
std::optional<FileIdentity> HostFileIdentity(const std::string& hostPath, bool follow = true);

struct DirEntry {
  std::string name;      // as DOS shows it: 8.3, upper case ("FORM.DAT")
  std::string hostPath;  // the file on the host
  std::int64_t size = 0;
  std::int64_t modified = 0;  // last modification, nanoseconds since 1970
};

// kCreateNew makes a new file and refuses any name already taken, a
// dangling symbolic link included (58).
enum class OpenHow { kRead, kReadWrite, kCreate, kAppend, kCreateNew };

// Thrown by every host file operation once the simulated power has gone: the
// program stops where it is, as a machine would. Not a DosError, so no error
// handler retries it.
class PowerCut : public std::runtime_error {
 public:
  PowerCut() : std::runtime_error("power cut") {}
};

class HostFiles {
 public:
  // Reads the drive settings (VWK_DRIVE_A ... VWK_DRIVE_Z) from the environment.
  HostFiles();
  // Explicit drive map (letter -> host directory), for tests.
  explicit HostFiles(std::map<char, std::string> drives);
  ~HostFiles();
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  // Host path of a DOS name. With mustExist false the last component may be
  // missing (it is then used as given). Throws 76 for a missing directory,
  // 53 for a missing file, 71 for an unmapped drive, 64 for a bad name.
  std::string resolve(std::string_view dosName, bool mustExist) const;
  // The host path of an existing file; nullopt when its folder holds no such
  // name. Other failures throw as resolve does.
  std::optional<std::string> existing(std::string_view dosName) const;

  // Case-free lookups and find() keep each folder's listing while the folder
  // is unchanged (same inode and modification time), so that one opening
  // reads a folder once. The program's own creations, removals and renames
  // drop their folder's listing; forgetListings drops them all (each wait
  // for input does, so that what another program changed meanwhile is seen).
  void forgetListings();
  // Keeps the current directory (and which drive roots are there) from one
  // look until the next forgetListings or changeDirectory, instead of asking
  // the host at every name. For a program that calls forgetListings at each
  // wait for input and changes directory only through changeDirectory.
  void keepNamesBetweenWaits();
  // Folder listings read from the host so far.
  long directoryReads() const;

  // Files matching a DOS pattern ("*" and "?" with DOS rules, name and
  // extension matched separately), sorted by name. Only names that fit 8.3,
  // shown in upper case, never directories. A missing directory gives an
  // empty list; an unmapped drive throws 71, a bad name 64.
  std::vector<DirEntry> find(std::string_view dosPattern) const;

  // Open files; handles are small non-negative integers. kRead needs an
  // existing file (53); kReadWrite creates a missing file and falls back to
  // read-only access when writing is not permitted; kCreate creates or
  // empties; kAppend creates when missing and keeps the contents; kCreateNew
  // creates and refuses an existing name (58). Anything that is not a
  // regular file (directory, FIFO, device) is refused with 75 "<name>: not a
  // regular file" without waiting.
  int open(std::string_view dosName, OpenHow how);
  // open, at a host path taken exactly as given (no drives, no matching
  // without regard to case): for the files the tools write at paths users
  // give. The file is named by that path in errors.
  int openExact(const std::string& hostPath, OpenHow how);
  // Creates a new file of a unique name beside `besideDosName` (NAME.$pid-n:
  // not an 8.3 name, so no DOS listing shows it) and opens it for writing;
  // its DOS name is stored in `dosName`.
  int createTemporary(std::string_view besideDosName, std::string& dosName);
  // The temporaries createTemporary made beside `besideDosName` that are
  // still there, by this or any other program (DOS names, sorted). Whether
  // one may go is for the caller to know: only the one that holds the lock
  // under which they are written.
  std::vector<std::string> temporariesOf(std::string_view besideDosName) const;
  // createTemporary for the host file `hostPath` taken exactly as given:
  // "<hostPath>.$<pid>-<n>" (temporary_names.h), its host path stored in
  // `temporaryPath`.
  int createTemporaryExact(const std::string& hostPath, std::string& temporaryPath);
  // Removes the temporaries of the host file `hostPath` whose program has
  // ended (temporary_names.h): a write cut short by a kill leaves one, and
  // the next program that writes the same file takes it away. Those of
  // running programs stay. Returns how many went; what cannot be removed is
  // left for the next time.
  int removeStaleTemporariesExact(const std::string& hostPath);
  // Whether the name the file was opened under still leads to it (not
  // removed, renamed away or replaced by another file or a link since).
  bool stillNamed(int handle) const;
  // Throws 75 "<name>: deleted or replaced while open" unless stillNamed.
  void checkStillNamed(int handle) const;
  // The open file's identity and its size now.
  FileIdentity identity(int handle) const;
  // The identity of the file a DOS name leads to; nothing when it is missing.
  std::optional<FileIdentity> identityOf(std::string_view dosName) const;
  // Whether the open file may be written (kReadWrite may have fallen back).
  bool writable(int handle) const;
  // The DOS name a handle was opened under.
  const std::string& nameOf(int handle) const;
  // The host path a handle was opened under (what resolve gave for its name
  // then), without looking the name up again.
  const std::string& hostPathOf(int handle) const;
  std::size_t readAt(int handle, std::int64_t offset, void* buffer, std::size_t count);
  // Writes all bytes at the offset in one call, or throws (61 on a full disk).
  void writeAt(int handle, std::int64_t offset, const void* data, std::size_t count);
  std::int64_t length(int handle) const;
  void truncate(int handle, std::int64_t length);
  // Syncs the file if anything was written since its last sync.
  void flush(int handle);
  // Forces the file's data to the disk (fdatasync) now. The commit point of
  // everything written before it; a no-op when syncing is off.
  void sync(int handle);
  // Forces the directory holding a file (given by a DOS name of a file in
  // it, which need not exist) to the disk, so that files created, renamed
  // or removed in it stay so.
  void syncDirectory(std::string_view dosNameOfAFileInIt);
  // Syncing is on unless the setting VWK_SYNC=0 turns it off.
  bool syncEnabled() const { return syncEnabled_; }
  void setSyncEnabled(bool on) { syncEnabled_ = on; }
  void close(int handle);

  // Whole-file advisory locks held by the open file: exclusive for a
  // writer, shared for readers. They never wait. tryLock says whether the
  // lock was granted; lock throws 32 (sharing violation) naming the file
  // when another open file holds a conflicting lock. Closing the handle
  // releases the lock. An exclusive lock needs a writable handle. The lock
  // is the program's: a file it already holds through another of its handles
  // is granted again without a lock of its own.
  bool tryLock(int handle, bool exclusive);
  void lock(int handle, bool exclusive);
  void unlock(int handle);

  // Advisory locks on a range of bytes [start, start + length) of the open
  // file (open file description locks: per open file, gone when it is
  // closed, conflicting between two opens of the file even in one program).
  // The range may lie past the end of the file; the file's bytes are not
  // touched. A whole-file lock above conflicts with every range. Never
  // waits: says whether the lock was granted. A shared range needs no
  // writable handle. An exclusive range taken where the handle holds a
  // shared one on the same bytes replaces it, and the other way round.
  // Where the program holds a whole-file lock as strong through another
  // handle of the file, the range is granted without a lock of its own.
  bool tryLockRange(int handle, std::int64_t start, std::int64_t length, bool exclusive);
  void unlockRange(int handle, std::int64_t start, std::int64_t length);
  // The program that holds a lock on the file conflicting with an
  // exclusive lock on [start, start + length): "NAME (process PID)", or ""
  // when it cannot be told (another user's program, or no holder now).
  std::string lockHolder(int handle, std::int64_t start, std::int64_t length) const;

  void rename(std::string_view fromDos, std::string_view toDos);
  // Puts a file in place of another in one step (the target may exist and
  // is then replaced; a crash leaves one or the other, never neither).
  void replace(std::string_view fromDos, std::string_view toDos);
  // Renames the host file `fromHostPath` to `toHostPath`, both taken as
  // given. With mayReplace an existing target is replaced in one step;
  // without it an existing target (a link included) is refused with 58 and
  // left as it is, even when it appeared a moment ago.
  void renameExact(const std::string& fromHostPath, const std::string& toHostPath, bool mayReplace);
  // remove and syncDirectory, for host paths taken as given.
  void removeExact(const std::string& hostPath);
  void syncDirectoryExact(const std::string& hostPathOfAFileInIt);
  void remove(std::string_view dosName);
  // ---- folders, at host paths taken as given (host_files_folders.cpp) ----
  // Makes the folder and every missing folder above it (for the owner
  // alone with ownerOnly, else as the umask allows); a folder already there
  // is fine, anything else in the way is refused. On a failure the folders
  // this call made are taken away again, so nothing is left half made.
  void makeFolderExact(const std::string& hostPath, bool ownerOnly = false);
  // Makes a new folder "<prefix><6 characters>" no other name had, for the
  // owner alone, and returns its host path.
  std::string makeScratchFolderExact(const std::string& prefix);
  // Removes a folder the program made, with everything in it. A symbolic
  // link inside is removed as a link, never followed: what it leads to
  // stays. A link given as the folder itself is refused (75).
  void removeFolderTreeExact(const std::string& hostPath);
  // Changes the process's current directory (a DOS path, drive allowed).
  void changeDirectory(std::string_view dosPath);
  // Letter of the current drive: the mapped drive holding the current
  // directory ('C' when nothing is mapped).
  char currentDrive() const;
  // Free bytes on a drive (0 = current).
  std::int64_t freeSpace(char driveLetter) const;

  FaultPlan& faults() { return faults_; }

  // ---- power-cut simulator (tests) ----
  // Changes counted: writes, truncations, syncs, directory syncs, renames,
  // removals and folders made. armPowerCut(n, seed) cuts the power at the n-th change
  // from now (n >= 1): the change in progress may or may not happen, then
  // every file's writes since its last sync are kept, dropped or torn at
  // 512-byte sectors (chosen from the seed) and PowerCut is thrown, now and
  // by every later operation.
  // Folders are modelled as a journaling file system orders them: the
  // creations, removals and renames made since arming reach the disk in the
  // order they were made, and syncDirectory makes durable every one of
  // them up to the last that touched that folder. At the cut an in-order
  // prefix (from none to all, chosen from the seed) of those not yet
  // durable survives; the rest are undone, latest first: a created file
  // vanishes, a removed one comes back, a renamed one returns to its old
  // name and the file it replaced comes back. Syncing a file makes its
  // bytes durable, not its name. (Where the host cannot keep a second link
  // to a removed or replaced file, that operation counts as durable at
  // once.) With n = 0 changes are only counted and nothing is undone.
  void armPowerCut(long n, std::uint64_t seed);
  void disarmPowerCut();
  long changesCounted() const;
  bool powerIsCut() const;

  // Calls made so far, for tests that check how many host operations a
  // service costs.
  struct Counters {
    long opens = 0;
    long reads = 0;
    long writes = 0;
    long syncs = 0;  // data syncs that reached the disk
  };
  const Counters& counters() const { return counters_; }

 private:
  // The checks every lock request makes first (power, the fault plan, an
  // exclusive lock on a file opened for reading, a lock the program holds
  // already); the answer when one of them settles it.
  std::optional<bool> lockSettledEarly(int handle, bool exclusive);
  // The open of `path` (named `name` in errors) once the fault plan has
  // been asked (`fault`: its answer, 0 or the 70 that denies writing).
  // With onlyIfThere nothing is created, and a missing file gives -1.
  int openAt(const std::string& name, const std::string& path, OpenHow how, int fault,
             bool onlyIfThere = false);
  // The sync of the host folder `dir` (`name` in errors), power cut first.
  void syncFolder(const std::string& name, const std::string& dir);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  FaultPlan faults_;
  Counters counters_;
  bool syncEnabled_ = true;
  unsigned temporaries_ = 0;
};

}  // namespace vwk
