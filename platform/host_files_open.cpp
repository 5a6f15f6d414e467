// Opening files (the flags that keep links, FIFOs and devices out), reading,
// writing, truncating and closing them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/error.h"
#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

HostFiles::Impl::OpenFile& HostFiles::Impl::file(int handle) {
  const auto it = open.find(handle);
  if (it == open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  return it->second;
}

int HostFiles::open(std::string_view dosName, OpenHow how) {
  impl_->checkPower();
  const std::string name(dosName);
  const int fault = faults_.check(FileOp::kOpen);
  if (fault != 0 && !(fault == err::kPermissionDenied && how == OpenHow::kReadWrite)) {
    throw DosError(fault, name);
  }
  // The name as spelt is tried first, by the open itself: when it is there
  // that is the file the lookup would give, and the lookup's stat is saved.
  // Only where the open told ENOENT is the name looked up without regard to
  // case. A new file must not be made under the DOS spelling while a case
  // variant exists, so this open never creates.
  if (fault == 0 && how != OpenHow::kCreateNew) {
    if (const auto exact = impl_->spelledPath(dosName)) {
      const int fd = openAt(name, *exact, how, fault, true);
      if (fd >= 0) return fd;
    }
  }
  return openAt(name, impl_->resolve(dosName, how == OpenHow::kRead), how, fault);
}

int HostFiles::openExact(const std::string& hostPath, OpenHow how) {
  impl_->checkPower();
  const int fault = faults_.check(FileOp::kOpen);
  if (fault != 0 && !(fault == err::kPermissionDenied && how == OpenHow::kReadWrite)) {
    throw DosError(fault, hostPath);
  }
  return openAt(hostPath, hostPath, how, fault);
}

namespace {

// The open(2) flags of a way of opening.
int OpenFlags(OpenHow how) {
  // O_NONBLOCK: a FIFO or device must never hold the program in open().
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (how) {
    case OpenHow::kRead:
      flags |= O_RDONLY;
      break;
    case OpenHow::kReadWrite:
    case OpenHow::kAppend:
    case OpenHow::kCreate:
      // Never through a symbolic link: a link planted in place of a file
      // (or of a missing one) would send the writes elsewhere.
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case OpenHow::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  return flags;
}

// The error of an open the host refused with `e`.
[[noreturn]] void ThrowOpenRefused(const std::string& name, OpenHow how, int e) {
  if (how == OpenHow::kCreateNew && e == EEXIST) throw DosError(err::kFileAlreadyExists, name);
  if (e == EISDIR) throw DosError(err::kPathFileAccessError, name + ": not a regular file");
  if (e == ELOOP && how != OpenHow::kRead) {
    throw DosError(err::kPathFileAccessError, name + ": not a regular file");
  }
  throw DosError(ErrorFromErrno(e), HostReason(e, name));
}

// The status of the file just opened as `fd`, which must be a regular file:
// anything else is closed and refused.
struct stat StatOfRegular(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DosError(err::kPathFileAccessError, name + ": not a regular file");
  }
  return st;
}

}  // namespace

int HostFiles::Impl::openTellingCreation(const std::string& path, int flags, bool& created,
                                         bool& wasListingCurrent) const {
  const bool exclusive = (flags & O_EXCL) != 0;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 3; ++tries) {
    if (!exclusive) {
      fd = ::open(path.c_str(), flags & ~O_CREAT, 0666);
      if (fd >= 0 || errno != ENOENT) break;
    }
    wasListingCurrent = listingCurrent(Parent(path));
    fd = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
    } else if (exclusive || errno != EEXIST) {
      break;  // else another program made it meanwhile: open that one
    }
  }
  return fd;
}

void HostFiles::Impl::emptyOpened(int fd, std::int64_t size, const std::string& name) {
  remember(fd, 0, size);
  if (::ftruncate(fd, 0) != 0) {
    const int e = errno;
    open.erase(fd);
    forget(fd);
    ::close(fd);
    throw DosError(ErrorFromErrno(e), HostReason(e, name));
  }
}

int HostFiles::openAt(const std::string& name, const std::string& path, OpenHow how, int fault,
                      bool onlyIfThere) {
  // A fault of 70 on a read-write open stands for a file the user may not
  // write: it takes the same way as the host's refusal would.
  const bool denyWrite = fault == err::kPermissionDenied && how == OpenHow::kReadWrite;
  const int flags = OpenFlags(how);
  bool writable = how != OpenHow::kRead;
  const bool mayCreate = how != OpenHow::kRead;
  // Whether this open creates the file matters only to a kept listing of
  // its folder and to the power-cut simulator; then the open itself tells.
  const bool mustKnow = mayCreate && (impl_->tracking || impl_->listings.count(Parent(path)) != 0);
  bool created = false;
  bool listingCurrent = false;
  int fd = -1;
  if (denyWrite) {
    errno = EACCES;
  } else if (onlyIfThere) {
    fd = ::open(path.c_str(), flags & ~O_CREAT, 0666);
    if (fd < 0 && errno == ENOENT) return -1;
  } else if (!mustKnow) {
    fd = ::open(path.c_str(), flags, 0666);
  } else {
    fd = impl_->openTellingCreation(path, flags, created, listingCurrent);
  }
  if (fd < 0 && how == OpenHow::kReadWrite && (errno == EACCES || errno == EROFS) && Exists(path)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    writable = false;
  }
  if (fd < 0) ThrowOpenRefused(name, how, errno);
  const struct stat st = StatOfRegular(fd, name);
  // O_NONBLOCK stays on: Linux ignores it for the regular files kept here.
  // Should a file system honour it (EAGAIN), the read or write clears it
  // and tries again (ClearNonBlocking), so the call blocks as it would have.
  ++counters_.opens;
  if (created) {
    impl_->ownChange(path, listingCurrent, true);
    impl_->created(path);
  }
  impl_->open[fd] = {writable,
                     false,
                     name,
                     0,
                     path,
                     static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino)};
  // A file created over is emptied only now, after the checks, so that a
  // FIFO or device is never touched and the power-cut simulator sees the
  // bytes go.
  if (how == OpenHow::kCreate && st.st_size > 0) {
    impl_->emptyOpened(fd, static_cast<std::int64_t>(st.st_size), name);
  }
  return fd;
}

bool HostFiles::stillNamed(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  // The open file's device and inode never change: those kept at opening
  // stand for it, so only the name is looked at again.
  struct stat there;
  if (::lstat(it->second.path.c_str(), &there) != 0) return false;
  return static_cast<std::uint64_t>(there.st_dev) == it->second.device &&
         static_cast<std::uint64_t>(there.st_ino) == it->second.inode;
}

void HostFiles::checkStillNamed(int handle) const {
  if (!stillNamed(handle)) {
    throw DosError(err::kPathFileAccessError, nameOf(handle) + ": deleted or replaced while open");
  }
}

namespace {

// Whether a read or write refused with `e` may go again, blocking: the files
// are opened with O_NONBLOCK (so that a FIFO never holds open()), which is
// cleared the first time a file system takes it at its word. Once it is off,
// EAGAIN is an error like any other (never a loop).
bool ClearNonBlocking(int fd, int e) {
  if (e != EAGAIN && e != EWOULDBLOCK) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> HostFileIdentity(const std::string& hostPath, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(hostPath.c_str(), &st) : ::lstat(hostPath.c_str(), &st)) != 0)
    return std::nullopt;
  return IdentityOf(st);
}

FileIdentity HostFiles::identity(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  struct stat st {};
  if (::fstat(handle, &st) != 0) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, it->second.dosName));
  }
  return IdentityOf(st);
}

std::optional<FileIdentity> HostFiles::identityOf(std::string_view dosName) const {
  const std::optional<std::string> path = existing(dosName);
  if (!path) return std::nullopt;
  return HostFileIdentity(*path, false);
}

bool HostFiles::writable(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  return it->second.writable;
}

const std::string& HostFiles::nameOf(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  return it->second.dosName;
}

const std::string& HostFiles::hostPathOf(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  return it->second.path;
}

std::size_t HostFiles::readAt(int handle, std::int64_t offset, void* buffer, std::size_t count) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  if (const int e = faults_.check(FileOp::kRead)) throw DosError(e, state.dosName);
  if (offset < 0) throw DosError(err::kBadRecordNumber, state.dosName);
  ++counters_.reads;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(handle, out + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR || ClearNonBlocking(handle, errno)) continue;
      const int e = errno;
      throw DosError(ErrorFromErrno(e), HostReason(e, state.dosName));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void HostFiles::writeAt(int handle, std::int64_t offset, const void* data, std::size_t count) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  if (const int e = faults_.check(FileOp::kWrite)) throw DosError(e, state.dosName);
  if (!state.writable)
    throw DosError(err::kPermissionDenied, state.dosName + ": opened for reading");
  if (offset < 0) throw DosError(err::kBadRecordNumber, state.dosName);
  ++counters_.writes;
  const bool cutNow = impl_->cutsNow();
  impl_->remember(handle, offset, offset + static_cast<std::int64_t>(count));
  const auto* in = static_cast<const unsigned char*>(data);
  const auto pause = faults_.splitWritePause;
  // The fault plan's slow disk stops once, after the first half.
  std::size_t stopAt = pause.count() > 0 && count > 1 ? count / 2 : count;
  std::size_t done = 0;
  while (done < count) {
    if (done == stopAt) {
      std::this_thread::sleep_for(pause);
      stopAt = count;
    }
    const ssize_t n = ::pwrite(handle, in + done, stopAt - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR || ClearNonBlocking(handle, errno)) continue;
      const int e = errno;
      throw DosError(ErrorFromErrno(e), HostReason(e, state.dosName));
    }
    if (n == 0) throw DosError(err::kDiskFull, state.dosName);
    done += static_cast<std::size_t>(n);
    state.dirty = true;
  }
  if (cutNow) impl_->powerCut();
}

std::int64_t HostFiles::length(int handle) const {
  impl_->checkPower();
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  struct stat st;
  if (::fstat(handle, &st) != 0) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, it->second.dosName));
  }
  return static_cast<std::int64_t>(st.st_size);
}

void HostFiles::truncate(int handle, std::int64_t length) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  if (const int e = faults_.check(FileOp::kWrite)) throw DosError(e, state.dosName);
  if (!state.writable)
    throw DosError(err::kPermissionDenied, state.dosName + ": opened for reading");
  if (length < 0) throw DosError(err::kIllegalFunctionCall, state.dosName);
  const bool cutNow = impl_->cutsNow();
  if (impl_->tracking) {
    struct stat st;
    if (::fstat(handle, &st) == 0) {
      impl_->remember(handle, std::min<std::int64_t>(length, st.st_size), st.st_size);
      impl_->unsyncedOf(handle, true);
    }
  }
  if (::ftruncate(handle, static_cast<off_t>(length)) != 0) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, state.dosName));
  }
  state.dirty = true;
  if (cutNow) impl_->powerCut();
}

void HostFiles::close(int handle) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  const std::string name = state.dosName;
  // A failed close has let go of the handle all the same (and of its
  // locks): so does the one the fault plan fails.
  const int fault = faults_.check(FileOp::kClose);
  impl_->open.erase(handle);
  if (::close(handle) != 0 && errno != EINTR) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, name));
  }
  if (fault != 0) throw DosError(fault, name);
}

}  // namespace vwk
