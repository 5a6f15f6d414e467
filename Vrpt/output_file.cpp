#include "Vrpt/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Vrpt/report_error.h"
#include "platform/error.h"
#include "platform/quit_signal.h"

namespace vwk::report {

namespace {

constexpr std::size_t kMaxDefinitionBytes = 1 << 20;

[[noreturn]] void FailErrno(int e, const std::string& path) {
  throw ReportError{HostReason(e, path)};
}

// "PATH: reason" from the host layer's error. A detail that only names the
// file (a failure the host did not word) gets the error number's text.
[[noreturn]] void Fail(const DosError& e, const std::string& path) {
  const std::string& detail = e.detail();
  if (detail.find(": ") != std::string::npos) throw ReportError{detail};
  std::string reason = ErrorText(e.number());
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  throw ReportError{(detail.empty() ? path : detail) + ": " + reason};
}

// A request to end the program stops the output where it is.
void CheckNotEnding(const std::string& path) {
  if (const int sig = quit::Requested()) {
    throw ReportError{path + ": not written, the program was asked to end (signal " +
                      std::to_string(sig) + ")"};
  }
}

}  // namespace

OutputFile::OutputFile(std::string path, bool replace, HostFiles* files) : path_(std::move(path)) {
  if (path_.empty()) throw ReportError{"no output file named"};
  struct stat st {};
  if (!replace && ::lstat(path_.c_str(), &st) == 0)
    throw ReportError{path_ + ": exists, give --force to replace it"};
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ReportError{path_ + ": not a regular file"};
  CheckNotEnding(path_);
  if (!files) {
    own_ = std::make_unique<HostFiles>(std::map<char, std::string>{{'C', "/"}});
    files = own_.get();
  }
  try {
    file_ = std::make_unique<ReplacingFile>(*files, path_, replace);
  } catch (const DosError& e) {
    Fail(e, path_);
  }
}

OutputFile::~OutputFile() = default;

void OutputFile::Write(std::string_view bytes) {
  CheckNotEnding(path_);
  try {
    file_->write(bytes);
  } catch (const DosError& e) {
    Fail(e, path_);
  }
}

void OutputFile::Commit() {
  CheckNotEnding(path_);
  try {
    file_->commit();
  } catch (const DosError& e) {
    if (e.number() == err::kFileAlreadyExists)
      throw ReportError{path_ + ": exists, give --force to replace it"};
    Fail(e, path_);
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
      // Saved first, because close() may change errno.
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
