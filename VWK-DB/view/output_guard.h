// The files of an application that no reader ever writes. The report program,
// the exports and the SQL tools read an application; whatever output file a
// user names, and whatever they answer when asked to replace it, none of the
// application's own files is written: the application (.VSL), the screen
// library (.PSL), the forms'
// definitions (.FRM), data files (.DAT), index files (.NDX), journals and
// pack files (names ending in $, # or %) and what the tools set aside (.BAK,
// .TAIL, *.bad). A file is recognised by its identity (device and inode), so
// another spelling of its path, a symbolic link to it or a hard link to it
// elsewhere is refused too; a name of these kinds in the application's
// folder is refused even before such a file exists (a journal or plan an
// output put there would be taken for the programs' own).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vwk::forms {

class ApplicationFiles {
 public:
  // The files of the application at `path` (its .VSL, or a .FRM of it): the
  // ones of those kinds in its folder as they are now.
  explicit ApplicationFiles(const std::string& path);

  // Empty when a reader may write `outputPath`; else the message refusing it,
  // naming the file: "OUT: is COMPANY.DAT of the application in DIR: a
  // report or export never writes the application's files".
  std::string Refusal(const std::string& outputPath) const;

 private:
  struct Known {
    FileIdentity id;
    std::string name;  // the file's name in the folder
  };
  std::string folder_;
  std::optional<FileIdentity> folderId_;
  std::vector<Known> files_;
};

// Whether a file name is of the kinds the programs keep beside an
// application (compared without regard to case).
bool IsApplicationFileName(const std::string& name);

// ToolError with the refusal when `outputPath` is a file of an application
// at any of `applicationPaths`.
void RefuseApplicationOutput(const std::vector<std::string>& applicationPaths,
                             const std::string& outputPath);

}  // namespace vwk::forms
