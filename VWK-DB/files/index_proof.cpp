#include "VWK-DB/files/index_proof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/error.h"
#include "platform/host_files.h"
#include "platform/replacing_file.h"

namespace vwk {

namespace {

constexpr std::string_view kHeader = "vwk index proof 1\n";
// A proof names a few files: anything larger is not one.
constexpr std::size_t kMaxProofBytes = 64 * 1024;

// Local file systems whose ctime the kernel sets itself on every change:
// ext2/3/4, xfs, btrfs, tmpfs, f2fs, overlayfs. Not FAT, exFAT or NTFS
// (through FUSE or not: their times are what the driver makes of the
// disk's), nor network file systems (the server's times, another
// machine's clock and caches).
const std::vector<std::int64_t> kKernelTimes = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0xF2F52010,  // f2fs
    0x794C7630,  // overlayfs
};

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Whether every file of `checked` lies on a file system of a kind whose
// ctime the kernel keeps (one statfs per device).
bool OnKernelTimes(const IndexProofs& proofs, const CheckedFiles& checked) {
  std::vector<std::uint64_t> seen;
  const auto fits = [&](const std::string& path, std::uint64_t device) {
    for (const std::uint64_t d : seen) {
      if (d == device) return true;
    }
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    bool known = false;
    for (const std::int64_t kind : proofs.fileSystems) {
      known = known || static_cast<std::int64_t>(fs.f_type) == kind;
    }
    if (known) seen.push_back(device);
    return known;
  };
  if (!fits(checked.dataPath, checked.data.device)) return false;
  for (const CheckedFiles::Index& x : checked.indexes) {
    if (!fits(x.path, x.stamp.device)) return false;
  }
  return true;
}

void PutNumber(std::string& out, std::int64_t v) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
  out += ' ';
}

void PutStamp(std::string& out, const FileStamp& s) {
  PutNumber(out, static_cast<std::int64_t>(s.device));
  PutNumber(out, static_cast<std::int64_t>(s.inode));
  PutNumber(out, s.size);
  PutNumber(out, s.modifiedNs);
  PutNumber(out, s.changedNs);
}

// Reads the words of one line: numbers separated by single blanks, then
// the rest of the line (a path, which may hold blanks).
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}
  bool number(std::int64_t& v) {
    const auto r = std::from_chars(rest_.data(), rest_.data() + rest_.size(), v);
    if (r.ec != std::errc{} || r.ptr == rest_.data() + rest_.size() || *r.ptr != ' ') return false;
    rest_.remove_prefix(static_cast<std::size_t>(r.ptr - rest_.data()) + 1);
    return true;
  }
  bool stamp(FileStamp& s) {
    std::int64_t device = 0, inode = 0;
    if (!number(device) || !number(inode) || !number(s.size) || !number(s.modifiedNs) ||
        !number(s.changedNs))
      return false;
    s.device = static_cast<std::uint64_t>(device);
    s.inode = static_cast<std::uint64_t>(inode);
    return true;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The proof file's bytes as they are, when it is a file this user wrote
// and no other may have written; nothing otherwise. Four system calls.
std::optional<std::string> ReadOwnFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size > 0 &&
      static_cast<std::size_t>(st.st_size) <= kMaxProofBytes) {
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    if (got == static_cast<ssize_t>(text.size())) bytes = std::move(text);
  }
  ::close(fd);
  return bytes;
}

std::int64_t RealTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim),
                   Nanoseconds(st.st_ctim)};
}

std::optional<CheckedFiles> StampAgain(const CheckedFiles& checked) {
  CheckedFiles now = checked;
  const std::optional<FileStamp> data = StampOf(now.dataPath);
  if (!data) return std::nullopt;
  now.data = *data;
  for (CheckedFiles::Index& x : now.indexes) {
    const std::optional<FileStamp> stamp = StampOf(x.path);
    if (!stamp) return std::nullopt;
    x.stamp = *stamp;
  }
  return now;
}

IndexProofs IndexProofs::FromSettings() {
  IndexProofs p;
  p.fileSystems = kKernelTimes;
  const auto absolute = [](const char* v) { return v != nullptr && v[0] == '/'; };
  if (const char* set = std::getenv("VWK_CACHE_DIR")) {
    const std::string_view v(set);
    if (!v.empty() && v != "off") p.folder = std::string(v);
  } else if (const char* xdg = std::getenv("XDG_CACHE_HOME"); absolute(xdg)) {
    p.folder = std::string(xdg) + "/vwk";
  } else if (const char* home = std::getenv("HOME"); absolute(home)) {
    p.folder = std::string(home) + "/.cache/vwk";
  }
  return p;
}

std::int64_t IndexProofs::now() const {
  return clock ? clock() : RealTime();
}

std::string ProofPath(const IndexProofs& proofs, const FileStamp& data) {
  char name[64];
  const int n = std::snprintf(name, sizeof name, "/index-%llx-%llx",
                              static_cast<unsigned long long>(data.device),
                              static_cast<unsigned long long>(data.inode));
  return proofs.folder + std::string(name, static_cast<std::size_t>(n));
}

std::string ProofText(const CheckedFiles& checked) {
  std::string out(kHeader);
  out += "data ";
  PutStamp(out, checked.data);
  PutNumber(out, checked.recordLength);
  PutNumber(out, checked.recordCount);
  out += checked.dataPath;
  out += '\n';
  for (const CheckedFiles::Index& x : checked.indexes) {
    out += "index ";
    PutStamp(out, x.stamp);
    PutNumber(out, static_cast<std::int64_t>(x.source.offset));
    PutNumber(out, static_cast<std::int64_t>(x.source.width));
    PutNumber(out, x.source.textKeys ? 1 : 0);
    out += x.path;
    out += '\n';
  }
  char sum[40];
  const int n =
      std::snprintf(sum, sizeof sum, "end %016llx\n", static_cast<unsigned long long>(Fnv1a(out)));
  out.append(sum, static_cast<std::size_t>(n));
  return out;
}

std::optional<CheckedFiles> ParseProof(std::string_view text) {
  if (!text.starts_with(kHeader) || !text.ends_with('\n')) return std::nullopt;
  const std::size_t endAt = text.rfind("end ");
  if (endAt == std::string_view::npos || (endAt > 0 && text[endAt - 1] != '\n')) {
    return std::nullopt;
  }
  char sum[40];
  const int n = std::snprintf(sum, sizeof sum, "end %016llx\n",
                              static_cast<unsigned long long>(Fnv1a(text.substr(0, endAt))));
  if (text.substr(endAt) != std::string_view(sum, static_cast<std::size_t>(n))) {
    return std::nullopt;
  }
  CheckedFiles checked;
  bool haveData = false;
  std::string_view body = text.substr(kHeader.size(), endAt - kHeader.size());
  while (!body.empty()) {
    const std::size_t eol = body.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view line = body.substr(0, eol);
    body.remove_prefix(eol + 1);
    if (line.starts_with("data ") && !haveData) {
      LineReader r(line.substr(5));
      std::int64_t length = 0, count = 0;
      if (!r.stamp(checked.data) || !r.number(length) || !r.number(count) || r.rest().empty())
        return std::nullopt;
      checked.recordLength = static_cast<int>(length);
      checked.recordCount = static_cast<int>(count);
      checked.dataPath = std::string(r.rest());
      haveData = true;
    } else if (line.starts_with("index ") && haveData) {
      LineReader r(line.substr(6));
      CheckedFiles::Index x;
      std::int64_t offset = 0, width = 0, textKeys = 0;
      if (!r.stamp(x.stamp) || !r.number(offset) || !r.number(width) || !r.number(textKeys) ||
          offset < 0 || width < 0 || (textKeys != 0 && textKeys != 1) || r.rest().empty())
        return std::nullopt;
      x.source = {static_cast<std::size_t>(offset), static_cast<std::size_t>(width), textKeys == 1};
      x.path = std::string(r.rest());
      checked.indexes.push_back(std::move(x));
    } else {
      return std::nullopt;
    }
  }
  if (!haveData) return std::nullopt;
  return checked;
}

bool Proven(const IndexProofs& proofs, const CheckedFiles& before, const CheckedFiles& now) {
  if (!proofs.on() || before != now || now.indexes.empty()) return false;
  if (!OnKernelTimes(proofs, now)) return false;
  const std::optional<std::string> bytes = ReadOwnFile(ProofPath(proofs, now.data));
  if (!bytes) return false;
  const std::optional<CheckedFiles> kept = ParseProof(*bytes);
  if (!kept || kept->dataPath != now.dataPath || kept->data != now.data ||
      kept->recordLength != now.recordLength || kept->recordCount != now.recordCount)
    return false;
  // Every index used now was checked then, exactly as it stands.
  for (const CheckedFiles::Index& x : now.indexes) {
    bool found = false;
    for (const CheckedFiles::Index& k : kept->indexes) found = found || k == x;
    if (!found) return false;
  }
  return true;
}

void RecordProof(IndexProofs& proofs, HostFiles& files, const CheckedFiles& before,
                 const CheckedFiles& after, std::int64_t startedNs) {
  if (!proofs.on() || before != after || after.indexes.empty()) return;
  // Changed too recently: a write in the same tick of the file times as
  // the check would leave the times as the proof has them.
  const auto settled = [&](const FileStamp& s) {
    return startedNs - s.changedNs >= kProofMarginNs;
  };
  if (!settled(after.data)) return;
  for (const CheckedFiles::Index& x : after.indexes) {
    if (!settled(x.stamp) || x.path.find('\n') != std::string::npos) return;
  }
  if (after.dataPath.find('\n') != std::string::npos) return;
  if (!OnKernelTimes(proofs, after)) return;
  try {
    files.makeFolderExact(proofs.folder, true);  // for this user only
  } catch (const DosError&) {
    return;  // no cache: the next opening checks again
  }
  // The indexes of the same data file proven before and not checked now
  // (a reader checks one index, an opening all of them) stay proven.
  const std::string path = ProofPath(proofs, after.data);
  CheckedFiles kept = after;
  if (const std::optional<std::string> bytes = ReadOwnFile(path)) {
    const std::optional<CheckedFiles> old = ParseProof(*bytes);
    if (old && old->dataPath == after.dataPath && old->data == after.data &&
        old->recordLength == after.recordLength && old->recordCount == after.recordCount) {
      for (const CheckedFiles::Index& x : old->indexes) {
        bool checkedNow = false;
        for (const CheckedFiles::Index& y : after.indexes)
          checkedNow = checkedNow || y.path == x.path;
        if (!checkedNow) kept.indexes.push_back(x);
      }
    }
  }
  try {
    // Its reader believes only a file no one else may write.
    WriteFileReplacing(files, path, ProofText(kept), true, Durability::kCacheOnly,
                       Access::kOwnerOnly);
    ++proofs.recorded;
  } catch (const DosError&) {
    // A cache that cannot be written: the next opening checks again.
  }
}

}  // namespace vwk
