#include "Vrpt/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "VWK-DB/view/forms_io.h"
#include "Vrpt/report_error.h"
#include "platform/error.h"

namespace vwk::report {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::size_t kMaxDefinitionBytes = 1 << 20;

[[noreturn]] void FailErrno(int e, const std::string& path) {
  throw ReportError{HostReason(e, path)};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

OutputFile::OutputFile(std::string path, bool replace, HostFiles* files)
    : files_(files), path_(std::move(path)), replace_(replace) {
  if (path_.empty()) throw ReportError{"no output file named"};
  if (!replace_ && Exists(path_)) throw ReportError{path_ + ": exists, give --force to replace it"};
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ReportError{path_ + ": not a regular file"};
  if (!files_) {
    own_ = std::make_unique<HostFiles>(std::map<char, std::string>{{'C', "/"}});
    files_ = own_.get();
  }
  std::error_code ec;
  target_ = std::filesystem::absolute(path_, ec).string();
  if (ec) FailErrno(ec.value(), path_);
  try {
    // A new file under a name no other program uses, beside the target.
    handle_ = files_->createTemporary(target_, temp_);
  } catch (const DosError& e) {
    Fail(e);
  }
}

OutputFile::~OutputFile() {
  try {
    if (handle_ >= 0) files_->close(handle_);
    if (!committed_ && !temp_.empty()) files_->remove(temp_);
  } catch (const DosError&) {
    // Nothing more can be done about a temporary that will not go.
  }
}

void OutputFile::Fail(const DosError& e) const {
  throw ReportError{path_ + ": " + forms::ErrorReason(e)};
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  try {
    files_->writeAt(handle_, size_, buffer_.data(), buffer_.size());
  } catch (const DosError& e) {
    Fail(e);
  }
  size_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
}

void OutputFile::Write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kBufferBytes) Flush();
}

void OutputFile::Commit() {
  Flush();
  try {
    files_->sync(handle_);
    const int h = handle_;
    handle_ = -1;
    files_->close(h);
    if (replace_) {
      // Renaming puts the file itself where a link may have been: what the
      // link pointed at is never written.
      files_->replaceExact(temp_, target_);
    } else {
      // A file that appeared meanwhile is not replaced: link() refuses it.
      const std::string temp = files_->resolve(temp_, true);
      if (::link(temp.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) throw ReportError{path_ + ": exists, give --force to replace it"};
        FailErrno(errno, path_);
      }
      files_->remove(temp_);
    }
    committed_ = true;
    // The directory entry is made lasting too.
    files_->syncDirectory(target_);
  } catch (const DosError& e) {
    Fail(e);
  }
}

void WriteFileReplacing(const std::string& path, std::string_view bytes, bool replace) {
  OutputFile f(path, replace);
  f.Write(bytes);
  f.Commit();
}

std::string ReadDefinitionText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailErrno(errno, path);
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      FailErrno(e, path);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxDefinitionBytes) {
      ::close(fd);
      throw ReportError{path + ": larger than a definition can be (1 MB)"};
    }
  }
  ::close(fd);
  return text;
}

}  // namespace vwk::report
