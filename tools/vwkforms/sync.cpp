/*
 * Flushes a file through its handle; syncing a folder does nothing.
 */
#include "tools/vwkforms/sync.h"

namespace vwk::forms {

void SyncFile(HostFiles& files, int handle) {
  files.flush(handle);
}

void SyncFolder(HostFiles&, const std::string&) {}

}  // namespace vwk::forms
