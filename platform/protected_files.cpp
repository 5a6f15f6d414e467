#include "platform/protected_files.h"

#include <filesystem>
#include <system_error>

namespace vwk {

namespace fs = std::filesystem;

namespace {

// The folder a path names a file in.
std::string FolderOfPath(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

void ProtectedFiles::addFolder(const std::string& folder,
                               const std::function<bool(const std::string&)>& isKind) {
  const auto id = HostFileIdentity(folder.empty() ? "." : folder);
  if (!id) return;
  folders_.push_back({*id, isKind});
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isKind(name)) continue;
    if (const auto f = HostFileIdentity(it->path().string(), false)) files_.push_back({*f, name});
  }
}

void ProtectedFiles::addFile(const std::string& path) {
  if (const auto id = HostFileIdentity(path)) files_.push_back({*id, fs::path(path).filename()});
}

std::string ProtectedFiles::refusal(const std::string& outputPath) const {
  const auto refuse = [&](const std::string& name) {
    return outputPath + ": is " + name + " of " + owner_ + ": " + output_ + " never writes them";
  };
  // The file itself (its name, a hard link, another spelling) and, for a
  // symbolic link, the file it leads to.
  for (const bool follow : {false, true}) {
    if (const auto id = HostFileIdentity(outputPath, follow)) {
      for (const Known& k : files_)
        if (k.id.sameFile(*id)) return refuse(k.name);
    }
  }
  // A name of the protected kinds in a protected folder, there or not yet.
  const std::string base = fs::path(outputPath).filename().string();
  const auto dir = HostFileIdentity(FolderOfPath(outputPath));
  if (!dir) return {};
  for (const Folder& f : folders_) {
    if (f.id.sameFile(*dir) && f.isKind(base)) {
      std::string upper = base;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return refuse(upper);
    }
  }
  return {};
}

}  // namespace vwk
