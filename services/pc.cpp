#include "services/pc.h"

#include "services/channel.h"

namespace vwk {

Pc::Pc(Device& dev, HostFiles& hostFiles, int rows) : screen(rows), device(dev), files(hostFiles) {}

Pc::~Pc() {
  for (auto& ch : channels) {
    if (ch && ch->handle >= 0) {
      try {
        files.close(ch->handle);
      } catch (...) {
      }
    }
  }
}

}  // namespace vwk
