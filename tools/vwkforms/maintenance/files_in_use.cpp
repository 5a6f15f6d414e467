#include "tools/vwkforms/maintenance/files_in_use.h"

#include <cstdint>
#include <filesystem>

#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"
#include "services/journal.h"
#include "tools/vwkforms/maintenance/pack.h"

namespace vwk::forms {

namespace {

// A DosError 32 names the file another program holds; anything else stays
// what it is.
[[noreturn]] void Refuse(const DosError& e) {
  if (e.number() != err::kSharingViolation) throw e;
  throw ToolError{OpenElsewhere(BaseOf(e.detail().substr(0, e.detail().find(": ")))), true};
}

bool ItsNameIsTaken(HostFiles& files, const std::string& dosName) {
  try {
    files.resolve(dosName, true);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace

std::string OpenElsewhere(const std::string& dataFile, const std::string& holder) {
  return dataFile + " is open in another program" + (holder.empty() ? "" : " (" + holder + ")") +
         "; close it and try again";
}

struct FilesInUse::Machine {
  NoTerminal device;
  HostFiles files{{{'C', "/"}}};
  Pc pc{device, files, 25};
};

FilesInUse::FilesInUse(AppFiles& app, const std::vector<std::string>&) : pc_(app.pc()), app_(&app) {
  try {
    try {
      for (const auto& plan : RollBackPacks(app.files(), app.dos(app.vslName()), true))
        done_.push_back(RolledBackPack(plan));
    } catch (const DosError& e) {
      Refuse(e);
    }
    // Whatever is there under a data file's name: what is not a regular
    // file (a FIFO, a device) is refused when it is opened.
    for (const auto& form : app.forms()) {
      if (app.exists(form + ".DAT") || ItsNameIsTaken(app.files(), app.dos(form + ".DAT")))
        take(app.dos(form + ".DAT"));
    }
  } catch (...) {
    release();
    throw;
  }
}

FilesInUse::FilesInUse(const std::vector<std::string>& dataPaths)
    : own_(std::make_unique<Machine>()), pc_(own_->pc) {
  takeByPath(dataPaths);
}

FilesInUse::FilesInUse(Pc& pc, const std::vector<std::string>& dataPaths) : pc_(pc) {
  takeByPath(dataPaths);
}

void FilesInUse::takeByPath(const std::vector<std::string>& dataPaths) {
  try {
    for (const auto& path : dataPaths) {
      const std::string dos = std::filesystem::absolute(path).string();
      try {
        for (const auto& plan : RollBackPacks(files(), dos)) done_.push_back(RolledBackPack(plan));
      } catch (const DosError& e) {
        Refuse(e);
      }
      take(dos);
    }
  } catch (...) {
    release();
    throw;
  }
}

// The writer's lock the program takes on the data file of the form it opens
// (see OpenDataFile), taken here without waiting; then, as the program does,
// a pack that began meanwhile counts as another program holding the file.
void FilesInUse::take(const std::string& dosName) {
  const int h = files().open(dosName, OpenHow::kReadWrite);
  handles_.push_back(h);
  try {
    // Any program that can read the file can hold a lock on it: the
    // refusal names it where it can be told.
    if (!files().tryLock(h, true))
      throw ToolError{OpenElsewhere(BaseOf(dosName), files().lockHolder(h, 0, INT64_MAX)), true};
    if (!PendingPacks(files(), dosName).empty())
      throw ToolError{OpenElsewhere(BaseOf(dosName)), true};
  } catch (const DosError& e) {
    Refuse(e);
  }
  dataFiles_.push_back(dosName);
}

FilesInUse::~FilesInUse() {
  release();
}

void FilesInUse::release() noexcept {
  for (const int h : handles_) {
    try {
      files().close(h);
    } catch (...) {  // the lock goes with the handle whatever close says
    }
  }
  handles_.clear();
}

std::vector<std::string> FilesInUse::recover() {
  std::vector<std::string> actions = std::move(done_);
  done_.clear();
  for (const auto& dat : dataFiles_) {
    const JournalRecovery r = RecoverJournal(pc_, dat);
    if (r) {
      actions.push_back(JournalName(BaseOf(dat)) + ": rolled back an unfinished change to " +
                        BaseOf(dat));
    }
    if (!r.setAside.empty()) actions.push_back(r.setAside);
  }
  if (app_) {
    const auto packs = RecoverPack(*app_);
    actions.insert(actions.end(), packs.begin(), packs.end());
  }
  return actions;
}

}  // namespace vwk::forms
