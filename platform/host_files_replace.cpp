// Folder changes: temporaries, renames, replacing writes and removals.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/error.h"
#include "platform/host_files_impl.h"
#include "platform/temporary_names.h"

namespace vwk {

using namespace host_detail;

namespace {

// rename() that refuses an existing target in the same step (a file that
// appeared a moment ago included); errno EEXIST then. Where the file system
// cannot, a hard link under the new name does the same, and the old name
// goes.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

void HostFiles::Impl::renameOnHost(const std::string& from, const std::string& to,
                                   std::string_view toDos, bool mayReplace) {
  const bool cutNow = cutsNow();
  if (cutNow && random() % 2 == 0) powerCut();  // before the rename
  std::string replaced;
  bool undoable = tracking;
  if (tracking) {
    struct stat a, b;
    if (::lstat(to.c_str(), &b) == 0 &&
        !(::lstat(from.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)) {
      replaced = stash(to);
      undoable = !replaced.empty();  // else taken as durable at once
    }
  }
  const bool fromCurrent = listingCurrent(Parent(from));
  const bool toCurrent = listingCurrent(Parent(to));
  const int r = mayReplace ? ::rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to);
  const int e = errno;
  ownChange(from, fromCurrent && r == 0, false);
  ownChange(to, toCurrent && r == 0, true);
  if (r != 0) {
    if (!replaced.empty()) ::unlink(replaced.c_str());
    if (e == EEXIST) throw DosError(err::kFileAlreadyExists, std::string(toDos) + ": file exists");
    throw DosError(ErrorFromErrno(e), HostReason(e, std::string(toDos)));
  }
  if (undoable) dirOps.push_back({DirOp::kRename, from, to, replaced});
  if (cutNow) powerCut();
}

void HostFiles::Impl::removeOnHost(const std::string& path, const std::string& name) {
  const bool cutNow = cutsNow();
  if (cutNow && random() % 2 == 0) powerCut();  // before the removal
  const std::string kept = tracking ? stash(path) : std::string();
  const bool current = listingCurrent(Parent(path));
  const int r = ::unlink(path.c_str());
  const int e = errno;
  ownChange(path, current && r == 0, false);
  if (r != 0) {
    if (!kept.empty()) ::unlink(kept.c_str());
    throw DosError(ErrorFromErrno(e), HostReason(e, name));
  }
  if (!kept.empty()) dirOps.push_back({DirOp::kRemove, path, {}, kept});
  if (cutNow) powerCut();
}

int HostFiles::createTemporary(std::string_view besideDosName, std::string& dosName) {
  for (int attempt = 0;; ++attempt) {
    dosName = temporary::Name(besideDosName, ::getpid(), ++temporaries_);
    try {
      return open(dosName, OpenHow::kCreateNew);
    } catch (const DosError& e) {
      if (e.number() != err::kFileAlreadyExists || attempt >= 100) throw;
    }
  }
}

int HostFiles::createTemporaryExact(const std::string& hostPath, std::string& temporaryPath) {
  for (int attempt = 0;; ++attempt) {
    temporaryPath = temporary::Name(hostPath, ::getpid(), ++temporaries_);
    try {
      return openExact(temporaryPath, OpenHow::kCreateNew);
    } catch (const DosError& e) {
      if (e.number() != err::kFileAlreadyExists || attempt >= 100) throw;
    }
  }
}

std::vector<std::string> HostFiles::temporariesOf(std::string_view besideDosName) const {
  const std::string beside(besideDosName);
  const std::size_t cut = beside.find_last_of("\\/:");
  const std::string folder = cut == std::string::npos ? std::string() : beside.substr(0, cut + 1);
  const std::string base = beside.substr(folder.size());
  const std::string dir = Parent(impl_->resolve(besideDosName, false));
  std::vector<std::string> found;
  const std::vector<Impl::Entry>* names = impl_->listing(dir);
  if (names == nullptr) return found;
  for (const Impl::Entry& listed : *names) {
    const auto owner = temporary::Owner(listed.name);
    if (!owner || !dosname::EqualIgnoringCase(owner->base, base)) continue;
    struct stat st;
    if (::lstat(Join(dir, listed.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back(folder + listed.name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

int HostFiles::removeStaleTemporariesExact(const std::string& hostPath) {
  const std::string dir = Parent(hostPath);
  const std::string base = hostPath.substr(hostPath.find_last_of('/') + 1);
  const std::vector<Impl::Entry>* names = impl_->listing(dir);
  if (names == nullptr) return 0;
  std::vector<std::string> stale;
  for (const Impl::Entry& listed : *names) {
    const auto owner = temporary::Owner(listed.name);
    if (!owner || owner->base != base || !temporary::ProcessGone(owner->pid)) continue;
    struct stat st;
    const std::string path = Join(dir, listed.name);
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(path);
  }
  int removed = 0;
  for (const std::string& path : stale) {
    try {
      removeExact(path);
      ++removed;
    } catch (const DosError&) {
    }
  }
  return removed;
}

void HostFiles::rename(std::string_view fromDos, std::string_view toDos) {
  impl_->checkPower();
  const std::string fromName(fromDos);
  if (const int e = faults_.check(FileOp::kRename)) throw DosError(e, fromName);
  const std::string from = impl_->resolve(fromDos, true);
  std::string to = impl_->resolve(toDos, false);
  struct stat a, b;
  if (::lstat(to.c_str(), &b) == 0) {
    if (::lstat(from.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      // The same file under another case: take the new spelling.
      const auto parts = dosname::Parse(toDos).parts;
      if (parts.empty()) throw DosError(err::kPathFileAccessError, std::string(toDos));
      to = Join(Parent(to), parts.back());
    } else {
      throw DosError(err::kPathFileAccessError, std::string(toDos) + ": file exists");
    }
  }
  impl_->renameOnHost(from, to, toDos);
}

void HostFiles::replace(std::string_view fromDos, std::string_view toDos) {
  impl_->checkPower();
  if (const int e = faults_.check(FileOp::kRename)) throw DosError(e, std::string(toDos));
  const std::string from = impl_->resolve(fromDos, true);
  const std::string to = impl_->resolve(toDos, false);
  if (IsDirectory(to))
    throw DosError(err::kPathFileAccessError, std::string(toDos) + ": not a regular file");
  impl_->renameOnHost(from, to, toDos);
}

void HostFiles::renameExact(const std::string& fromHostPath, const std::string& toHostPath,
                            bool mayReplace) {
  impl_->checkPower();
  if (const int e = faults_.check(FileOp::kRename)) throw DosError(e, toHostPath);
  if (IsDirectory(toHostPath))
    throw DosError(err::kPathFileAccessError, toHostPath + ": not a regular file");
  impl_->renameOnHost(fromHostPath, toHostPath, toHostPath, mayReplace);
}

void HostFiles::removeExact(const std::string& hostPath) {
  impl_->checkPower();
  if (const int e = faults_.check(FileOp::kRemove)) throw DosError(e, hostPath);
  if (IsDirectory(hostPath))
    throw DosError(err::kPathFileAccessError, hostPath + ": not a regular file");
  impl_->removeOnHost(hostPath, hostPath);
}

void HostFiles::remove(std::string_view dosName) {
  impl_->checkPower();
  const std::string name(dosName);
  if (const int e = faults_.check(FileOp::kRemove)) throw DosError(e, name);
  const std::string path = impl_->resolve(dosName, true);
  if (IsDirectory(path)) throw DosError(err::kPathFileAccessError, name + ": not a regular file");
  impl_->removeOnHost(path, name);
}

}  // namespace vwk
