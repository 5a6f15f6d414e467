#include "platform/replacing_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/error.h"

namespace vwk {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

// The target's name on a failure of its temporary: the user knows the
// file, not the temporary.
[[noreturn]] void Rethrow(const DosError& e, const std::string& temp, const std::string& path) {
  std::string detail = e.detail();
  if (detail.starts_with(temp)) detail = path + detail.substr(temp.size());
  throw DosError(e.number(), detail.empty() ? path : detail);
}

}  // namespace

ReplacingFile::ReplacingFile(HostFiles& files, std::string hostPath, bool mayReplace,
                             Durability durability)
    : files_(files), name_(std::move(hostPath)), mayReplace_(mayReplace), durability_(durability) {
  std::error_code ec;
  path_ = std::filesystem::absolute(name_, ec).string();
  if (ec || name_.empty()) throw DosError(err::kBadFileName, name_);
  files_.removeStaleTemporariesExact(path_);
  try {
    handle_ = files_.createTemporaryExact(path_, temp_);
  } catch (const DosError& e) {
    Rethrow(e, temp_, name_);
  }
}

ReplacingFile::~ReplacingFile() {
  discard();
}

void ReplacingFile::discard() {
  if (done_) return;
  done_ = true;
  // Called from the destructor too, while a failure (a power cut among
  // them) may be on its way out: nothing here may throw.
  try {
    if (handle_ >= 0) files_.close(handle_);
  } catch (...) {
  }
  handle_ = -1;
  try {
    files_.removeExact(temp_);
  } catch (...) {
  }
}

void ReplacingFile::writeOut(std::string_view bytes) {
  if (bytes.empty()) return;
  try {
    files_.writeAt(handle_, written_, bytes.data(), bytes.size());
  } catch (const DosError& e) {
    discard();
    Rethrow(e, temp_, name_);
  }
  written_ += static_cast<std::int64_t>(bytes.size());
}

void ReplacingFile::ownerOnly() {
  if (done_ || handle_ < 0) throw DosError(err::kBadFileNameOrNumber, name_ + ": already written");
  // On the open temporary itself: no name is looked up, so nothing planted
  // in the folder meanwhile is changed instead.
  if (::fchmod(handle_, S_IRUSR | S_IWUSR) != 0) {
    const int e = errno;
    discard();
    throw DosError(ErrorFromErrno(e), HostReason(e, name_));
  }
}

void ReplacingFile::flush() {
  writeOut(buffer_);
  buffer_.clear();
}

void ReplacingFile::write(std::string_view bytes) {
  if (done_) throw DosError(err::kBadFileNameOrNumber, name_ + ": already written");
  if (buffer_.size() + bytes.size() < kBufferBytes) {
    buffer_ += bytes;
    return;
  }
  // A large piece (a whole data file) goes straight to the temporary: a
  // copy of it in the buffer would double what the writer holds.
  flush();
  if (bytes.size() >= kBufferBytes) {
    writeOut(bytes);
  } else {
    buffer_ += bytes;
  }
}

void ReplacingFile::finishWriting() {
  if (done_) throw DosError(err::kBadFileNameOrNumber, name_ + ": already written");
  if (handle_ < 0) return;
  flush();
  try {
    if (durability_ == Durability::kSynced) files_.sync(handle_);
    const int h = handle_;
    handle_ = -1;
    files_.close(h);
  } catch (const DosError& e) {
    discard();
    Rethrow(e, temp_, name_);
  }
}

void ReplacingFile::commit() {
  finishWriting();
  try {
    files_.renameExact(temp_, path_, mayReplace_);
  } catch (const DosError& e) {
    discard();
    Rethrow(e, path_, name_);
  }
  done_ = true;
  if (durability_ == Durability::kCacheOnly) return;
  try {
    files_.syncDirectoryExact(path_);
  } catch (const DosError& e) {
    Rethrow(e, path_, name_);
  }
}

void WriteFileReplacing(HostFiles& files, const std::string& hostPath, std::string_view bytes,
                        bool mayReplace, Durability durability, Access access) {
  ReplacingFile f(files, hostPath, mayReplace, durability);
  if (access == Access::kOwnerOnly) f.ownerOnly();
  f.write(bytes);
  f.commit();
}

}  // namespace vwk
