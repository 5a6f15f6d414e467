// Open files held until the end of a scope, and their locks with them.
#pragma once

#include <string>
#include <vector>

#include "platform/host_files.h"

namespace vwk {

struct HeldFiles {
  HostFiles& files;
  std::vector<int> handles;
  explicit HeldFiles(HostFiles& f) : files(f) {}
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles() {
    for (const int h : handles) {
      try {
        files.close(h);
      } catch (...) {  // the lock goes with the handle whatever close says (a power cut too)
      }
    }
  }
  // Opens an existing file without creating it and takes `exclusive` or a
  // shared lock; 32 naming the file when another program holds it.
  void lock(const std::string& dosName, OpenHow how = OpenHow::kReadWrite, bool exclusive = true) {
    handles.push_back(files.open(dosName, how));
    files.lock(handles.back(), exclusive);
  }
};

}  // namespace vwk
