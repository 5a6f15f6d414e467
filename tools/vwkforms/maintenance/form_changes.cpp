#include "tools/vwkforms/maintenance/form_changes.h"

#include <filesystem>

#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/screen_labels.h"

namespace vwk::forms {

namespace {

std::vector<FieldArea> AreasOf(const std::vector<std::int16_t>& words) {
  std::vector<FieldArea> areas;
  const int n = words.empty() ? 0 : words[0];
  for (int k = 1; k <= n && static_cast<std::size_t>(20 * k + 3) < words.size(); ++k)
    areas.push_back({words[20 * k + 1], words[20 * k + 2], words[20 * k + 3]});
  return areas;
}

// The words of a .FRM's data (after its header).
std::vector<std::int16_t> FrmWordsOf(const Bytes& frm) {
  if (frm.size() < 7) return {};
  return WordsOf(Bytes(frm.begin() + 7, frm.end()));
}

// The screen of `form` in the library file at `vsl`, as text rows; empty
// when there is none.
std::vector<std::string> OldScreen(const std::string& vsl, const std::string& form) {
  if (!FileExists(vsl)) return {};
  try {
    const Library lib = ReadLibrary(vsl);
    for (const ScreenImage& s : lib.screens)
      if (Upper(TrimRight(s.name)) == form) return ScreenRows(s);
  } catch (const ToolError&) {  // an unreadable library names no fields
  }
  return {};
}

}  // namespace

std::vector<BuildChange> PlanBuildChanges(Pc& pc, const std::map<std::string, Bytes>& files,
                                          const std::vector<Source>& sources) {
  std::vector<BuildChange> changes;
  for (const auto& [path, bytes] : files) {
    if (!Upper(path).ends_with(".FRM")) continue;
    const std::string dir = DirOf(path);
    const std::string base = BaseOf(path);
    const std::string form = Upper(base.substr(0, base.size() - 4));
    const std::string oldFrm = FindInDir(dir, form + ".FRM");
    const std::string dat = FindInDir(dir, form + ".DAT");
    if (!FileExists(oldFrm) || !FileExists(dat)) continue;
    BuildChange c;
    c.frmPath = path;
    c.request.folder = ChangeFolderOf(dir);
    c.request.form = form;
    c.request.after.frm = bytes;
    // The new names: the labels of the new screen; the old: of the screen
    // in the library the build replaces (the one it writes, else any one
    // beside the form that has it).
    const FormSpec* spec = nullptr;
    const ScreenImage* screen = nullptr;
    std::string vslName;
    for (const Source& s : sources) {
      for (const FormSpec& f : s.forms)
        if (Upper(f.name) == form) spec = &f;
      for (const LibEntry& e : s.entries)
        if (e.kind == EntryKind::kForm && Upper(e.form) == form) {
          screen = &e.image;
          vslName = s.name + ".VSL";
        }
    }
    const auto newWords = FrmWordsOf(bytes);
    c.request.after.names =
        FieldNames(screen ? ScreenRows(*screen) : std::vector<std::string>{}, AreasOf(newWords));
    std::vector<std::string> oldRows;
    if (!vslName.empty()) oldRows = OldScreen(FindInDir(dir, vslName), form);
    if (oldRows.empty()) {
      // Without the libraries beside the form its old field names are not
      // known, and a plan made without them would match fields wrongly: a
      // listing that fails, at once or part-way, stops the build here,
      // before anything is written.
      const std::string folder = dir.empty() ? "." : dir;
      std::error_code ec;
      std::filesystem::directory_iterator it(folder, ec);
      for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (Upper(it->path().extension().string()) != ".VSL") continue;
        oldRows = OldScreen(it->path().string(), form);
        if (!oldRows.empty()) break;
      }
      if (ec)
        throw ToolError{folder + ": the folder cannot be listed (" + ec.message() +
                        "), so the old field names of " + form +
                        " are unknown: nothing was written"};
    }
    const Bytes old = ReadFileBytes(oldFrm);
    c.request.before.names = FieldNames(oldRows, AreasOf(FrmWordsOf(old)));
    if (spec != nullptr) {
      const auto& oldNames = c.request.before.names;
      const auto isOld = [&](const std::string& n) {
        for (const auto& o : oldNames)
          if (Upper(o) == Upper(n)) return true;
        return false;
      };
      for (std::size_t k = 0; k < spec->fields.size() && k < c.request.after.names.size(); ++k) {
        const FieldSpec& f = spec->fields[k];
        const std::string& label = c.request.after.names[k];
        if (!f.was.empty()) {
          c.request.renamed[label] = f.was;
        } else if (!isOld(label) && isOld(f.name)) {
          // The source's own name for it is an old field's name.
          c.request.renamed[label] = f.name;
        }
      }
    }
    c.plan = PlanFormChange(pc, c.request);
    changes.push_back(std::move(c));
  }
  return changes;
}

}  // namespace vwk::forms
