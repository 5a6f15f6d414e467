// Names, folders and drives: DOS names resolved on the host.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

namespace host_detail {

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

std::optional<FolderStamp> StampOf(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{
      st.st_dev, st.st_ino,
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace host_detail

const std::vector<HostFiles::Impl::Entry>* HostFiles::Impl::listing(const std::string& dir) const {
  const auto stamp = StampOf(dir);
  if (!stamp) {
    listings.erase(dir);
    return nullptr;
  }
  const auto it = listings.find(dir);
  if (it != listings.end() && it->second.stamp == *stamp) return &it->second.names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    listings.erase(dir);
    return nullptr;
  }
  ++directoryReads;
  Listing fresh{*stamp, {}};
  while (const dirent* e = ::readdir(d)) {
    fresh.names.push_back({e->d_name, dosname::ShortName(e->d_name)});
  }
  ::closedir(d);
  // Stamped before reading: a change made meanwhile leaves a newer stamp
  // on the folder, and the next lookup reads it again.
  return &(listings[dir] = std::move(fresh)).names;
}

bool HostFiles::Impl::listingCurrent(const std::string& dir) const {
  const auto it = listings.find(dir);
  return it != listings.end() && StampOf(dir) == it->second.stamp;
}

void HostFiles::Impl::ownChange(const std::string& path, bool wasCurrent, bool added) {
  const std::string dir = Parent(path);
  const auto it = listings.find(dir);
  if (it == listings.end()) return;
  const auto stamp = StampOf(dir);
  if (!wasCurrent || !stamp) {
    listings.erase(it);
    return;
  }
  const std::string name = path.substr(path.find_last_of('/') + 1);
  auto& names = it->second.names;
  const auto at =
      std::find_if(names.begin(), names.end(), [&](const Entry& e) { return e.name == name; });
  if (added && at == names.end()) names.push_back({name, dosname::ShortName(name)});
  if (!added && at != names.end()) names.erase(at);
  it->second.stamp = *stamp;
}

std::optional<std::string> HostFiles::Impl::matchEntry(const std::string& dir,
                                                       std::string_view name, bool wantDir) const {
  const std::string exact = Join(dir, name);
  if (wantDir ? IsDirectory(exact) : Exists(exact)) return std::string(name);
  const std::vector<Entry>* names = listing(dir);
  if (names == nullptr) return std::nullopt;
  std::optional<std::string> best;
  for (const Entry& listed : *names) {
    const std::string& entry = listed.name;
    if (!dosname::EqualIgnoringCase(entry, name)) continue;
    if (wantDir && !IsDirectory(Join(dir, entry))) continue;
    if (!best || entry < *best) best = entry;
  }
  return best;
}

HostFiles::Impl::Impl(std::map<char, std::string> map) {
  for (auto& [letter, dir] : map) {
    if (dir.empty()) continue;
    drives[dosname::UpperAscii(letter)] = CanonicalDir(dir);
  }
  if (!drives.count('C')) drives['C'] = "/";
}

const std::string& HostFiles::Impl::driveDir(char letter) const {
  const auto it = drives.find(dosname::UpperAscii(letter));
  if (it == drives.end()) {
    throw DosError(err::kDiskNotReady, std::string(1, letter) + ":");
  }
  return it->second;
}

const std::string& HostFiles::Impl::currentDirectory() const {
  if (!cwd || !keepNames) cwd = CurrentDirectory();
  return *cwd;
}

void HostFiles::Impl::forgetCurrentDirectory() const {
  cwd.reset();
  rootsReady.clear();
}

char HostFiles::Impl::currentDrive() const {
  return driveOf(currentDirectory());
}

char HostFiles::Impl::driveOf(const std::string& cwd) const {
  char best = 'C';
  std::size_t bestLen = 0;
  bool found = false;
  for (const auto& [letter, dir] : drives) {
    const bool inside =
        dir == "/" || cwd == dir ||
        (cwd.size() > dir.size() && cwd.compare(0, dir.size(), dir) == 0 && cwd[dir.size()] == '/');
    if (inside && (!found || dir.size() > bestLen)) {
      best = letter;
      bestLen = dir.size();
      found = true;
    }
  }
  return best;
}

std::string HostFiles::Impl::base(const dosname::ParsedName& p, std::string& root) const {
  // The current directory only matters when the name leaves out the drive
  // or starts below the root.
  const bool needCurrent = !p.drive || !p.absolute;
  const std::string* here = needCurrent ? &currentDirectory() : nullptr;
  const char current = here ? driveOf(*here) : 0;
  const char drive = p.drive ? p.drive : current;
  root = driveDir(drive);
  if (!keepNames || rootsReady.find(drive) == std::string::npos) {
    if (!IsDirectory(root)) throw DosError(err::kDiskNotReady, std::string(1, drive) + ":");
    if (keepNames) rootsReady += drive;
  }
  if (p.absolute) return root;
  if (drive == current) return *here;
  return root;
}

std::string HostFiles::Impl::walk(const dosname::ParsedName& p, std::size_t count) const {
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
    const auto entry = matchEntry(dir, part, true);
    if (!entry) throw DosError(err::kPathNotFound, Join(dir, part));
    dir = Join(dir, *entry);
  }
  return dir;
}

std::string HostFiles::Impl::resolve(std::string_view dosName, bool* found) const {
  const dosname::ParsedName p = dosname::Parse(dosName);
  for (const auto& part : p.parts) {
    if (dosname::HasWildcard(part)) throw DosError(err::kBadFileName, std::string(dosName));
  }
  if (found) *found = true;
  if (p.parts.empty() || p.trailingSeparator) return walk(p, p.parts.size());
  const std::string& last = p.parts.back();
  if (last == "." || last == "..") return walk(p, p.parts.size());
  const std::string dir = walk(p, p.parts.size() - 1);
  if (const auto entry = matchEntry(dir, last, false)) return Join(dir, *entry);
  if (found) *found = false;
  return Join(dir, last);
}

std::optional<std::string> HostFiles::Impl::spelledPath(std::string_view dosName) const {
  const dosname::ParsedName p = dosname::Parse(dosName);
  for (const auto& part : p.parts) {
    if (dosname::HasWildcard(part)) throw DosError(err::kBadFileName, std::string(dosName));
  }
  if (p.parts.empty() || p.trailingSeparator) return std::nullopt;
  const std::string& last = p.parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return Join(walk(p, p.parts.size() - 1), last);
}

std::string HostFiles::Impl::resolve(std::string_view dosName, bool mustExist) const {
  bool found = true;
  std::string path = resolve(dosName, mustExist ? &found : nullptr);
  if (!found) throw DosError(err::kFileNotFound, std::string(dosName));
  return path;
}

HostFiles::HostFiles() {
  std::map<char, std::string> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string var = std::string("VWK_DRIVE_") + letter;
    if (const char* dir = std::getenv(var.c_str()); dir != nullptr && *dir != '\0') {
      drives[letter] = dir;
    }
  }
  impl_ = std::make_unique<Impl>(std::move(drives));
  if (const char* sync = std::getenv("VWK_SYNC"); sync != nullptr && std::strcmp(sync, "0") == 0) {
    syncEnabled_ = false;
  }
}

HostFiles::HostFiles(std::map<char, std::string> drives)
    : impl_(std::make_unique<Impl>(std::move(drives))) {}

HostFiles::~HostFiles() {
  impl_->stopTracking();
  for (const auto& [fd, state] : impl_->open) ::close(fd);
}

std::string HostFiles::resolve(std::string_view dosName, bool mustExist) const {
  return impl_->resolve(dosName, mustExist);
}

std::optional<std::string> HostFiles::existing(std::string_view dosName) const {
  bool found = false;
  std::string path = impl_->resolve(dosName, &found);
  if (!found) return std::nullopt;
  return path;
}

void HostFiles::forgetListings() {
  impl_->listings.clear();
  impl_->forgetCurrentDirectory();
}

void HostFiles::keepNamesBetweenWaits() {
  impl_->keepNames = true;
}

long HostFiles::directoryReads() const {
  return impl_->directoryReads;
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
  // A plain upper-case 8.3 name that is there with that very spelling is
  // what the listing would give (that spelling wins over its case
  // variants): one stat answers, and the folder's stamp is not asked.
  if (!dosname::HasWildcard(pattern) && dosname::ShortName(pattern) == pattern) {
    const std::string path = Join(dir, pattern);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found.push_back(
          {pattern, path, static_cast<std::int64_t>(st.st_size),
           static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
      return found;
    }
  }
  const std::vector<Impl::Entry>* names = impl_->listing(dir);
  if (names == nullptr) return found;
  for (const Impl::Entry& listed : *names) {
    const std::string& hostName = listed.name;
    const auto& shortName = listed.shortName;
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
    found.push_back(
        {*shortName, path, static_cast<std::int64_t>(st.st_size),
         static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return found;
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
  impl_->forgetCurrentDirectory();
  if (::chdir(path.c_str()) != 0) {
    const int e = errno;
    if (e == ENOENT) throw DosError(err::kPathNotFound, path);
    ThrowErrno(e, HostReason(e, std::string(dosPath)));
  }
}

char HostFiles::currentDrive() const {
  return impl_->currentDrive();
}

std::int64_t HostFiles::freeSpace(char driveLetter) const {
  const std::string here = impl_->currentDirectory();
  const char current = impl_->driveOf(here);
  const char drive = driveLetter == 0 ? current : dosname::UpperAscii(driveLetter);
  const std::string dir = drive == current ? here : impl_->driveDir(drive);
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) {
    if (errno == ENOENT) throw DosError(err::kDiskNotReady, dir);
    ThrowErrno(errno, dir);
  }
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace vwk
