// Folders at host paths taken as given: made with any missing parents,
// made fresh for scratch work, and removed with what they hold without
// ever following a link out of them.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/error.h"
#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The first failure met while a tree is removed: the rest is still removed.
struct FirstFailure {
  int error = 0;
  std::string name;
  void note(int e, const std::string& n) {
    if (error != 0) return;
    error = e;
    name = n;
  }
};

// Removes everything in the folder open as `dir` (named `path`). Each entry
// is looked at as it is, never through a link, and a folder is entered only
// through a descriptor opened without following one, so a link swapped in
// meanwhile is refused rather than followed.
void EmptyFolder(int dir, const std::string& path, FirstFailure& failed) {
  const int own = ::dup(dir);
  DIR* d = own < 0 ? nullptr : ::fdopendir(own);
  if (d == nullptr) {
    failed.note(errno, path);
    if (own >= 0) ::close(own);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    const std::string at = path + "/" + name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) failed.note(errno, at);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        failed.note(errno, at);
        continue;
      }
      EmptyFolder(sub, at, failed);
      ::close(sub);
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) failed.note(errno, at);
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
      failed.note(errno, at);
    }
  }
}

}  // namespace

void HostFiles::makeFolderExact(const std::string& hostPath, bool ownerOnly) {
  impl_->checkPower();
  std::string path = WithoutTrailingSlashes(hostPath);
  if (path.empty()) throw DosError(err::kBadFileName, hostPath + ": no folder named");
  if (path.front() != '/') path = Join(CurrentDirectory(), path);
  // The folders missing, deepest first; the first one there must be a folder.
  std::vector<std::string> missing;
  for (std::string at = path;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) throw DosError(ErrorFromErrno(ENOTDIR), HostReason(ENOTDIR, at));
      break;
    }
    if (errno != ENOENT) {
      const int e = errno;
      throw DosError(ErrorFromErrno(e), HostReason(e, at));
    }
    missing.push_back(at);
    const std::string up = Parent(at);
    if (up == at) break;
    at = up;
  }
  std::vector<std::string> made;
  try {
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (const int e = faults_.check(FileOp::kMakeFolder)) throw DosError(e, *it);
      // A change for the power-cut simulator: the cut falls before or after
      // it, and a folder made since the last sync of its parent may vanish.
      const bool cutNow = impl_->cutsNow();
      if (cutNow && impl_->random() % 2 == 0) impl_->powerCut();
      const bool current = impl_->listingCurrent(Parent(*it));
      const int r = ::mkdir(it->c_str(), ownerOnly ? 0700 : 0777);
      const int e = errno;
      impl_->ownChange(*it, current && r == 0, true);
      if (r == 0) {
        impl_->created(*it);
        made.push_back(*it);
        if (cutNow) impl_->powerCut();
      } else if (e != EEXIST || !IsDirectory(*it)) {  // another program's folder will do
        throw DosError(ErrorFromErrno(e), HostReason(e, *it));
      }
    }
  } catch (const DosError&) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      const bool current = impl_->listingCurrent(Parent(*it));
      const int r = ::rmdir(it->c_str());
      impl_->ownChange(*it, current && r == 0, false);
    }
    throw;
  }
}

std::string HostFiles::makeScratchFolderExact(const std::string& prefix) {
  impl_->checkPower();
  std::string path = prefix + "XXXXXX";
  if (const int e = faults_.check(FileOp::kMakeFolder)) throw DosError(e, path);
  const bool current = impl_->listingCurrent(Parent(path));
  if (::mkdtemp(path.data()) == nullptr) {
    const int e = errno;
    impl_->ownChange(path, false, true);
    throw DosError(ErrorFromErrno(e), HostReason(e, prefix + "XXXXXX"));
  }
  impl_->ownChange(path, current, true);
  return path;
}

void HostFiles::removeFolderTreeExact(const std::string& hostPath) {
  impl_->checkPower();
  const std::string path = WithoutTrailingSlashes(hostPath);
  if (const int e = faults_.check(FileOp::kRemoveFolder)) throw DosError(e, path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, path));
  }
  if (!S_ISDIR(st.st_mode)) throw DosError(err::kPathFileAccessError, path + ": not a folder");
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, path));
  }
  FirstFailure failed;
  EmptyFolder(dir, path, failed);
  ::close(dir);
  const bool current = impl_->listingCurrent(Parent(path));
  const int r = ::rmdir(path.c_str());
  if (r != 0) failed.note(errno, path);
  impl_->ownChange(path, current && r == 0, false);
  // Listings kept of folders inside are of folders no longer there.
  for (auto it = impl_->listings.begin(); it != impl_->listings.end();) {
    const std::string& kept = it->first;
    const bool inside = kept == path || (kept.size() > path.size() && kept.starts_with(path) &&
                                         kept[path.size()] == '/');
    it = inside ? impl_->listings.erase(it) : std::next(it);
  }
  if (failed.error != 0)
    throw DosError(ErrorFromErrno(failed.error), HostReason(failed.error, failed.name));
}

}  // namespace vwk
