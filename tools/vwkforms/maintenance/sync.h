// Making written bytes and renames durable before the next step relies on
// them.
#pragma once

#include <string>

#include "platform/host_files.h"

namespace vwk::forms {

void SyncFile(HostFiles& files, int handle);
// Syncs the folder that holds the file.
void SyncFolder(HostFiles& files, const std::string& dosNameOfAFileInIt);

}  // namespace vwk::forms
