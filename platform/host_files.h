// Files on the host under DOS names. "\" and "/" both separate directories;
// "X:" maps to a host directory through VWK_DRIVE_X; every component is
// matched without regard to case; new files are created with the name as
// given. Every failure is a DosError. A test-only fault plan makes the n-th
// operation of a kind fail with a chosen error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

enum class FileOp { kOpen, kRead, kWrite, kSeek, kClose, kRename, kRemove };

// Test-only switch: fail the n-th operation of a kind (1 = the next one).
struct FaultPlan {
  struct Fault {
    FileOp op;
    long countdown;  // fails when it reaches 0 after decrementing
    int error;       // error number thrown
    bool sticky;     // keep failing after the first time
  };
  std::vector<Fault> faults;
  void failNth(FileOp op, long n, int error, bool sticky = false) {
    faults.push_back({op, n, error, sticky});
  }
  void clear() { faults.clear(); }
  // Returns the error number to throw for this operation, or 0.
  int check(FileOp op);
};

struct DirEntry {
  std::string name;      // as DOS shows it: 8.3, upper case ("FORM.DAT")
  std::string hostPath;  // the file on the host
  std::int64_t size = 0;
};

enum class OpenHow { kRead, kReadWrite, kCreate, kAppend };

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

  // Files matching a DOS pattern ("*" and "?" with DOS rules, name and
  // extension matched separately), sorted by name. Only names that fit 8.3,
  // shown in upper case, never directories. A missing directory gives an
  // empty list; an unmapped drive throws 71, a bad name 64.
  std::vector<DirEntry> find(std::string_view dosPattern) const;

  // Open files; handles are small non-negative integers. kRead needs an
  // existing file (53); kReadWrite creates a missing file and falls back to
  // read-only access when writing is not permitted; kCreate creates or
  // empties; kAppend creates when missing and keeps the contents.
  int open(std::string_view dosName, OpenHow how);
  std::size_t readAt(int handle, std::int64_t offset, void* buffer, std::size_t count);
  // Writes all bytes at the offset in one call, or throws (61 on a full disk).
  void writeAt(int handle, std::int64_t offset, const void* data, std::size_t count);
  std::int64_t length(int handle) const;
  void truncate(int handle, std::int64_t length);
  void flush(int handle);
  void close(int handle);

  void rename(std::string_view fromDos, std::string_view toDos);
  void remove(std::string_view dosName);
  // Changes the process's current directory (a DOS path, drive allowed).
  void changeDirectory(std::string_view dosPath);
  // Letter of the current drive: the mapped drive holding the current
  // directory ('C' when nothing is mapped).
  char currentDrive() const;
  // Free bytes on a drive (0 = current).
  std::int64_t freeSpace(char driveLetter) const;

  FaultPlan& faults() { return faults_; }

  // Calls made so far, for tests that check how many host operations a
  // service costs.
  struct Counters {
    long opens = 0;
    long reads = 0;
    long writes = 0;
  };
  const Counters& counters() const { return counters_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FaultPlan faults_;
  Counters counters_;
};

}  // namespace vwk
