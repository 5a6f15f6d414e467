// The one way a program puts a new version of a whole file in place: the
// bytes go to a new temporary beside the target (O_EXCL, never through a
// link, named as temporary_names.h says), which is synced, renamed over the
// target and its folder synced. A run cut short leaves the old file or none,
// never half of one; a link planted at the target is replaced, and what it
// pointed at is never written. The temporaries that killed programs left
// beside the same target are removed first. A file that is only a cache
// (kept to save work, rebuilt when missing) may skip both syncs: a cut then
// leaves the old file, none, or the new one with bytes that did not reach
// the disk, which its reader must tell apart (a checksum).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace vwk {

// Whether the new version is made durable before commit returns.
enum class Durability { kSynced, kCacheOnly };

class ReplacingFile {
 public:
  // Starts a new version of the host file `hostPath`, taken exactly as
  // given (relative to the current directory); errors name it as given. Without mayReplace an
  // existing target is refused at commit (58). DosError naming the file when the temporary cannot
  // be made. kCacheOnly syncs neither the file nor its folder.
  ReplacingFile(HostFiles& files, std::string hostPath, bool mayReplace,
                Durability durability = Durability::kSynced);
  // Removes the temporary unless committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Buffered; a failed write (a full disk, a file-size limit) throws
  // DosError naming the target.
  void write(std::string_view bytes);
  // Writes what is buffered, syncs and closes the temporary: all that is
  // left is the rename. For a set of files that go in place together, each
  // written whole before the first is renamed.
  void finishWriting();
  // finishWriting, then renames into place and syncs the folder. On failure
  // the temporary is gone and the target as it was.
  void commit();
  // Stops here: the temporary goes, the target stays as it was.
  void discard();
  // The new version readable and writable by its owner alone, whatever the
  // umask: for a per-user file whose reader refuses one that others may
  // write (a cache of proofs). DosError naming the target when it cannot be
  // set; the temporary is then gone.
  void ownerOnly();

  // The temporary's host path, for a writer that fills it through a path
  // of its own (closed before commit).
  const std::string& temporaryPath() const { return temp_; }
  // The target's absolute host path.
  const std::string& path() const { return path_; }

 private:
  void flush();
  void writeOut(std::string_view bytes);
  HostFiles& files_;
  std::string name_, path_, temp_;
  bool mayReplace_;
  Durability durability_;
  int handle_ = -1;
  std::int64_t written_ = 0;
  bool done_ = false;
  std::string buffer_;
};

// A whole file through ReplacingFile.
// Who may read and write the new version: as the umask says, or its owner
// alone (ReplacingFile::ownerOnly).
enum class Access { kUmask, kOwnerOnly };

void WriteFileReplacing(HostFiles& files, const std::string& hostPath, std::string_view bytes,
                        bool mayReplace = true, Durability durability = Durability::kSynced,
                        Access access = Access::kUmask);

}  // namespace vwk
