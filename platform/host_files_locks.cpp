// Advisory locks: whole-file and byte ranges of one open file description
// lock, and who holds them.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>

#include "platform/error.h"
#include "platform/host_files_impl.h"

namespace vwk {

using namespace host_detail;

bool HostFiles::Impl::heldByProgram(int handle, int wanted) const {
  // The identities kept at opening: a lock request makes no system call
  // but the lock's own.
  const auto mine = open.find(handle);
  if (mine == open.end()) return false;
  for (const auto& [other, st] : open) {
    if (other == handle || st.lockHeld < wanted) continue;
    if (st.device == mine->second.device && st.inode == mine->second.inode) return true;
  }
  return false;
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

}  // namespace vwk
