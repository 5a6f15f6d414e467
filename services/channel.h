// An open file on a channel (internal to the file services).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/files.h"

namespace vwk {

// What a channel is open on: a host file, or one of the DOS devices that
// take output ("PRN"/"LPT1" is the printer, "NUL" discards everything).
enum class ChannelDevice { kFile, kPrinter, kNull };

struct Channel {
  ChannelDevice device = ChannelDevice::kFile;
  int handle = -1;  // HostFiles handle (files only)
  FileMode mode = FileMode::kInput;
  int recordLength = 128;
  std::string name;           // as opened (DOS name)
  std::string hostPath;       // the file on the host (channels on one file share writes)
  std::int64_t position = 0;  // sequential position
  // Read cache: bytes of the file from cacheStart. When cacheToEnd is set the
  // cache reaches the end of the file, so anything after it does not exist.
  std::int64_t cacheStart = 0;
  std::vector<std::uint8_t> cache;
  bool cacheValid = false;
  bool cacheToEnd = false;
  // A rollback journal kept beside the file while the channel is open: the
  // handle KeepJournal gave (-1: none). Closing the channel closes it and
  // removes the file when it holds no change.
  int keptJournal = -1;
  // The file's length as this program's own opening and writes left it (-1
  // not known): a save that finds another length knows another program
  // changed the file behind its back (cut it, or wrote past its end).
  std::int64_t knownLength = -1;
};

}  // namespace vwk
