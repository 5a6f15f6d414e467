// The files a tool writes, while it writes them: held against the program
// and the other tools with the lock the program holds on the data file of
// the form it has open, and brought back to a finished state first (a
// change a crash left half done, a pack that stopped half way).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk::forms {

// What a tool says when another program has a data file it needs open.
// "FILE is open in another program (HOLDER); close it and try again", the
// holder ("VWK-DB (process 4242)") left out when it cannot be told.
std::string OpenElsewhere(const std::string& dataFile, const std::string& holder = "");

class FilesInUse {
 public:
  // The data files of every form of the application, whatever forms the
  // command names: a pack or a repair of one form also reads and writes the
  // forms linked to it. A pack that stopped half way is rolled back first.
  // ToolError (OpenElsewhere) when another program holds one; never waits.
  FilesInUse(AppFiles& app, const std::vector<std::string>& forms);
  // Data files given by host path (import, build), each taken as the program
  // takes the data file of the form it opens: a pack of it that stopped half
  // way is rolled back first, and a missing file is created empty.
  explicit FilesInUse(const std::vector<std::string>& dataPaths);
  // The same through the caller's machine, whose DOS names must be host
  // paths (drive C at the host's root), so that its disk, fault plan
  // included, is the one the files are written on.
  FilesInUse(Pc& pc, const std::vector<std::string>& dataPaths);
  ~FilesInUse();
  FilesInUse(const FilesInUse&) = delete;
  FilesInUse& operator=(const FilesInUse&) = delete;

  // Rolls back what an interrupted program or tool left: journals beside the
  // data files and, for an application, what is left of interrupted packs.
  // Returns what it did (the packs rolled back when the files were taken
  // included).
  std::vector<std::string> recover();

  HostFiles& files() { return pc_.files; }
  // The machine the files are held through (a form change runs on it, so
  // that its locks are the ones already held).
  Pc& pc() { return pc_; }

 private:
  struct Machine;
  void take(const std::string& dosName);
  void takeByPath(const std::vector<std::string>& dataPaths);
  void release() noexcept;

  std::unique_ptr<Machine> own_;  // for files given by path
  Pc& pc_;
  AppFiles* app_ = nullptr;
  std::vector<std::string> dataFiles_;  // DOS names of the files held
  std::vector<int> handles_;
  std::vector<std::string> done_;  // packs rolled back while taking the files
};

}  // namespace vwk::forms
