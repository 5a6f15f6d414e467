// Trying the form: the application as it would be saved, written with
// copies of the records into a scratch folder, and the forms program itself
// run there on the form: its display, field entry, record stepping and
// query by form. The scratch folder goes afterwards, so nothing is saved.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>

#include "VWK-DB/control/program.h"
#include "Vform/ui/commands.h"
#include "Vform/ui/dialogs.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "services/devices.h"
#include "services/screen.h"
#include "tools/vwkforms/authoring/source.h"

namespace vwk::designer {

namespace {

namespace fs = std::filesystem;

// Made and removed through the host file layer, so that a disk the layer
// fails fails here too; the removal never follows a link out of the folder.
struct ScratchFolder {
  explicit ScratchFolder(HostFiles& f) : files(f) {
    try {
      made = files.makeScratchFolderExact((fs::temp_directory_path() / "vformtry").string());
    } catch (const DosError& e) {
      problem = e.what();
      return;
    } catch (const fs::filesystem_error& e) {
      problem = e.what();
      return;
    }
    // Compared with the drives' folders, which are canonical.
    std::error_code ec;
    const fs::path real = fs::canonical(made, ec);
    path = (ec ? made : real.string()) + "/";
  }
  ~ScratchFolder() {
    if (made.empty()) return;
    try {
      files.removeFolderTreeExact(made);
    } catch (const DosError&) {
      // Left in the temporary folder; nothing of the user's is in it.
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  HostFiles& files;
  std::string made;     // as made
  std::string path;     // canonical, ending in "/"; empty when none was made
  std::string problem;  // why none was made
};

// The DOS name under which the forms program, run on `files` with the
// user's drives, finds the host folder `hostDir` (ending in "/"): the
// deepest mapped drive that holds it. Nothing when no drive does.
std::optional<std::string> DosFolderOf(const HostFiles& files, const std::string& hostDir) {
  std::optional<std::string> best;
  std::size_t bestRoot = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root;
    try {
      root = files.resolve(std::string(1, letter) + ":\\", true);
    } catch (const DosError&) {
      continue;  // not mapped, or its folder is not there
    }
    if (!root.ends_with('/')) root += '/';
    if (!hostDir.starts_with(root) || (best && root.size() <= bestRoot)) continue;
    std::string rest = hostDir.substr(root.size());
    std::replace(rest.begin(), rest.end(), '/', '\\');
    best = std::string(1, letter) + ":\\" + rest;
    bestRoot = root.size();
  }
  return best;
}

}  // namespace

void TryFormCommand(Session& s) {
  if (!s.app || s.form.empty()) {
    s.notice = "Choose a form first (Screens, Choose Form or New Form).";
    PLAY(s.pc, kAlert);
    return;
  }
  Commit(s);
  const Compiled c = CompileApplication(*s.app);
  if (!c.problems.empty()) {
    const Problem& p = c.problems.front();
    s.notice = "Cannot try it yet: " + (p.form.empty() ? std::string() : p.form + ": ") + p.message;
    PLAY(s.pc, kAlert);
    return;
  }
  ScratchFolder scratch(s.pc.files);
  if (scratch.path.empty()) {
    s.notice = "No scratch folder for trying the form: " + scratch.problem;
    PLAY(s.pc, kAlert);
    return;
  }
  const std::vector<std::string> changes = LayoutChanges(*s.app, c);
  try {
    for (const auto& [name, bytes] : c.files)
      forms::WriteFiles(s.pc.files, {{scratch.path + name, bytes}});
    // The records, where their layout is the one tried: a form whose layout
    // changed is tried without them.
    for (const std::string& form : s.app->formNames()) {
      const std::string disk = s.app->diskName(form);
      if (disk.empty()) continue;
      bool changed = false;
      for (const std::string& ch : changes) changed = changed || ch.starts_with(disk + ".DAT ");
      const std::string dat =
          forms::FindInDir(s.app->dir.empty() ? "." : s.app->dir, disk + ".DAT");
      if (changed || !forms::FileExists(dat)) continue;
      forms::CopyToNewFile(s.pc.files, dat, scratch.path + form + ".DAT");
    }
  } catch (const forms::ToolError& e) {
    s.notice = e.message;
    return;
  } catch (const DosError& e) {
    s.notice = e.what();
    return;
  }
  std::array<std::int16_t, 2000> screen{};
  SCRTOBUF(s.pc, 0, screen, 0, 2000, false);
  const bool insert = s.pc.insertMode;
  const std::optional<std::string> folder = DosFolderOf(s.pc.files, scratch.path);
  if (!folder) {
    s.notice = "Cannot try it: its scratch folder is on no drive mapped (TMPDIR)";
    PLAY(s.pc, kAlert);
    return;
  }
  try {
    const std::vector<std::string> args = {*folder + s.app->name + ".VSL", s.form};
    RunForms(s.pc, args);
  } catch (const DosError& e) {
    s.notice = std::string("The form could not be tried: ") + e.what();
  }
  // Keys a hand-off left for a next program are not the designer's.
  s.pc.keyboardBuffer.clear();
  s.pc.insertMode = insert;
  COLOR(s.pc, 7, 0);
  BUFTOSCR(s.pc, screen, 0, 0, 2000, false);
  if (s.notice.empty())
    s.notice = changes.empty() ? "Tried; nothing was saved."
                               : "Tried without records (their layout changes); nothing was saved.";
}

}  // namespace vwk::designer
