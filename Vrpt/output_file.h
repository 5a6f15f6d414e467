// The files the report program writes (its output files and the
// definitions), through the host file layer's replacing write: a temporary
// beside the target, synced, then renamed into place, so a failed run leaves
// the old file or none. An existing file is replaced only when asked to. A
// request to end the program (SIGTERM, SIGHUP, SIGINT) stops the writing at
// the next block: the temporary goes and the target stays as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host_files.h"
#include "platform/replacing_file.h"

namespace vwk::report {

class OutputFile {
 public:
  // Refuses (ReportError "PATH: exists, give --force to replace it") an
  // existing file unless `replace`; creates the temporary file. The writes
  // go through `files` (a test's, with a fault plan) or a file layer of its
  // own.
  OutputFile(std::string path, bool replace, HostFiles* files = nullptr);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Throws ReportError naming the file when the write fails (a full disk,
  // a file-size limit) or a signal asked the program to end.
  void Write(std::string_view bytes);
  // Writes what is buffered, syncs and puts the file in place. Throws
  // ReportError naming the file.
  void Commit();

 private:
  std::string path_;
  std::unique_ptr<HostFiles> own_;
  std::unique_ptr<ReplacingFile> file_;
};

// Writes a whole file through OutputFile.
void WriteFileReplacing(const std::string& path, std::string_view bytes, bool replace);

// A definition file's text; ReportError naming the file when it cannot be
// read or is larger than a definition can be (1 MB).
std::string ReadDefinitionText(const std::string& path);

}  // namespace vwk::report
