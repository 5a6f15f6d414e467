// The power-cut simulator: what a file held at its last sync, what folders
// hold on the disk, and what the machine keeps when the power goes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

void HostFiles::Impl::checkPower() const {
  if (cut) throw PowerCut();
}

bool HostFiles::Impl::cutsNow() {
  if (!tracking) return false;
  ++changes;
  return countdown > 0 && --countdown == 0;
}

HostFiles::Impl::Unsynced* HostFiles::Impl::unsyncedOf(int fd, bool create) {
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

void HostFiles::Impl::remember(int fd, std::int64_t from, std::int64_t to) {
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

void HostFiles::Impl::forget(int fd) {
  Unsynced* u = unsyncedOf(fd, false);
  if (u == nullptr) return;
  struct stat st;
  ::fstat(fd, &st);
  ::close(u->fd);
  unsynced.erase(std::make_pair(st.st_dev, st.st_ino));
}

std::string HostFiles::Impl::stash(const std::string& path) {
  const std::string name =
      Join(Parent(path), ".vwkcut" + std::to_string(::getpid()) + "-" + std::to_string(++stashes));
  return ::link(path.c_str(), name.c_str()) == 0 ? name : std::string();
}

void HostFiles::Impl::created(const std::string& path) {
  if (tracking) dirOps.push_back({DirOp::kCreate, path, {}, {}});
}

bool HostFiles::Impl::Touches(const DirOp& op, const std::string& dir) {
  return Parent(op.path) == dir || (op.kind == DirOp::kRename && Parent(op.to) == dir);
}

void HostFiles::Impl::DropStash(const DirOp& op) {
  if (!op.stash.empty()) ::unlink(op.stash.c_str());
}

void HostFiles::Impl::directorySynced(const std::string& dir) {
  std::size_t durable = 0;
  for (std::size_t i = 0; i < dirOps.size(); ++i) {
    if (Touches(dirOps[i], dir)) durable = i + 1;
  }
  for (std::size_t i = 0; i < durable; ++i) DropStash(dirOps[i]);
  dirOps.erase(dirOps.begin(), dirOps.begin() + static_cast<std::ptrdiff_t>(durable));
}

void HostFiles::Impl::undoDirectories() {
  const std::size_t kept = static_cast<std::size_t>(random() % (dirOps.size() + 1));
  for (std::size_t i = dirOps.size(); i-- > kept;) {
    const DirOp& op = dirOps[i];
    switch (op.kind) {
      case DirOp::kCreate:
        // A folder goes once what was made in it has gone (undone first).
        if (::unlink(op.path.c_str()) != 0 && errno == EISDIR) ::rmdir(op.path.c_str());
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

void HostFiles::Impl::powerCut() {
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
        bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(kSector, longest - at)), '\0');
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

void HostFiles::Impl::stopTracking() {
  for (auto& [key, u] : unsynced) ::close(u.fd);
  unsynced.clear();
  for (const DirOp& op : dirOps) DropStash(op);
  dirOps.clear();
  tracking = false;
  countdown = 0;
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
