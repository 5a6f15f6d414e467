#include "Vform/model/application.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "VWK-DB/view/definition.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "tools/vwkforms/authoring/decompile.h"
#include "tools/vwkforms/maintenance/files_in_use.h"

namespace vwk::designer {

namespace {

namespace fs = std::filesystem;
using forms::EntryKind;
using forms::FormSpec;
using forms::LibEntry;

bool SameFields(const std::vector<FieldSpec>& a, const std::vector<FieldSpec>& b) {
  Document x, y;
  x.fields = a;
  y.fields = b;
  return x == y;
}

LibEntry* Entry(forms::Source& s, EntryKind kind, const std::string& form) {
  for (LibEntry& e : s.entries)
    if (e.kind == kind && e.form == form) return &e;
  return nullptr;
}

const LibEntry* Entry(const forms::Source& s, EntryKind kind, const std::string& form) {
  for (const LibEntry& e : s.entries)
    if (e.kind == kind && e.form == form) return &e;
  return nullptr;
}

// The library is written in the compiler's own layout once anything in it
// changed: explicit start positions, a size and word lines of the file read
// no longer fit images that moved or grew. It holds no records.
void LibraryChanged(Application& app) {
  app.source.size.reset();
  app.source.words.clear();
  for (LibEntry& e : app.source.entries) e.image.start.reset();
  app.changed = true;
}

void PutImage(Application& app, EntryKind kind, const std::string& form, const Canvas& canvas) {
  LibEntry* e = Entry(app.source, kind, form);
  if (!e) {
    LibEntry fresh;
    fresh.kind = kind;
    fresh.form = form;
    fresh.image.name = kind == EntryKind::kHelp ? forms::HelpName(form) : form;
    app.source.entries.push_back(std::move(fresh));
    e = &app.source.entries.back();
  }
  e->image.offset = 0;
  e->image.cells = kCells;
  e->image.data.assign(canvas.cells().begin(), canvas.cells().end());
  LibraryChanged(app);
}

std::string Stem(const std::string& file) {
  const auto dot = file.find_last_of('.');
  return forms::Upper(dot == std::string::npos ? file : file.substr(0, dot));
}

std::string NameRefusal(const Application& app, const std::string& name) {
  if (!forms::IsDosBaseName(name))
    return "'" + name + "' is no DOS file name (1 to 8 letters or digits, no blank or dot)";
  if (name[0] == '!') return "a form name cannot start with '!' (help screens do)";
  if (app.form(name)) return "the application has a form " + name + " already";
  for (const char* ext : {".FRM", ".DAT"}) {
    if (forms::FileExists(forms::FindInDir(app.dir.empty() ? "." : app.dir, name + ext)))
      return name + ext + " exists beside the application; choose another name";
  }
  return {};
}

// What a definition says about the bytes of its records: the record length
// and, field by field, the stored width and type, the form a CHOICE, LINKREF
// or LINKCOPY value belongs to and a TOGGLE's characters. Positions on the
// screen, names, decimals, indexes and entry flags are not in the records.
std::vector<int> RecordLayout(const forms::Bytes& file,
                              const std::map<std::string, std::string>& newNames) {
  const auto w = forms::WordsOf(forms::ImageData(file, "definition"));
  std::vector<int> layout;
  if (w.size() < 2) return layout;
  const int n = std::clamp<int>(w[0], 0, forms::kMaxFields);
  layout = {n, w[1]};
  for (int k = 1; k <= n; ++k) {
    const std::size_t e = static_cast<std::size_t>(20 * k);
    if (e + 19 >= w.size()) break;
    const int type = w[e + 5];
    layout.push_back(w[e + 4]);
    layout.push_back(type);
    if (forms::IsLink(type)) {
      std::string link = forms::TrimRight(forms::Name8(w, e + 6));
      if (auto it = newNames.find(forms::Upper(link)); it != newNames.end()) link = it->second;
      for (char c : forms::Upper(link)) layout.push_back(static_cast<unsigned char>(c));
      layout.push_back(-1);
    } else if (type == forms::kToggle) {
      layout.push_back(w[e + 6]);
      layout.push_back(w[e + 7]);
    }
  }
  return layout;
}

std::string DiskPath(const Application& app, const std::string& file) {
  return forms::FindInDir(app.dir.empty() ? "." : app.dir, file);
}

}  // namespace

std::vector<std::string> Application::formNames() const {
  std::vector<std::string> out;
  for (const FormSpec& f : source.forms) out.push_back(f.name);
  return out;
}

FormSpec* Application::form(const std::string& n) {
  for (FormSpec& f : source.forms)
    if (f.name == forms::Upper(n)) return &f;
  return nullptr;
}

const FormSpec* Application::form(const std::string& n) const {
  for (const FormSpec& f : source.forms)
    if (f.name == forms::Upper(n)) return &f;
  return nullptr;
}

std::string Application::diskName(const std::string& f) const {
  if (auto it = renamed.find(f); it != renamed.end()) return it->second;
  for (const auto& [to, from] : renamed)
    if (from == f) return {};  // the files went with the rename
  return forms::FileExists(DiskPath(*this, f + ".FRM")) ? f : std::string();
}

Application NewApplication(const std::string& dir, const std::string& name) {
  Application app;
  app.dir = dir;
  app.name = forms::Upper(name);
  app.source.kind = forms::SourceKind::kApplication;
  app.source.name = app.name;
  app.changed = true;
  return app;
}

Application OpenApplication(const std::string& given) {
  std::string path = given;
  if (fs::path(path).extension().empty()) path += ".VSL";
  path =
      forms::FindInDir(forms::DirOf(path).empty() ? "." : forms::DirOf(path), forms::BaseOf(path));
  if (!forms::FileExists(path)) throw DesignError{given + ": no such application"};
  Application app;
  std::string dir = forms::DirOf(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  app.dir = dir;
  app.name = Stem(forms::BaseOf(path));
  std::string text;
  try {
    text = forms::DecompileFile(path);
  } catch (const forms::ToolError& e) {
    throw DesignError{e.message};
  }
  forms::Diagnostics diag;
  diag.file = path;
  app.source = forms::ParseSource(text, diag);
  if (diag.any()) throw DesignError{diag.text()};
  app.source.name = app.name;
  for (const FormSpec& f : app.source.forms) {
    auto& names = app.diskFields[f.name];
    for (const FieldSpec& x : f.fields) names.push_back(x.name);
  }
  return app;
}

Document LoadForm(const Application& app, const std::string& form) {
  Document doc;
  if (const LibEntry* e = Entry(app.source, EntryKind::kForm, form))
    doc.canvas = Canvas::FromImage(e->image.offset, e->image.data);
  if (const FormSpec* f = app.form(form)) doc.fields = f->fields;
  return doc;
}

Document LoadHelp(const Application& app, const std::string& form) {
  Document doc;
  if (const LibEntry* e = Entry(app.source, EntryKind::kHelp, form))
    doc.canvas = Canvas::FromImage(e->image.offset, e->image.data);
  return doc;
}

void StoreForm(Application& app, const std::string& form, const Document& doc) {
  FormSpec* spec = app.form(form);
  if (!spec) return;
  const Document before = LoadForm(app, form);
  if (before == doc && Entry(app.source, EntryKind::kForm, form)) return;
  if (!(before.canvas == doc.canvas) || !Entry(app.source, EntryKind::kForm, form))
    PutImage(app, EntryKind::kForm, form, doc.canvas);
  if (!SameFields(spec->fields, doc.fields)) {
    // Word lines and a record length of the file read were about the fields
    // as they were.
    spec->words.clear();
    spec->recordLength.reset();
    spec->fields = doc.fields;
    app.changed = true;
  }
  spec->orderAsIs = !std::is_sorted(spec->fields.begin(), spec->fields.end(),
                                    [](const FieldSpec& a, const FieldSpec& b) {
                                      return a.row != b.row ? a.row < b.row : a.first < b.first;
                                    });
}

void StoreHelp(Application& app, const std::string& form, const Document& doc) {
  if (!app.form(form)) return;
  if (LoadHelp(app, form).canvas == doc.canvas && Entry(app.source, EntryKind::kHelp, form)) return;
  PutImage(app, EntryKind::kHelp, form, doc.canvas);
}

std::optional<std::string> AddForm(Application& app, const std::string& given) {
  const std::string name = forms::Upper(forms::Trim(given));
  if (std::string why = NameRefusal(app, name); !why.empty()) return why;
  FormSpec spec;
  spec.name = name;
  app.source.forms.push_back(std::move(spec));
  PutImage(app, EntryKind::kForm, name, Canvas());
  return std::nullopt;
}

std::optional<std::string> RenameForm(Application& app, const std::string& fromGiven,
                                      const std::string& toGiven) {
  const std::string from = forms::Upper(fromGiven);
  const std::string to = forms::Upper(forms::Trim(toGiven));
  FormSpec* spec = app.form(from);
  if (!spec) return "no form " + from;
  if (std::string why = NameRefusal(app, to); !why.empty()) return why;
  const std::string disk = app.diskName(from);
  spec->name = to;
  for (LibEntry& e : app.source.entries) {
    if (e.form != from) continue;
    e.form = to;
    e.image.name = e.kind == EntryKind::kHelp ? forms::HelpName(to) : to;
  }
  for (FormSpec& other : app.source.forms)
    for (FieldSpec& f : other.fields)
      if (forms::IsLink(f.type) && forms::Upper(f.linkForm) == from) f.linkForm = to;
  app.renamed.erase(from);
  if (!disk.empty()) app.renamed[to] = disk;
  LibraryChanged(app);
  return std::nullopt;
}

std::optional<std::string> RemoveForm(Application& app, const std::string& given) {
  const std::string name = forms::Upper(given);
  if (!app.form(name)) return "no form " + name;
  for (const FormSpec& other : app.source.forms) {
    if (other.name == name) continue;
    for (const FieldSpec& f : other.fields)
      if (forms::IsLink(f.type) && forms::Upper(f.linkForm) == name)
        return "form " + other.name + " links to it (field " + f.name + "): change that first";
  }
  const std::string disk = app.diskName(name);
  std::erase_if(app.source.forms, [&](const FormSpec& f) { return f.name == name; });
  std::erase_if(app.source.entries, [&](const LibEntry& e) { return e.form == name; });
  app.renamed.erase(name);
  if (!disk.empty()) app.removed.push_back(disk);
  LibraryChanged(app);
  return std::nullopt;
}

int RecordsOnDisk(const Application& app, const std::string& form) {
  const std::string disk = app.diskName(forms::Upper(form));
  if (disk.empty()) return 0;
  const std::string dat = DiskPath(app, disk + ".DAT");
  std::error_code ec;
  const auto size = fs::file_size(dat, ec);
  if (ec || size == 0) return 0;
  try {
    const forms::FormDef def = forms::ReadFormDefinition(DiskPath(app, disk + ".FRM"), disk);
    // The program's count: the size over the record length, rounded to the
    // nearest; any bytes at all count as data.
    if (def.recordLength <= 0) return 1;
    const auto length = static_cast<std::uintmax_t>(def.recordLength);
    return std::max(1, static_cast<int>((size + length / 2) / length));
  } catch (const forms::ToolError&) {
    return 1;  // bytes that no definition explains still count as data
  }
}

Compiled CompileApplication(const Application& app) {
  constexpr int kPerForm = 1000;
  constexpr int kEntryLines = 1000000;
  forms::Source s = app.source;
  s.line = 0;
  for (std::size_t i = 0; i < s.forms.size(); ++i) {
    s.forms[i].line = static_cast<int>(i + 1) * kPerForm;
    for (std::size_t k = 0; k < s.forms[i].fields.size(); ++k)
      s.forms[i].fields[k].line = static_cast<int>(i + 1) * kPerForm + static_cast<int>(k) + 1;
  }
  for (std::size_t i = 0; i < s.entries.size(); ++i)
    s.entries[i].image.line = kEntryLines + static_cast<int>(i) * 100;
  forms::Diagnostics diag;
  Compiled out;
  out.files = forms::CompileSource(s, diag);
  auto locate = [&](int line) {
    Problem p;
    if (line >= kEntryLines) {
      const auto i = static_cast<std::size_t>((line - kEntryLines) / 100);
      if (i < app.source.entries.size()) p.form = app.source.entries[i].form;
    } else if (line >= kPerForm) {
      const auto i = static_cast<std::size_t>(line / kPerForm - 1);
      if (i < app.source.forms.size()) p.form = app.source.forms[i].name;
      p.field = line % kPerForm - 1;
    }
    return p;
  };
  for (const auto& [line, message] : diag.items) {
    Problem p = locate(line);
    p.message = message;
    out.problems.push_back(std::move(p));
  }
  for (const auto& [line, message] : diag.warnings) out.warnings.push_back(message);
  return out;
}

namespace {

// The record layout on disk and the one compiled differ (a rename of a
// form the definition links to is no difference).
bool LayoutDiffers(const Application& app, const std::string& form, const forms::Bytes& bytes) {
  std::map<std::string, std::string> newNames;  // disk name -> new name
  for (const auto& [to, from] : app.renamed) newNames[from] = to;
  forms::Bytes old;
  try {
    old = forms::ReadFileBytes(DiskPath(app, app.diskName(form) + ".FRM"));
  } catch (const forms::ToolError&) {
    return false;
  }
  return RecordLayout(old, newNames) != RecordLayout(bytes, {});
}

}  // namespace

std::vector<std::string> LayoutChanges(const Application& app, const Compiled& compiled) {
  std::vector<std::string> out;
  for (const auto& [file, bytes] : compiled.files) {
    if (!forms::Upper(file).ends_with(".FRM")) continue;
    const std::string form = Stem(file);
    const int records = RecordsOnDisk(app, form);
    if (records == 0 || !LayoutDiffers(app, form, bytes)) continue;
    out.push_back(app.diskName(form) + ".DAT holds " + std::to_string(records) + " record" +
                  (records == 1 ? "" : "s") + " laid out by the old definition of " + form +
                  ": fields added, removed, widened or retyped there would misplace them");
  }
  return out;
}

namespace {

void Write(Application& app, Pc& pc, const std::string& dir,
           const std::set<std::string>& skip = {}) {
  const Compiled c = CompileApplication(app);
  if (!c.problems.empty()) {
    const Problem& p = c.problems.front();
    throw DesignError{(p.form.empty() ? std::string() : p.form + ": ") + p.message};
  }
  std::map<std::string, forms::Bytes> files;
  std::vector<std::string> data;
  for (const auto& [name, bytes] : c.files) {
    if (skip.contains(name)) continue;
    files[dir + name] = bytes;
    if (!forms::Upper(name).ends_with(".FRM")) continue;
    const std::string disk = app.diskName(Stem(name));
    if (!disk.empty() && forms::FileExists(DiskPath(app, disk + ".DAT")))
      data.push_back(DiskPath(app, disk + ".DAT"));
  }
  try {
    // Held as the program holds an open form: refused while another program
    // has one of these forms open.
    forms::FilesInUse held(pc, data);
    held.recover();
    // Asked again under the locks: records a program saved since the plan
    // would otherwise meet a definition of another layout.
    for (const auto& [name, bytes] : c.files) {
      if (skip.contains(name) || !forms::Upper(name).ends_with(".FRM")) continue;
      const std::string form = Stem(name);
      if (RecordsOnDisk(app, form) > 0 && LayoutDiffers(app, form, bytes))
        throw DesignError{app.diskName(form) +
                          ".DAT got records while this was saved: nothing written, save again"};
    }
    forms::WriteFiles(held.files(), files);
  } catch (const forms::ToolError& e) {
    throw DesignError{e.message};
  } catch (const DosError& e) {
    throw DesignError{e.what()};
  }
}

// Through the host layer, so that a disk's faults reach a Save as they reach
// every other write; an existing target is refused, never replaced.
void RenameOnDisk(HostFiles& files, const std::string& from, const std::string& to) {
  try {
    files.renameExact(from, to, false);
  } catch (const DosError& e) {
    throw DesignError{from + ": cannot be renamed to " + to + ": " + e.what()};
  }
}

// Puts the data files moved by a Save back under their old names, last
// first; returns what could not be moved back, for the message.
std::string MoveBack(HostFiles& files,
                     const std::vector<std::pair<std::string, std::string>>& moved) {
  std::string left;
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    try {
      files.renameExact(it->second, it->first, false);
    } catch (const DosError&) {
      left += (left.empty() ? "" : ", ") + it->second;
    }
  }
  return left;
}

}  // namespace

std::vector<RecordChange> PlanRecordChanges(Pc& pc, const Application& app,
                                            const Compiled& compiled) {
  std::vector<RecordChange> out;
  for (const auto& [file, bytes] : compiled.files) {
    if (!forms::Upper(file).ends_with(".FRM")) continue;
    const std::string form = Stem(file);
    if (RecordsOnDisk(app, form) == 0) continue;
    const FormSpec* spec = app.form(form);
    const std::string disk = app.diskName(form);
    RecordChange c;
    c.form = form;
    c.request.folder = ChangeFolderOf(app.dir);
    c.request.form = disk;
    c.request.after.frm = bytes;
    if (auto it = app.diskFields.find(disk); it != app.diskFields.end())
      c.request.before.names = it->second;
    for (const FieldSpec& f : spec->fields) {
      c.request.after.names.push_back(f.name);
      if (!f.was.empty() && f.was != f.name) c.request.renamed[f.name] = f.was;
    }
    for (const std::string& other : app.formNames())
      if (const std::string d = app.diskName(other); !d.empty()) c.request.forms.push_back(d);
    try {
      c.plan = PlanFormChange(pc, c.request);
    } catch (const DosError& e) {
      throw DesignError{disk + ": " + e.what()};
    }
    // Through the change routine when the records change or other forms'
    // links into this one are renumbered. The layout is compared with the
    // new names of forms renamed in this Save, not by the plan's
    // dataChanges as the build does: to the plan a link to a form renamed
    // now reads as a retyped field, and a rename would be refused.
    const bool needed = LayoutDiffers(app, form, bytes) || !c.plan.links.empty();
    if (!needed) continue;
    if (disk != form)
      throw DesignError{form +
                        " was renamed and its records change too: save the rename first, "
                        "then change its fields"};
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// Each change over records shown and answered; what the answers allow.
std::vector<bool> ConfirmChanges(const Application& app, const Compiled& c,
                                 const std::vector<RecordChange>& changes,
                                 const ConfirmChange& confirm) {
  std::vector<bool> allowLoss;
  for (const RecordChange& change : changes) {
    if (!change.plan.refusals.empty())
      throw DesignError{change.form + ": " + change.plan.refusals.front() +
                        ". Save refused: nothing was written."};
    const auto layout = LayoutChanges(app, c);
    if (!confirm)
      throw DesignError{(layout.empty() ? change.form + " holds records that the change affects"
                                        : layout.front()) +
                        ". Save refused: nothing was written."};
    const std::optional<bool> answer = confirm(change.plan);
    if (!answer) throw DesignError{"Not saved: the change of " + change.form + " was declined."};
    if (change.plan.lossy() && !*answer)
      throw DesignError{"Not saved: the change of " + change.form + " would lose values."};
    allowLoss.push_back(*answer);
  }
  return allowLoss;
}

// Renamed forms take their records along before the new definitions are
// in place, so that no definition is ever beside another form's records.
// They move held as the program holds an open form (one open in another
// program is refused, never moved from under it), and move back when the
// Save fails after them. Gives what moved (old path, new path).
std::vector<std::pair<std::string, std::string>> MoveRenamedRecords(const Application& app,
                                                                    Pc& pc) {
  std::vector<std::pair<std::string, std::string>> moved;
  std::vector<std::pair<std::string, std::string>> moves;
  std::vector<std::string> dats;
  for (const auto& [to, from] : app.renamed) {
    const std::string dat = DiskPath(app, from + ".DAT");
    if (!forms::FileExists(dat)) continue;
    moves.emplace_back(dat, app.dir + to + ".DAT");
    dats.push_back(dat);
  }
  std::unique_ptr<forms::FilesInUse> held;
  try {
    if (!dats.empty()) held = std::make_unique<forms::FilesInUse>(dats);
  } catch (const forms::ToolError& e) {
    throw DesignError{e.message};
  } catch (const DosError& e) {
    throw DesignError{e.what()};
  }
  try {
    for (const auto& [from, to] : moves) {
      RenameOnDisk(pc.files, from, to);
      moved.emplace_back(from, to);
    }
  } catch (DesignError& e) {
    if (const std::string left = MoveBack(pc.files, moved); !left.empty())
      e.message += "; not moved back: " + left;
    throw;
  }
  return moved;
}

// The forms over records, each as one change of its files (the definitions
// they write are those compiled here); gives the files they wrote.
std::set<std::string> CarryOutChanges(Pc& pc, const Compiled& c,
                                      const std::vector<RecordChange>& changes,
                                      const std::vector<bool>& allowLoss) {
  std::set<std::string> written;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    FormChangeResult r;
    try {
      // The plan carried out must be the one the confirmation showed.
      FormChangeRequest request = changes[i].request;
      request.shownPlan = FormChangePlanText(changes[i].plan);
      // The screen library goes in with the last change, in its step: no
      // kill leaves the changed form beside the old screens or the other way.
      if (i + 1 == changes.size()) {
        for (const auto& [name, bytes] : c.files) {
          if (!forms::Upper(name).ends_with(".VSL")) continue;
          request.alongside[name] = bytes;
          written.insert(name);
        }
      }
      r = ChangeForm(pc, request, allowLoss[i]);
    } catch (const DosError& e) {
      throw DesignError{changes[i].form + ": " + e.what()};
    }
    if (!r.done)
      throw DesignError{changes[i].form + ": the change was refused" +
                        (r.plan.refusals.empty() ? std::string() : ": " + r.plan.refusals.front())};
    written.insert(changes[i].form + ".FRM");
  }
  return written;
}

// After a Save: the old definitions of renamed and removed forms go, and
// the next change matches fields by the names saved now (a rename is told
// once). The Save is made by then, so a definition the disk keeps is told,
// never a reason to undo it: it belongs to no form of the application, and
// a form of its name is refused while it is there. Gives what was kept.
std::vector<std::string> ForgetWhatWasSaved(Application& app, HostFiles& files) {
  std::vector<std::string> old;
  for (const auto& [to, from] : app.renamed) old.push_back(from + ".FRM");
  for (const std::string& gone : app.removed) old.push_back(gone + ".FRM");
  std::vector<std::string> kept;
  std::string removed;
  for (const std::string& file : old) {
    const std::string path = DiskPath(app, file);
    if (!forms::FileExists(path)) continue;
    try {
      files.removeExact(path);
      removed = path;
    } catch (const DosError& e) {
      kept.push_back(fs::path(path).filename().string() +
                     " could not be removed: " + forms::ErrorReason(e));
    }
  }
  try {
    if (!removed.empty()) files.syncDirectoryExact(removed);
  } catch (const DosError& e) {
    kept.push_back(fs::path(removed).filename().string() +
                   ": its removal may not last: " + forms::ErrorReason(e));
  }
  app.renamed.clear();
  app.removed.clear();
  app.diskFields.clear();
  for (const FormSpec& f : app.source.forms) {
    auto& names = app.diskFields[f.name];
    for (const FieldSpec& x : f.fields) names.push_back(x.name);
  }
  for (FormSpec& f : app.source.forms)
    for (FieldSpec& x : f.fields) x.was.clear();
  app.changed = false;
  return kept;
}

}  // namespace

std::vector<std::string> SaveApplication(Application& app, Pc& pc, const ConfirmChange& confirm) {
  const Compiled c = CompileApplication(app);
  if (!c.problems.empty()) {
    const Problem& p = c.problems.front();
    throw DesignError{(p.form.empty() ? std::string() : p.form + ": ") + p.message};
  }
  for (const auto& [to, from] : app.renamed)
    if (forms::FileExists(DiskPath(app, to + ".DAT")))
      throw DesignError{to + ".DAT exists already: the renamed form's records would meet it"};
  const std::vector<RecordChange> changes = PlanRecordChanges(pc, app, c);
  const std::vector<bool> allowLoss = ConfirmChanges(app, c, changes, confirm);
  const auto moved = MoveRenamedRecords(app, pc);
  try {
    std::set<std::string> written = CarryOutChanges(pc, c, changes, allowLoss);
    Write(app, pc, app.dir, written);
  } catch (...) {
    MoveBack(pc.files, moved);
    throw;
  }
  return ForgetWhatWasSaved(app, pc.files);
}

void SaveApplicationAs(Application& app, Pc& pc, const std::string& dirGiven,
                       const std::string& name) {
  std::string dir = dirGiven;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string base = forms::Upper(name);
  if (!forms::IsDosBaseName(base)) throw DesignError{"'" + name + "' is no DOS file name"};
  // Checked before anything is copied: a missing folder would otherwise
  // show as the first data file that "cannot be copied".
  if (std::error_code ec; !dir.empty() && !fs::is_directory(dir, ec))
    throw DesignError{"there is no folder " + dir + ": nothing was written"};
  if (forms::FileExists(forms::FindInDir(dir.empty() ? "." : dir, base + ".VSL")))
    throw DesignError{base + ".VSL exists there already"};
  const Compiled c = CompileApplication(app);
  if (!c.problems.empty()) {
    const Problem& p = c.problems.front();
    throw DesignError{(p.form.empty() ? std::string() : p.form + ": ") + p.message};
  }
  if (const auto changes = LayoutChanges(app, c); !changes.empty())
    throw DesignError{changes.front() + ". Save refused: nothing was written."};
  for (const auto& [file, bytes] : c.files) {
    if (forms::Upper(file).ends_with(".VSL")) continue;
    std::error_code e1, e2;
    const std::string there = forms::FindInDir(dir.empty() ? "." : dir, file);
    if (forms::FileExists(there) &&
        fs::weakly_canonical(there, e1) != fs::weakly_canonical(DiskPath(app, file), e2))
      throw DesignError{dir + file + " exists there already"};
  }
  Application copy = app;
  copy.source.name = base;
  copy.name = base;
  // The records come along: each form's data file copied beside the new
  // application (index files are built again by the program). A Save As
  // that fails takes its copies away again: the folder is left as it was.
  std::error_code same;
  const bool elsewhere =
      !fs::equivalent(dir.empty() ? "." : dir, app.dir.empty() ? "." : app.dir, same);
  std::vector<std::string> copies;
  try {
    if (elsewhere) {
      for (const std::string& form : app.formNames()) {
        const std::string disk = app.diskName(form);
        if (disk.empty()) continue;
        const std::string dat = DiskPath(app, disk + ".DAT");
        if (!forms::FileExists(dat)) continue;
        try {
          forms::CopyToNewFile(pc.files, dat, dir + form + ".DAT");
        } catch (const DosError& e) {
          throw DesignError{dat + ": cannot be copied: " + forms::ErrorReason(e)};
        }
        copies.push_back(dir + form + ".DAT");
      }
    }
    Write(copy, pc, dir);
  } catch (const DesignError&) {
    for (const std::string& made : copies) {
      try {
        pc.files.removeExact(made);
      } catch (const DosError&) {
      }
    }
    throw;
  }
  copy.dir = dir;
  copy.renamed.clear();
  copy.removed.clear();
  copy.changed = false;
  app = std::move(copy);
}

}  // namespace vwk::designer
