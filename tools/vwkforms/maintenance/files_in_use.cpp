#include "tools/vwkforms/maintenance/files_in_use.h"

#include "platform/error.h"
#include "services/journal.h"
#include "tools/vwkforms/maintenance/pack.h"

namespace vwk::forms {

FilesInUse::FilesInUse(AppFiles& app, const std::vector<std::string>&) : app_(app) {
  // Every form's data file, whatever forms the command names: a pack or a
  // repair of one form also reads and writes the forms linked to it, and
  // the program holds the lock of a form's data file while it is open.
  try {
    for (const auto& form : app.forms()) {
      const std::string dat = form + ".DAT";
      if (!app.exists(dat)) continue;
      const int h = app.files().open(app.dos(dat), OpenHow::kReadWrite);
      handles_.push_back(h);
      if (!app.files().tryLock(h, true)) {
        throw ToolError{dat + " is in use by another program (" +
                        ErrorText(err::kSharingViolation) + "); try again when it is closed"};
      }
    }
  } catch (...) {
    release();
    throw;
  }
}

FilesInUse::~FilesInUse() {
  release();
}

void FilesInUse::release() noexcept {
  for (const int h : handles_) {
    try {
      app_.files().close(h);
    } catch (...) {  // the lock goes with the handle whatever close says
    }
  }
  handles_.clear();
}

std::vector<std::string> FilesInUse::recover() {
  std::vector<std::string> actions;
  for (const auto& form : app_.forms()) {
    const std::string dat = form + ".DAT";
    if (RecoverJournal(app_.pc(), app_.dos(dat))) {
      actions.push_back(JournalName(dat) + ": rolled back an unfinished change to " + dat);
    }
  }
  const auto packs = RecoverPack(app_);
  actions.insert(actions.end(), packs.begin(), packs.end());
  return actions;
}

}  // namespace vwk::forms
