#include "services/pc.h"

#include "services/channel.h"
#include "services/journal.h"

namespace vwk {

Pc::Pc(Device& dev, HostFiles& hostFiles, int rows) : screen(rows), device(dev), files(hostFiles) {}

Pc::~Pc() {
  for (auto& ch : channels) {
    // A kept journal goes as when the file is closed (a run that ended while
    // a form was open, at the end of its input or by a signal): it is
    // removed when empty or ended, under the file's lock still held.
    if (ch && ch->handle >= 0 && ch->keepsJournal) {
      try {
        ReleaseJournal(*this, ch->name);
      } catch (...) {
      }
    }
    if (ch && ch->handle >= 0) {
      try {
        files.close(ch->handle);
      } catch (...) {
      }
    }
  }
}

}  // namespace vwk
