#include "Vrpt/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Vrpt/report_error.h"
#include "platform/error.h"

namespace vwk::report {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::size_t kMaxDefinitionBytes = 1 << 20;

[[noreturn]] void FailErrno(int e, const std::string& path) {
  throw ReportError{HostReason(e, path)};
}

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

OutputFile::OutputFile(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {
  if (path_.empty()) throw ReportError{"no output file named"};
  if (!replace_ && Exists(path_)) throw ReportError{path_ + ": exists, give --force to replace it"};
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ReportError{path_ + ": not a regular file"};
  for (int n = 0; fd_ < 0; ++n) {
    temp_ = DirOf(path_) + "." + BaseOf(path_) + ".tmp" + std::to_string(::getpid()) +
            (n ? "-" + std::to_string(n) : "");
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0 && (errno != EEXIST || n > 100)) FailErrno(errno, path_);
  }
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno, path_);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::Write(std::string_view bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= kBufferBytes) Flush();
}

void OutputFile::Commit() {
  Flush();
  if (::fsync(fd_) != 0) FailErrno(errno, path_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) FailErrno(errno, path_);
  if (replace_) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) FailErrno(errno, path_);
  } else {
    // A file that appeared meanwhile is not replaced: link() refuses it.
    if (::link(temp_.c_str(), path_.c_str()) != 0) {
      if (errno == EEXIST) throw ReportError{path_ + ": exists, give --force to replace it"};
      FailErrno(errno, path_);
    }
    ::unlink(temp_.c_str());
  }
  committed_ = true;
  // The directory entry is made lasting too.
  const std::string dir = DirOf(path_).empty() ? "." : DirOf(path_);
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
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
