/*
 * Closes the held handles on destruction, swallowing DosError so that no failed close escapes the
 * destructor, and hands recovery to RecoverPack.
 */
#include "tools/vwkforms/files_in_use.h"

#include "platform/error.h"
#include "tools/vwkforms/pack.h"

namespace vwk::forms {

FilesInUse::FilesInUse(AppFiles& app, const std::vector<std::string>&) : app_(app) {}

FilesInUse::~FilesInUse() {
  for (const int h : handles_) {
    try {
      app_.files().close(h);
    } catch (const DosError&) {
    }
  }
}

std::vector<std::string> FilesInUse::recover() {
  return RecoverPack(app_);
}

}  // namespace vwk::forms
