#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/error.h"

namespace vwk {

int FaultPlan::check(FileOp op) {
  int fired = 0;
  for (auto it = faults.begin(); it != faults.end();) {
    if (it->op != op) {
      ++it;
      continue;
    }
    --it->countdown;
    const bool fires = it->countdown == 0 || (it->sticky && it->countdown < 0);
    if (fires && fired == 0) fired = it->error;
    if (fires && !it->sticky) {
      it = faults.erase(it);
    } else {
      ++it;
    }
  }
  return fired;
}

namespace {

std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string CurrentDirectory() {
  std::string buf(PATH_MAX, '\0');
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// Absolute, canonical form of a drive directory (as given when it does not
// exist, so that it reports "not ready" later).
std::string CanonicalDir(const std::string& dir) {
  if (char* real = ::realpath(dir.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  std::string out = dir;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The entry of `dir` whose name equals `name` without regard to case: the
// exact spelling when it exists, else the first in byte order. With
// wantDir only directories count.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name, bool wantDir) {
  const std::string exact = Join(dir, name);
  if (wantDir ? IsDirectory(exact) : Exists(exact)) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    if (!dosname::EqualIgnoringCase(entry, name)) continue;
    if (wantDir && !IsDirectory(Join(dir, entry))) continue;
    if (!best || entry < *best) best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

}  // namespace

struct HostFiles::Impl {
  std::map<char, std::string> drives;  // letter -> canonical host directory
  struct OpenFile {
    bool writable = false;
    bool dirty = false;
  };
  std::map<int, OpenFile> open;  // handle (the descriptor) -> state

  explicit Impl(std::map<char, std::string> map) {
    for (auto& [letter, dir] : map) {
      if (dir.empty()) continue;
      drives[dosname::UpperAscii(letter)] = CanonicalDir(dir);
    }
    if (!drives.count('C')) drives['C'] = "/";
  }

  const std::string& driveDir(char letter) const {
    const auto it = drives.find(dosname::UpperAscii(letter));
    if (it == drives.end()) {
      throw DosError(err::kDiskNotReady, std::string(1, letter) + ":");
    }
    return it->second;
  }

  char currentDrive() const {
    const std::string cwd = CurrentDirectory();
    char best = 'C';
    std::size_t bestLen = 0;
    bool found = false;
    for (const auto& [letter, dir] : drives) {
      const bool inside = dir == "/" || cwd == dir ||
                          (cwd.size() > dir.size() && cwd.compare(0, dir.size(), dir) == 0 &&
                           cwd[dir.size()] == '/');
      if (inside && (!found || dir.size() > bestLen)) {
        best = letter;
        bestLen = dir.size();
        found = true;
      }
    }
    return best;
  }

  // The host directory a parsed name starts from.
  std::string base(const dosname::ParsedName& p, std::string& root) const {
    const char current = currentDrive();
    const char drive = p.drive ? p.drive : current;
    root = driveDir(drive);
    if (!IsDirectory(root)) throw DosError(err::kDiskNotReady, std::string(1, drive) + ":");
    if (p.absolute) return root;
    if (drive == current) return CurrentDirectory();
    return root;
  }

  // Walks the first `count` components as directories.
  std::string walk(const dosname::ParsedName& p, std::size_t count) const {
    std::string root;
    std::string dir = base(p, root);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& part = p.parts[i];
      if (part == ".") continue;
      if (part == "..") {
        if (dir == root || dir == "/") throw DosError(err::kPathNotFound, part);
        dir = Parent(dir);
        continue;
      }
      if (dosname::HasWildcard(part)) throw DosError(err::kPathNotFound, part);
      const auto entry = MatchEntry(dir, part, true);
      if (!entry) throw DosError(err::kPathNotFound, Join(dir, part));
      dir = Join(dir, *entry);
    }
    return dir;
  }

  std::string resolve(std::string_view dosName, bool mustExist) const {
    const dosname::ParsedName p = dosname::Parse(dosName);
    for (const auto& part : p.parts) {
      if (dosname::HasWildcard(part)) throw DosError(err::kBadFileName, std::string(dosName));
    }
    if (p.parts.empty() || p.trailingSeparator) return walk(p, p.parts.size());
    const std::string& last = p.parts.back();
    if (last == "." || last == "..") return walk(p, p.parts.size());
    const std::string dir = walk(p, p.parts.size() - 1);
    if (const auto entry = MatchEntry(dir, last, false)) return Join(dir, *entry);
    if (mustExist) throw DosError(err::kFileNotFound, std::string(dosName));
    return Join(dir, last);
  }

  OpenFile& file(int handle) {
    const auto it = open.find(handle);
    if (it == open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
    return it->second;
  }
};

HostFiles::HostFiles() {
  std::map<char, std::string> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string var = std::string("VWK_DRIVE_") + letter;
    if (const char* dir = std::getenv(var.c_str()); dir != nullptr && *dir != '\0') {
      drives[letter] = dir;
    }
  }
  impl_ = std::make_unique<Impl>(std::move(drives));
}

HostFiles::HostFiles(std::map<char, std::string> drives)
    : impl_(std::make_unique<Impl>(std::move(drives))) {}

HostFiles::~HostFiles() {
  for (const auto& [fd, state] : impl_->open) ::close(fd);
}

std::string HostFiles::resolve(std::string_view dosName, bool mustExist) const {
  return impl_->resolve(dosName, mustExist);
}

std::vector<DirEntry> HostFiles::find(std::string_view dosPattern) const {
  const dosname::ParsedName p = dosname::Parse(dosPattern);
  std::vector<DirEntry> found;
  if (p.parts.empty() || p.trailingSeparator) return found;
  const std::string& pattern = p.parts.back();
  if (pattern == "." || pattern == "..") return found;
  std::string dir;
  try {
    dir = impl_->walk(p, p.parts.size() - 1);
  } catch (const DosError& e) {
    if (e.number() == err::kPathNotFound) return found;
    throw;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view hostName(e->d_name);
    const auto shortName = dosname::ShortName(hostName);
    if (!shortName || !dosname::Matches(pattern, *shortName)) continue;
    const std::string path = Join(dir, hostName);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Names that differ only in case show as one: keep the upper-case
    // spelling, else the first in byte order.
    const auto same = std::find_if(found.begin(), found.end(),
                                   [&](const DirEntry& f) { return f.name == *shortName; });
    if (same != found.end()) {
      const std::string sameHost = same->hostPath.substr(dir.size() + (dir == "/" ? 0 : 1));
      const bool better = hostName == *shortName || (sameHost != *shortName && hostName < sameHost);
      if (!better) continue;
      found.erase(same);
    }
    found.push_back({*shortName, path, static_cast<std::int64_t>(st.st_size)});
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return found;
}

int HostFiles::open(std::string_view dosName, OpenHow how) {
  if (const int e = faults_.check(FileOp::kOpen)) throw DosError(e, std::string(dosName));
  const std::string path = impl_->resolve(dosName, how == OpenHow::kRead);
  int flags = O_CLOEXEC;
  switch (how) {
    case OpenHow::kRead:
      flags |= O_RDONLY;
      break;
    case OpenHow::kReadWrite:
    case OpenHow::kAppend:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenHow::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  bool writable = how != OpenHow::kRead;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && how == OpenHow::kReadWrite && (errno == EACCES || errno == EROFS) && Exists(path)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    writable = false;
  }
  if (fd < 0) ThrowErrno(errno, path);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosError(err::kPathFileAccessError, path);
  }
  ++counters_.opens;
  impl_->open[fd] = {writable, false};
  return fd;
}

std::size_t HostFiles::readAt(int handle, std::int64_t offset, void* buffer, std::size_t count) {
  if (const int e = faults_.check(FileOp::kRead)) throw DosError(e);
  impl_->file(handle);
  if (offset < 0) throw DosError(err::kBadRecordNumber);
  ++counters_.reads;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(handle, out + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void HostFiles::writeAt(int handle, std::int64_t offset, const void* data, std::size_t count) {
  if (const int e = faults_.check(FileOp::kWrite)) throw DosError(e);
  auto& state = impl_->file(handle);
  if (!state.writable) throw DosError(err::kPermissionDenied);
  if (offset < 0) throw DosError(err::kBadRecordNumber);
  ++counters_.writes;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(handle, in + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) throw DosError(err::kDiskFull);
    done += static_cast<std::size_t>(n);
    state.dirty = true;
  }
}

std::int64_t HostFiles::length(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  struct stat st;
  if (::fstat(handle, &st) != 0) ThrowErrno(errno);
  return static_cast<std::int64_t>(st.st_size);
}

void HostFiles::truncate(int handle, std::int64_t length) {
  if (const int e = faults_.check(FileOp::kWrite)) throw DosError(e);
  auto& state = impl_->file(handle);
  if (!state.writable) throw DosError(err::kPermissionDenied);
  if (length < 0) throw DosError(err::kIllegalFunctionCall);
  if (::ftruncate(handle, static_cast<off_t>(length)) != 0) ThrowErrno(errno);
  state.dirty = true;
}

void HostFiles::flush(int handle) {
  auto& state = impl_->file(handle);
  if (!state.dirty) return;
  // Pipes and devices cannot be synced; that is not a failure.
  if (::fdatasync(handle) != 0 && errno != EINVAL && errno != EROFS) ThrowErrno(errno);
  state.dirty = false;
}

void HostFiles::close(int handle) {
  if (const int e = faults_.check(FileOp::kClose)) throw DosError(e);
  impl_->file(handle);
  impl_->open.erase(handle);
  if (::close(handle) != 0 && errno != EINTR) ThrowErrno(errno);
}

void HostFiles::rename(std::string_view fromDos, std::string_view toDos) {
  if (const int e = faults_.check(FileOp::kRename)) throw DosError(e, std::string(fromDos));
  const std::string from = impl_->resolve(fromDos, true);
  std::string to = impl_->resolve(toDos, false);
  struct stat a, b;
  if (::lstat(to.c_str(), &b) == 0) {
    if (::lstat(from.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      // The same file under another case: take the new spelling.
      const auto parts = dosname::Parse(toDos).parts;
      if (parts.empty()) throw DosError(err::kPathFileAccessError, to);
      to = Join(Parent(to), parts.back());
    } else {
      throw DosError(err::kPathFileAccessError, to);
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, to);
}

void HostFiles::remove(std::string_view dosName) {
  if (const int e = faults_.check(FileOp::kRemove)) throw DosError(e, std::string(dosName));
  const std::string path = impl_->resolve(dosName, true);
  if (IsDirectory(path)) throw DosError(err::kPathFileAccessError, path);
  if (::unlink(path.c_str()) != 0) ThrowErrno(errno, path);
}

void HostFiles::changeDirectory(std::string_view dosPath) {
  std::string path;
  try {
    path = impl_->resolve(dosPath, true);
  } catch (const DosError& e) {
    if (e.number() == err::kFileNotFound) throw DosError(err::kPathNotFound, std::string(dosPath));
    throw;
  }
  if (!IsDirectory(path)) throw DosError(err::kPathNotFound, path);
  if (::chdir(path.c_str()) != 0) {
    const int e = errno;
    if (e == ENOENT) throw DosError(err::kPathNotFound, path);
    ThrowErrno(e, path);
  }
}

char HostFiles::currentDrive() const {
  return impl_->currentDrive();
}

std::int64_t HostFiles::freeSpace(char driveLetter) const {
  const char current = impl_->currentDrive();
  const char drive = driveLetter == 0 ? current : dosname::UpperAscii(driveLetter);
  const std::string dir = drive == current ? CurrentDirectory() : impl_->driveDir(drive);
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) {
    if (errno == ENOENT) throw DosError(err::kDiskNotReady, dir);
    ThrowErrno(errno, dir);
  }
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace vwk
