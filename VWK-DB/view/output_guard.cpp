#include "VWK-DB/view/output_guard.h"

#include <filesystem>
#include <system_error>

#include "VWK-DB/view/forms_io.h"

namespace vwk::forms {

namespace fs = std::filesystem;

namespace {

// The folder a path names a file in, as the host resolves it now.
std::string FolderOfPath(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool IsApplicationFileName(const std::string& name) {
  const std::string upper = Upper(name);
  if (upper.ends_with(".BAD") || upper.ends_with(".TAIL")) return true;
  // The index saves' temporaries (NAME.NDX.$pid-n) are the index's too.
  if (upper.find(".NDX.") != std::string::npos) return true;
  const auto dot = upper.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = upper.substr(dot + 1);
  if (ext == "VSL" || ext == "PSL" || ext == "FRM" || ext == "DAT" || ext == "NDX" || ext == "BAK")
    return true;
  // Journals (FORM.DA$), pack files (FORM.PK#, FORM.PK%, PLAN.PK$) and the
  // other sidecar files the programs name by changing a last character.
  return !ext.empty() && (ext.back() == '$' || ext.back() == '#' || ext.back() == '%');
}

ApplicationFiles::ApplicationFiles(const std::string& path) : folder_(FolderOfPath(path)) {
  folderId_ = HostFileIdentity(folder_);
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsApplicationFileName(name)) continue;
    if (const auto id = HostFileIdentity(it->path().string(), false)) files_.push_back({*id, name});
  }
  if (const auto id = HostFileIdentity(path)) {
    // The application file itself, wherever it was named from.
    files_.push_back({*id, fs::path(path).filename().string()});
  }
}

std::string ApplicationFiles::Refusal(const std::string& outputPath) const {
  const auto refuse = [&](const std::string& name) {
    return outputPath + ": is " + name + " of the application in " + folder_ +
           ": a report or export never writes the application's files";
  };
  // The file itself (its name, a hard link, another spelling) and, for a
  // symbolic link, the file it leads to.
  for (const bool follow : {false, true}) {
    if (const auto id = HostFileIdentity(outputPath, follow)) {
      for (const Known& k : files_)
        if (k.id.sameFile(*id)) return refuse(k.name);
    }
  }
  // A name of the application's kinds in its folder, there or not yet.
  const std::string base = fs::path(outputPath).filename().string();
  if (folderId_ && IsApplicationFileName(base)) {
    const auto dir = HostFileIdentity(FolderOfPath(outputPath));
    if (dir && dir->sameFile(*folderId_)) return refuse(Upper(base));
  }
  return {};
}

void RefuseApplicationOutput(const std::vector<std::string>& applicationPaths,
                             const std::string& outputPath) {
  for (const std::string& app : applicationPaths) {
    if (app.empty()) continue;
    const std::string why = ApplicationFiles(app).Refusal(outputPath);
    if (!why.empty()) throw ToolError{why};
  }
}

}  // namespace vwk::forms
