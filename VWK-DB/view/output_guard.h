// The files of an application that no reader ever writes. The report program,
// the exports and the SQL tools read an application; whatever output file a
// user names, and whatever they answer when asked to replace it, none of the
// application's own files is written: the application (.VSL), the screen
// library (.PSL), the forms' definitions (.FRM), data files (.DAT), index
// files (.NDX), journals, pack and form-change files (names ending in $, #
// or %) and what the tools set aside or keep as backups (.BAK, .DBK, .FBK,
// .TAIL, *.bad). A file is recognised by its identity (device and inode), so
// another spelling of its path, a symbolic link to it or a hard link to it
// elsewhere is refused too; a name of these kinds in the application's folder
// is refused even before such a file exists (a journal or plan an output put
// there would be taken for the programs' own). The rule itself is
// platform/protected_files.h; this says which files are the application's.
#pragma once

#include <string>
#include <vector>

#include "platform/protected_files.h"

namespace vwk::forms {

// The files of the application at `path` (its .VSL, or a .FRM of it): the
// ones of the kinds below in its folder, as they are now, and those names
// there later.
ProtectedFiles ApplicationFiles(const std::string& path);

// Whether a file name is of the kinds the programs keep beside an
// application (compared without regard to case).
bool IsApplicationFileName(const std::string& name);

// ToolError with the refusal when `outputPath` is a file of an application
// at any of `applicationPaths`.
void RefuseApplicationOutput(const std::vector<std::string>& applicationPaths,
                             const std::string& outputPath);

}  // namespace vwk::forms
