#include "VWK-DB/view/read_pass.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "VWK-DB/files/form_change.h"
#include "VWK-DB/files/pack_plan.h"
#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/forms_io.h"
#include "platform/error.h"

namespace vwk::forms {

std::string PendingPackRefusal(HostFiles& files, const std::string& dataPath) {
  std::vector<std::string> plans;
  try {
    plans = PendingPacks(files, dataPath);
  } catch (const DosError&) {
    return {};  // a folder that cannot be listed holds no plan this reader can see
  }
  for (const std::string& plan : plans) {
    // The pack holds its plan locked while it works.
    std::string holder;
    bool atWork = false;
    int h = -1;
    try {
      h = files.open(plan, OpenHow::kRead);
    } catch (const DosError&) {
      continue;  // committed or rolled back meanwhile
    }
    try {
      atWork = !files.tryLock(h, false);
      if (atWork) holder = files.lockHolder(h, 0, 1);
    } catch (const DosError&) {
      atWork = true;  // a lock that cannot be asked about may be the pack's
    }
    try {
      files.close(h);
    } catch (const DosError&) {
    }
    if (atWork) {
      return dataPath + ": being packed by " + (holder.empty() ? "another program" : holder) +
             "; try again when the pack ends";
    }
    return dataPath + ": a pack stopped half way (" + BaseOf(plan) +
           "); run `vwkforms repair` on the application before reading it";
  }
  return {};
}

std::string MissingDataRefusal(HostFiles& files, const std::string& dataPath) {
  if (std::string why = PendingPackRefusal(files, dataPath); !why.empty()) return why;
  const std::string dir = DirOf(dataPath);
  std::string stem = Upper(BaseOf(dataPath));
  if (const auto dot = stem.find_last_of('.'); dot != std::string::npos) stem.resize(dot);
  const auto refuse = [&](const std::string& evidence) {
    return dataPath + ": missing, though " + evidence +
           "; run `vwkforms repair` on the application (or put the file back)";
  };
  for (const char* suffix :
       {kPackOldSuffix, kPackNewSuffix, kChangeNewDataSuffix, kDataBackupSuffix}) {
    if (FileExists(FindInDir(dir, stem + suffix))) return refuse(stem + suffix + " is there");
  }
  // Its own index files hold keys of records.
  const std::string frm = FindInDir(dir, stem + ".FRM");
  if (FileExists(frm)) {
    try {
      const FormDef def = ReadFormDefinition(frm, stem);
      for (const FieldDef& f : def.fields) {
        if (f.indexed == 0 || f.indexName.empty() || !IsDosBaseName(f.indexName)) continue;
        const std::string ndx = FindInDir(dir, f.indexName + ".NDX");
        std::error_code ec;
        const auto size = std::filesystem::file_size(ndx, ec);
        if (!ec && size > 9) return refuse(BaseOf(ndx) + " holds keys of its records");
      }
    } catch (const ToolError&) {
    }
  }
  // Another form beside it links to it and holds records.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!Upper(name).ends_with(".FRM") || Upper(name) == stem + ".FRM") continue;
    const std::string other = Upper(name.substr(0, name.size() - 4));
    try {
      const FormDef def = ReadFormDefinition(it->path().string(), other);
      const bool links = std::any_of(def.fields.begin(), def.fields.end(), [&](const FieldDef& f) {
        return !f.linkForm.empty() && Upper(f.linkForm) == stem;
      });
      if (!links || def.recordLength <= 0) continue;
      std::error_code sec;
      const auto size = std::filesystem::file_size(FindInDir(dir, other + ".DAT"), sec);
      if (!sec && size >= static_cast<std::uintmax_t>(def.recordLength))
        return refuse(other + ".DAT holds records that link to it");
    } catch (const ToolError&) {
    }
  }
  return {};
}

namespace {

// A host path (as the view finds its files) the kernel finds as the name
// lookup would: absolute, with no "\\", no wildcard and no "." or ".." to
// read. Where each of its parts is there as written the lookup takes those
// very names, so opening it as it stands opens the same file without a
// look at every folder on the way.
bool PlainHostPath(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find_first_of("\\*?") != std::string::npos)
    return false;
  for (std::size_t at = 0; (at = path.find("/.", at)) != std::string::npos; ++at) {
    const std::size_t end = path.find_first_not_of('.', at + 1);
    if (end == std::string::npos || path[end] == '/') return false;
  }
  return true;
}

}  // namespace

int OpenForReadPass(HostFiles& files, const std::string& dataPath) {
  if (PlainHostPath(dataPath)) {
    try {
      return files.openExact(dataPath, OpenHow::kRead);
    } catch (const DosError& e) {
      // Not there as written (another case, or missing): the lookup below
      // says which.
      if (e.number() != err::kFileNotFound && e.number() != err::kPathNotFound)
        throw ToolError{dataPath + ": " + e.what()};
    }
  }
  try {
    return files.open(dataPath, OpenHow::kRead);
  } catch (const DosError& e) {
    if (e.number() != err::kFileNotFound && e.number() != err::kPathNotFound)
      throw ToolError{dataPath + ": " + e.what()};
  }
  if (std::string why = MissingDataRefusal(files, dataPath); !why.empty()) throw ToolError{why};
  return -1;
}

namespace {

// The folder's device, inode and modification time; nothing when it cannot
// be read.
std::optional<std::array<std::int64_t, 3>> FolderStamp(const std::string& dataPath) {
  const std::string dir = DirOf(dataPath);
  struct stat st {};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return std::nullopt;
  return std::array<std::int64_t, 3>{
      static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

void CheckReadPass(HostFiles& files, int handle, const std::string& dataPath, PackWatch* watch) {
  // A pass over a file a pack replaced while the pass waited, or beside a
  // pack that stopped half way, holds one state of the form beside another
  // of the forms it links to. A pack makes its plan, and moves the data
  // files, in the folder: while the folder is as it was at a look that found
  // no plan (and was already quiet then, so that a change since cannot share
  // its time), there is none.
  const auto stamp = FolderStamp(dataPath);
  if (!(watch && stamp && watch->clear && watch->folder == *stamp)) {
    if (std::string why = PendingPackRefusal(files, dataPath); !why.empty()) throw ToolError{why};
    if (watch && stamp) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
      watch->clear = nowNs - (*stamp)[2] > 2'000'000'000;
      watch->folder = *stamp;
    }
  }
  if (!files.stillNamed(handle)) {
    throw ToolError{dataPath + ": replaced while it was read (a pack, or a backup put back); " +
                    "read it again"};
  }
}

void ConfirmStillNamed(const std::string& dataPath, const FileIdentity& read) {
  const auto now = HostFileIdentity(dataPath, false);
  if (!(now && now->sameFile(read))) {
    throw ToolError{dataPath + ": replaced while it was read (a pack, or a backup put back); " +
                    "read it again"};
  }
}

}  // namespace vwk::forms
