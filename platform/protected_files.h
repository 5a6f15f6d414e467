// Files a program reads and never replaces with one of its outputs: the one
// rule every output path of the readers asks (reports, exports). A file is
// recognised by its identity (device and inode), so another spelling of its
// path, a symbolic link to it or a hard link to it in another folder is
// refused too; in a protected folder, a name of the protected kinds is
// refused even before such a file exists (an output there could be taken for
// a journal or plan of the programs').
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vwk {

class ProtectedFiles {
 public:
  // `owner` names what the files belong to in the refusal ("the application
  // in DIR"); `output` what never writes them ("a report or export").
  ProtectedFiles(std::string owner, std::string output)
      : owner_(std::move(owner)), output_(std::move(output)) {}

  // Every file in the host folder whose name `isKind` accepts, as the folder
  // is now, and any such name there later.
  void addFolder(const std::string& folder, const std::function<bool(const std::string&)>& isKind);
  // One file more (when it exists), wherever it lies.
  void addFile(const std::string& path);

  // Empty when `outputPath` may be written; else the refusal naming the file:
  // "OUT: is COMPANY.DAT of the application in DIR: a report or export never
  // writes them".
  std::string refusal(const std::string& outputPath) const;

 private:
  struct Known {
    FileIdentity id;
    std::string name;
  };
  struct Folder {
    FileIdentity id;
    std::function<bool(const std::string&)> isKind;
  };
  std::string owner_, output_;
  std::vector<Folder> folders_;
  std::vector<Known> files_;
};

}  // namespace vwk
