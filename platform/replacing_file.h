// The one way a program puts a new version of a whole file in place: the
// bytes go to a new temporary beside the target (O_EXCL, never through a
// link, named as temporary_names.h says), which is synced, renamed over the
// target and its folder synced. A run cut short leaves the old file or none,
// never half of one; a link planted at the target is replaced, and what it
// pointed at is never written. The temporaries that killed programs left
// beside the same target are removed first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace vwk {

class ReplacingFile {
 public:
  // Starts a new version of the host file `hostPath`, taken exactly as
  // given (relative to the current directory); errors name it as given. Without mayReplace an
  // existing target is refused at commit (58). DosError naming the file when the temporary cannot
  // be made.
  ReplacingFile(HostFiles& files, std::string hostPath, bool mayReplace);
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
  int handle_ = -1;
  std::int64_t written_ = 0;
  bool done_ = false;
  std::string buffer_;
};

// A whole file through ReplacingFile.
void WriteFileReplacing(HostFiles& files, const std::string& hostPath, std::string_view bytes,
                        bool mayReplace = true);

}  // namespace vwk
