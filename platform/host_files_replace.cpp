// Folder changes: temporaries, renames, replacing writes and removals.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error.h"
#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

void HostFiles::Impl::renameOnHost(const std::string& from, const std::string& to,
                                   std::string_view toDos) {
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
  const int r = ::rename(from.c_str(), to.c_str());
  const int e = errno;
  ownChange(from, fromCurrent && r == 0, false);
  ownChange(to, toCurrent && r == 0, true);
  if (r != 0) {
    if (!replaced.empty()) ::unlink(replaced.c_str());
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
    dosName = std::string(besideDosName) + ".$" + std::to_string(::getpid()) + "-" +
              std::to_string(++temporaries_);
    try {
      return open(dosName, OpenHow::kCreateNew);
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
    const std::string_view entry(listed.name);
    // BASE.$<pid>-<n>, BASE matched without regard to case.
    if (entry.size() <= base.size() + 2 ||
        !dosname::EqualIgnoringCase(entry.substr(0, base.size()), base) ||
        entry.substr(base.size(), 2) != ".$") {
      continue;
    }
    const std::string_view tail = entry.substr(base.size() + 2);
    const std::size_t dash = tail.find('-');
    const auto digits = [](std::string_view v) {
      return !v.empty() &&
             std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos || !digits(tail.substr(0, dash)) ||
        !digits(tail.substr(dash + 1))) {
      continue;
    }
    struct stat st;
    if (::lstat(Join(dir, entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back(folder + std::string(entry));
  }
  std::sort(found.begin(), found.end());
  return found;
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

void HostFiles::replaceExact(std::string_view fromDos, const std::string& toHostPath) {
  impl_->checkPower();
  if (const int e = faults_.check(FileOp::kRename)) throw DosError(e, toHostPath);
  const std::string from = impl_->resolve(fromDos, true);
  if (IsDirectory(toHostPath))
    throw DosError(err::kPathFileAccessError, toHostPath + ": not a regular file");
  impl_->renameOnHost(from, toHostPath, toHostPath);
}

void HostFiles::writeReplacing(const std::string& hostPath, std::string_view bytes) {
  std::string tmp;
  int h = createTemporary(hostPath, tmp);
  try {
    if (!bytes.empty()) writeAt(h, 0, bytes.data(), bytes.size());
    sync(h);
    const int done = h;
    h = -1;
    close(done);
    replaceExact(tmp, hostPath);
  } catch (const DosError&) {
    if (h >= 0) {
      try {
        close(h);
      } catch (const DosError&) {
      }
    }
    try {
      remove(tmp);
    } catch (const DosError&) {
    }
    throw;
  }
  syncDirectory(hostPath);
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
