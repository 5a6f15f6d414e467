// Syncs: the commit points of files and folders.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

void HostFiles::flush(int handle) {
  auto& state = impl_->file(handle);
  if (!state.dirty) return;
  sync(handle);
}

void HostFiles::sync(int handle) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  if (const int e = faults_.check(FileOp::kSync)) throw DosError(e, state.dosName);
  if (impl_->cutsNow()) impl_->powerCut();  // the sync never happened
  if (impl_->tracking) {
    impl_->forget(handle);  // simulated: what was written is now on the disk
  } else if (syncEnabled_) {
    if (::fdatasync(handle) != 0) {
      const int e = errno;
      // Pipes and some devices cannot be synced; that is not a failure.
      if (e != EINVAL && e != EROFS)
        throw DosError(ErrorFromErrno(e), HostReason(e, state.dosName));
    }
    ++counters_.syncs;
  }
  state.dirty = false;
}

void HostFiles::syncDirectory(std::string_view dosNameOfAFileInIt) {
  impl_->checkPower();
  const std::string name(dosNameOfAFileInIt);
  if (const int e = faults_.check(FileOp::kSync)) throw DosError(e, name);
  syncFolder(name, Parent(impl_->resolve(dosNameOfAFileInIt, false)));
}

void HostFiles::syncDirectoryExact(const std::string& hostPathOfAFileInIt) {
  impl_->checkPower();
  if (const int e = faults_.check(FileOp::kSync)) throw DosError(e, hostPathOfAFileInIt);
  syncFolder(hostPathOfAFileInIt, Parent(hostPathOfAFileInIt));
}

void HostFiles::syncFolder(const std::string& name, const std::string& dir) {
  if (impl_->cutsNow()) impl_->powerCut();
  if (impl_->tracking) {
    impl_->directorySynced(dir);
    return;
  }
  if (!syncEnabled_) return;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, name));
  }
  const int r = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (r != 0 && e != EINVAL && e != EROFS) throw DosError(ErrorFromErrno(e), HostReason(e, name));
}

}  // namespace vwk
