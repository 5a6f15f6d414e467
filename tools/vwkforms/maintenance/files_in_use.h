// The files of an application while a tool works on them: held against the
// program and the other tools, and brought back to a finished state first.
#pragma once

#include <string>
#include <vector>

#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk::forms {

class FilesInUse {
 public:
  // Takes the exclusive locks of the data files of all forms of the
  // application (never waiting). ToolError naming the file when another
  // program holds one.
  FilesInUse(AppFiles& app, const std::vector<std::string>& forms);
  ~FilesInUse();
  FilesInUse(const FilesInUse&) = delete;
  FilesInUse& operator=(const FilesInUse&) = delete;

  // Rolls back what an interrupted program or tool left: journals beside the
  // data files and an interrupted pack. Returns what it did.
  std::vector<std::string> recover();

 private:
  void release() noexcept;

  AppFiles& app_;
  std::vector<int> handles_;
};

}  // namespace vwk::forms
