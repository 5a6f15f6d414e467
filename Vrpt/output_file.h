// The files the report program writes (its output files and the
// definitions): written under a temporary name beside the target, synced,
// then renamed into place, so a failed run leaves the old file or none. An
// existing file is replaced only when asked to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/host_files.h"

namespace vwk::report {

class OutputFile {
 public:
  // Refuses (ReportError "PATH: exists, give --force to replace it") an
  // existing file unless `replace`; creates the temporary file. The writes
  // go through `files` (tests give theirs, with a fault plan), or through
  // a file layer of its own.
  OutputFile(std::string path, bool replace, HostFiles* files = nullptr);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes);
  // Writes what is buffered, syncs and puts the file in place. Throws
  // ReportError naming the file.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(const DosError& e) const;
  std::unique_ptr<HostFiles> own_;
  HostFiles* files_;
  std::string path_, target_, temp_;  // temp_: the temporary's name in the file layer
  bool replace_;
  int handle_ = -1;
  std::int64_t size_ = 0;
  bool committed_ = false;
  std::string buffer_;
};

// Writes a whole file through OutputFile.
void WriteFileReplacing(const std::string& path, std::string_view bytes, bool replace);

// A definition file's text; ReportError naming the file when it cannot be
// read or is larger than a definition can be (1 MB).
std::string ReadDefinitionText(const std::string& path);

}  // namespace vwk::report
