#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

#include "platform/dos_names.h"
#include "platform/error.h"

namespace vwk {

int FaultPlan::check(FileOp op) {
  for (auto it = actions.begin(); it != actions.end();) {
    if (it->op != op || --it->countdown != 0) {
      ++it;
      continue;
    }
    // Taken out first: the action may itself use files.
    const std::function<void()> run = std::move(it->run);
    actions.erase(it);
    run();
    break;
  }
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

// When two stamps of a folder are equal, its entries are the same (a change
// of an entry moves the modification time, a replaced folder has another
// inode).
struct FolderStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t mtime = 0;  // nanoseconds
  bool operator==(const FolderStamp&) const = default;
};

std::optional<FolderStamp> StampOf(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{
      st.st_dev, st.st_ino,
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

struct HostFiles::Impl {
  std::map<char, std::string> drives;  // letter -> canonical host directory
  struct OpenFile {
    bool writable = false;
    bool dirty = false;
    std::string dosName;
    int lockHeld = 0;  // 0 none, 1 shared, 2 exclusive (taken through this handle)
    std::string path;  // the host path it was opened under
  };
  std::map<int, OpenFile> open;  // handle (the descriptor) -> state

  // Folder listings kept between name lookups: the entry names of a folder
  // as read, used while the folder's stamp is as it was then. Dropped at
  // every wait for input (forgetListings) and by this program's own
  // creations, removals and renames in the folder, so that a change another
  // program makes in the same clock tick as the reading is never hidden for
  // longer than the program's own uninterrupted work.
  struct Entry {
    std::string name;
    std::optional<std::string> shortName;  // dosname::ShortName of it
  };
  struct Listing {
    FolderStamp stamp;
    std::vector<Entry> names;
  };
  mutable std::map<std::string, Listing> listings;
  mutable long directoryReads = 0;

  // The entries of `dir`; nullptr when it cannot be read.
  const std::vector<Entry>* listing(const std::string& dir) const {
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

  // Whether the kept listing of `dir` still shows the folder; asked before a
  // change of the program's own there.
  bool listingCurrent(const std::string& dir) const {
    const auto it = listings.find(dir);
    return it != listings.end() && StampOf(dir) == it->second.stamp;
  }

  // After the program itself added or removed the entry `path`: a listing
  // that was current before takes the change and the folder's new stamp;
  // any other goes.
  void ownChange(const std::string& path, bool wasCurrent, bool added) {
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

  // The entry of `dir` whose name equals `name` without regard to case: the
  // exact spelling when it exists, else the first in byte order. With
  // wantDir only directories count.
  std::optional<std::string> matchEntry(const std::string& dir, std::string_view name,
                                        bool wantDir) const {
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

  // ---- power-cut simulator ----
  // What a file held at its last sync, as far as changes since then touched
  // it: the length then and the old bytes of every 512-byte sector written
  // or cut off since (fewer than 512 where the file ended, none past it).
  struct Unsynced {
    int fd = -1;  // our own descriptor, so the file can be reverted after a close
    std::int64_t syncedLength = 0;
    std::map<std::int64_t, std::string> oldSectors;
  };
  // Creations, removals and renames not yet made durable by a sync of their
  // folder, in the order they were made. A removed or replaced file is kept
  // under a hidden stash name (a hard link) until the operation is durable,
  // so that a cut can put it back.
  struct DirOp {
    enum Kind { kCreate, kRemove, kRename } kind;
    std::string path;   // created, removed or renamed from
    std::string to;     // renamed to
    std::string stash;  // the removed file, or the file a rename replaced
  };
  std::vector<DirOp> dirOps;
  unsigned stashes = 0;
  bool tracking = false;  // armed or counting
  long countdown = 0;     // changes until the cut; 0 = only counting
  long changes = 0;
  bool cut = false;
  std::mt19937_64 random;
  std::map<std::pair<dev_t, ino_t>, Unsynced> unsynced;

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
      const auto entry = matchEntry(dir, part, true);
      if (!entry) throw DosError(err::kPathNotFound, Join(dir, part));
      dir = Join(dir, *entry);
    }
    return dir;
  }

  // The host path of a DOS name; with `found` the last component must exist
  // (*found tells whether it does, and nothing is thrown for a missing one).
  std::string resolve(std::string_view dosName, bool* found) const {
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

  std::string resolve(std::string_view dosName, bool mustExist) const {
    bool found = true;
    std::string path = resolve(dosName, mustExist ? &found : nullptr);
    if (!found) throw DosError(err::kFileNotFound, std::string(dosName));
    return path;
  }

  OpenFile& file(int handle) {
    const auto it = open.find(handle);
    if (it == open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
    return it->second;
  }

  void checkPower() const {
    if (cut) throw PowerCut();
  }

  // Counts one change; true when the power goes now.
  bool cutsNow() {
    if (!tracking) return false;
    ++changes;
    return countdown > 0 && --countdown == 0;
  }

  // Whether another handle of this program holds a whole-file lock on the
  // file of `handle` at least as strong as `wanted` (1 shared, 2 exclusive).
  bool heldByProgram(int handle, int wanted) const {
    struct stat mine {};
    if (::fstat(handle, &mine) != 0) return false;
    for (const auto& [other, st] : open) {
      if (other == handle || st.lockHeld < wanted) continue;
      struct stat theirs {};
      if (::fstat(other, &theirs) == 0 && theirs.st_dev == mine.st_dev &&
          theirs.st_ino == mine.st_ino) {
        return true;
      }
    }
    return false;
  }

  Unsynced* unsyncedOf(int fd, bool create) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return nullptr;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    auto it = unsynced.find(key);
    if (it != unsynced.end()) return &it->second;
    if (!create) return nullptr;
    Unsynced u;
    // A descriptor of its own (not a dup), so that it never holds on to a
    // lock of the program's open file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    u.fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (u.fd < 0) return nullptr;
    u.syncedLength = static_cast<std::int64_t>(st.st_size);
    return &unsynced.emplace(key, std::move(u)).first->second;
  }

  // Remembers the synced bytes of the sectors [from, to) is about to change.
  void remember(int fd, std::int64_t from, std::int64_t to) {
    if (!tracking || to <= from) return;
    Unsynced* u = unsyncedOf(fd, true);
    if (u == nullptr) return;
    for (std::int64_t sector = from / kSector; sector * kSector < to; ++sector) {
      if (u->oldSectors.count(sector)) continue;
      std::string old(kSector, '\0');
      const ssize_t n = ::pread(fd, old.data(), kSector, static_cast<off_t>(sector * kSector));
      old.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      u->oldSectors.emplace(sector, std::move(old));
    }
  }

  void forget(int fd) {
    Unsynced* u = unsyncedOf(fd, false);
    if (u == nullptr) return;
    struct stat st;
    ::fstat(fd, &st);
    ::close(u->fd);
    unsynced.erase(std::make_pair(st.st_dev, st.st_ino));
  }

  // A hard link to `path` under a hidden name beside it (never an 8.3
  // name, so no listing shows it); empty when it cannot be made.
  std::string stash(const std::string& path) {
    const std::string name = Join(
        Parent(path), ".vwkcut" + std::to_string(::getpid()) + "-" + std::to_string(++stashes));
    return ::link(path.c_str(), name.c_str()) == 0 ? name : std::string();
  }

  void created(const std::string& path) {
    if (tracking) dirOps.push_back({DirOp::kCreate, path, {}, {}});
  }

  static bool Touches(const DirOp& op, const std::string& dir) {
    return Parent(op.path) == dir || (op.kind == DirOp::kRename && Parent(op.to) == dir);
  }

  static void DropStash(const DirOp& op) {
    if (!op.stash.empty()) ::unlink(op.stash.c_str());
  }

  // The folder is on the disk: every operation up to the last one in it is
  // durable (they reach the disk in order).
  void directorySynced(const std::string& dir) {
    std::size_t durable = 0;
    for (std::size_t i = 0; i < dirOps.size(); ++i) {
      if (Touches(dirOps[i], dir)) durable = i + 1;
    }
    for (std::size_t i = 0; i < durable; ++i) DropStash(dirOps[i]);
    dirOps.erase(dirOps.begin(), dirOps.begin() + static_cast<std::ptrdiff_t>(durable));
  }

  // Renames a host file; a power cut due at this change falls before or
  // after the rename.
  void renameOnHost(const std::string& from, const std::string& to, std::string_view toDos) {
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

  // Removes a host file; a power cut due at this change falls before or
  // after the removal.
  void removeOnHost(const std::string& path, const std::string& name) {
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

  // The folders as the disk holds them after the cut: an in-order prefix of
  // the operations not yet durable survives, the rest is undone, latest
  // first.
  void undoDirectories() {
    const std::size_t kept = static_cast<std::size_t>(random() % (dirOps.size() + 1));
    for (std::size_t i = dirOps.size(); i-- > kept;) {
      const DirOp& op = dirOps[i];
      switch (op.kind) {
        case DirOp::kCreate:
          ::unlink(op.path.c_str());
          break;
        case DirOp::kRemove:
          ::rename(op.stash.c_str(), op.path.c_str());
          break;
        case DirOp::kRename:
          ::rename(op.to.c_str(), op.path.c_str());
          if (!op.stash.empty()) ::rename(op.stash.c_str(), op.to.c_str());
          break;
      }
    }
    for (std::size_t i = 0; i < kept; ++i) DropStash(dirOps[i]);
    dirOps.clear();
  }

  // The power goes: each file's unsynced writes are kept, dropped or torn.
  [[noreturn]] void powerCut() {
    cut = true;
    for (auto& [key, u] : unsynced) {
      const unsigned fate = static_cast<unsigned>(random() % 3);  // keep, drop, tear
      struct stat st;
      if (fate != 0 && ::fstat(u.fd, &st) == 0) {
        const auto current = static_cast<std::int64_t>(st.st_size);
        const std::int64_t longest = std::max(current, u.syncedLength);
        if (::ftruncate(u.fd, static_cast<off_t>(longest)) != 0) continue;
        for (const auto& [sector, old] : u.oldSectors) {
          if (fate == 2 && random() % 2 == 0) continue;  // this sector made it
          const std::int64_t at = sector * kSector;
          std::string bytes = old;
          bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(kSector, longest - at)),
                       '\0');
          if (!bytes.empty()) {
            [[maybe_unused]] const ssize_t n =
                ::pwrite(u.fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
          }
        }
        std::int64_t length = u.syncedLength;
        if (fate == 2 && current != u.syncedLength) {
          // Anywhere from the old to the new length, at a sector boundary.
          const std::int64_t lo = std::min(current, u.syncedLength);
          const std::int64_t hi = std::max(current, u.syncedLength);
          std::vector<std::int64_t> ends{lo, hi};
          for (std::int64_t b = (lo / kSector + 1) * kSector; b < hi; b += kSector) {
            ends.push_back(b);
          }
          length = ends[static_cast<std::size_t>(random() % ends.size())];
        }
        [[maybe_unused]] const int r = ::ftruncate(u.fd, static_cast<off_t>(length));
      }
      ::close(u.fd);
    }
    unsynced.clear();
    undoDirectories();
    throw PowerCut();
  }

  void stopTracking() {
    for (auto& [key, u] : unsynced) ::close(u.fd);
    unsynced.clear();
    for (const DirOp& op : dirOps) DropStash(op);
    dirOps.clear();
    tracking = false;
    countdown = 0;
  }

  static constexpr std::int64_t kSector = 512;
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

int HostFiles::open(std::string_view dosName, OpenHow how) {
  impl_->checkPower();
  const std::string name(dosName);
  const int fault = faults_.check(FileOp::kOpen);
  // A fault of 70 on a read-write open stands for a file the user may not
  // write: it takes the same way as the host's refusal would.
  const bool denyWrite = fault == err::kPermissionDenied && how == OpenHow::kReadWrite;
  if (fault != 0 && !denyWrite) throw DosError(fault, name);
  const std::string path = impl_->resolve(dosName, how == OpenHow::kRead);
  // O_NONBLOCK: a FIFO or device must never hold the program in open().
  int flags = O_CLOEXEC | O_NONBLOCK;
  bool emptyIt = false;
  switch (how) {
    case OpenHow::kRead:
      flags |= O_RDONLY;
      break;
    case OpenHow::kReadWrite:
    case OpenHow::kAppend:
      // Never through a symbolic link: a link planted in place of a file
      // (or of a missing one) would send the writes elsewhere.
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
    case OpenHow::kCreate:
      // Emptied after the checks below, so that a FIFO or device is never
      // touched and the power-cut simulator sees the bytes go.
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      emptyIt = true;
      break;
    case OpenHow::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  bool writable = how != OpenHow::kRead;
  const bool mayCreate = how != OpenHow::kRead;
  const bool existed =
      !mayCreate || !(impl_->tracking || impl_->listings.count(Parent(path)) != 0) || Exists(path);
  const bool listingCurrent = !existed && impl_->listingCurrent(Parent(path));
  int fd = denyWrite ? -1 : ::open(path.c_str(), flags, 0666);
  if (denyWrite) errno = EACCES;
  if (fd < 0 && how == OpenHow::kReadWrite && (errno == EACCES || errno == EROFS) && Exists(path)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    writable = false;
  }
  if (fd < 0) {
    const int e = errno;
    if (how == OpenHow::kCreateNew && e == EEXIST) throw DosError(err::kFileAlreadyExists, name);
    if (e == EISDIR) throw DosError(err::kPathFileAccessError, name + ": not a regular file");
    if (e == ELOOP && how != OpenHow::kRead) {
      throw DosError(err::kPathFileAccessError, name + ": not a regular file");
    }
    throw DosError(ErrorFromErrno(e), HostReason(e, name));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DosError(err::kPathFileAccessError, name + ": not a regular file");
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  ++counters_.opens;
  if (!existed) {
    impl_->ownChange(path, listingCurrent, true);
    impl_->created(path);
  }
  impl_->open[fd] = {writable, false, name, 0, path};
  if (emptyIt && st.st_size > 0) {
    impl_->remember(fd, 0, static_cast<std::int64_t>(st.st_size));
    if (::ftruncate(fd, 0) != 0) {
      const int e = errno;
      impl_->open.erase(fd);
      impl_->forget(fd);
      ::close(fd);
      throw DosError(ErrorFromErrno(e), HostReason(e, name));
    }
  }
  return fd;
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

bool HostFiles::stillNamed(int handle) const {
  const auto it = impl_->open.find(handle);
  if (it == impl_->open.end()) throw DosError(err::kBadFileNameOrNumber, "handle");
  struct stat there, mine;
  if (::lstat(it->second.path.c_str(), &there) != 0) return false;
  if (::fstat(handle, &mine) != 0) return false;
  return there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
}

void HostFiles::checkStillNamed(int handle) const {
  if (!stillNamed(handle)) {
    throw DosError(err::kPathFileAccessError, nameOf(handle) + ": deleted or replaced while open");
  }
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size)};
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

int CreateTemporary(const std::string& dir, std::string_view stem, std::string& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    path = Join(
        dir.empty() ? std::string(".") : dir,
        std::string(stem) + ".$" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int e = errno;
    if (e != EEXIST || attempt >= 100) throw DosError(ErrorFromErrno(e), HostReason(e, path));
  }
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
      if (errno == EINTR) continue;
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
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(handle, in + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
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
  if (impl_->cutsNow()) impl_->powerCut();
  if (impl_->tracking) {
    impl_->directorySynced(Parent(impl_->resolve(dosNameOfAFileInIt, false)));
    return;
  }
  if (!syncEnabled_) return;
  const std::string dir = Parent(impl_->resolve(dosNameOfAFileInIt, false));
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

void HostFiles::close(int handle) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  const std::string name = state.dosName;
  if (const int e = faults_.check(FileOp::kClose)) throw DosError(e, name);
  impl_->open.erase(handle);
  if (::close(handle) != 0 && errno != EINTR) {
    const int e = errno;
    throw DosError(ErrorFromErrno(e), HostReason(e, name));
  }
}

std::optional<bool> HostFiles::lockSettledEarly(int handle, bool exclusive) {
  impl_->checkPower();
  auto& state = impl_->file(handle);
  if (const int e = faults_.check(FileOp::kLock)) {
    if (e == err::kSharingViolation) return false;
    throw DosError(e, state.dosName);
  }
  if (exclusive && !state.writable) {
    throw DosError(err::kPermissionDenied, state.dosName + ": opened for reading");
  }
  // The lock belongs to the program: a file this program already holds
  // (through another of its handles) is not refused to it again, and under
  // its whole-file lock every range is its own.
  if (impl_->heldByProgram(handle, exclusive ? 2 : 1)) return true;
  return std::nullopt;
}

bool HostFiles::tryLock(int handle, bool exclusive) {
  auto& state = impl_->file(handle);
  if (const auto settled = lockSettledEarly(handle, exclusive)) return *settled;
  const int held = exclusive ? 2 : 1;
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(handle, F_OFD_SETLK, &fl) == 0) {
      state.lockHeld = held;
      return true;
    }
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN || e == EACCES) return false;
    if (e == EINVAL) {
      // A file system without record locks: whole-file locks of the open file.
      if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        state.lockHeld = held;
        return true;
      }
      if (errno == EWOULDBLOCK) return false;
    }
    throw DosError(ErrorFromErrno(e), HostReason(e, state.dosName));
  }
}

void HostFiles::lock(int handle, bool exclusive) {
  if (!tryLock(handle, exclusive)) {
    throw DosError(err::kSharingViolation, nameOf(handle) + ": in use by another program");
  }
}

void HostFiles::unlock(int handle) {
  impl_->checkPower();
  impl_->file(handle).lockHeld = 0;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(handle, F_OFD_SETLK, &fl) != 0) ::flock(handle, LOCK_UN);
}

bool HostFiles::tryLockRange(int handle, std::int64_t start, std::int64_t length, bool exclusive) {
  if (const auto settled = lockSettledEarly(handle, exclusive)) return *settled;
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  for (;;) {
    if (::fcntl(handle, F_OFD_SETLK, &fl) == 0) return true;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN || e == EACCES) return false;
    throw DosError(ErrorFromErrno(e), HostReason(e, nameOf(handle)));
  }
}

void HostFiles::unlockRange(int handle, std::int64_t start, std::int64_t length) {
  impl_->checkPower();
  impl_->file(handle);
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  ::fcntl(handle, F_OFD_SETLK, &fl);
}

std::string HostFiles::lockHolder(int handle, std::int64_t start, std::int64_t length) const {
  // Open file description locks carry no process; the holder is found as
  // the program with a descriptor of the file whose lock list (in its
  // fdinfo) has a lock over the range.
  struct stat mine {};
  if (::fstat(handle, &mine) != 0) return "";
  const std::int64_t last = start + length - 1;
  const pid_t self = ::getpid();
  DIR* procs = ::opendir("/proc");
  if (!procs) return "";
  std::string found;
  while (const dirent* p = ::readdir(procs)) {
    const std::string pid = p->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fdDir = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (!fds) continue;
    while (const dirent* f = ::readdir(fds)) {
      const std::string fd = f->d_name;
      if (fd.empty() || fd.find_first_not_of("0123456789") != std::string::npos) continue;
      if (pid == std::to_string(self) && fd == std::to_string(handle)) continue;
      struct stat st {};
      if (::stat((fdDir + "/" + fd).c_str(), &st) != 0 || st.st_dev != mine.st_dev ||
          st.st_ino != mine.st_ino)
        continue;
      std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
      std::string line;
      bool holds = false;
      while (!holds && std::getline(info, line)) {
        // lock:	1: OFDLCK ADVISORY  WRITE -1 fe:00:1234 START END
        if (!line.starts_with("lock:")) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.size() < 2) continue;
        const std::string& to = w[w.size() - 1];
        const std::string& from = w[w.size() - 2];
        const auto number = [](const std::string& x, std::int64_t& v) {
          const auto [end, ec] = std::from_chars(x.data(), x.data() + x.size(), v);
          return ec == std::errc() && end == x.data() + x.size();
        };
        std::int64_t first = 0, end = INT64_MAX;
        if (!number(from, first) || (to != "EOF" && !number(to, end))) continue;
        holds = first <= last && end >= start;
      }
      if (!holds) continue;
      std::ifstream comm("/proc/" + pid + "/comm");
      std::string name;
      std::getline(comm, name);
      found = (name.empty() ? std::string("a program") : name) + " (process " + pid + ")";
      break;
    }
    ::closedir(fds);
    if (!found.empty()) break;
  }
  ::closedir(procs);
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
    ThrowErrno(e, HostReason(e, std::string(dosPath)));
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

void HostFiles::armPowerCut(long n, std::uint64_t seed) {
  impl_->stopTracking();
  impl_->tracking = true;
  impl_->countdown = n;
  impl_->changes = 0;
  impl_->cut = false;
  impl_->random.seed(seed);
}

void HostFiles::disarmPowerCut() {
  impl_->stopTracking();
  impl_->cut = false;
}

long HostFiles::changesCounted() const {
  return impl_->changes;
}

bool HostFiles::powerIsCut() const {
  return impl_->cut;
}

}  // namespace vwk
