/*
 * Passes both calls to HostFiles, which finds the folder from a file's name.
 */
#include "tools/vwkforms/maintenance/sync.h"

namespace vwk::forms {

void SyncFile(HostFiles& files, int handle) {
  files.sync(handle);
}

void SyncFolder(HostFiles& files, const std::string& dosNameOfAFileInIt) {
  files.syncDirectory(dosNameOfAFileInIt);
}

}  // namespace vwk::forms
