#include "Vform/ui/commands.h"

#include <algorithm>
#include <filesystem>

#include "Vform/model/field_rules.h"
#include "Vform/ui/canvas_screen.h"
#include "Vform/ui/dialogs.h"
#include "Vform/ui/entry_order.h"
#include "Vform/ui/field_dialog.h"
#include "platform/host_files.h"
#include "platform/no_terminal.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/prompts.h"

namespace vwk::designer {

namespace {

namespace fs = std::filesystem;

void Tell(Session& s, const std::string& text) {
  s.notice = text;
  PLAY(s.pc, kAlert);
}

bool NeedApp(Session& s) {
  if (s.app) return true;
  Tell(s, "Open an application first (File, Open Application or New Application).");
  return false;
}

bool NeedForm(Session& s) {
  if (!NeedApp(s)) return false;
  if (!s.form.empty()) return true;
  Tell(s, "Choose a form first (Screens, Choose Form or New Form).");
  return false;
}

std::string WithVsl(std::string path) {
  if (fs::path(path).extension().empty()) path += ".VSL";
  return path;
}

// The DOS base name of an application's path ("../apps/INVENT.VSL": INVENT).
std::string AppBase(const std::string& path) {
  std::string base = forms::BaseOf(path);
  if (const auto dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  return forms::Upper(base);
}

std::string AppDir(const std::string& path) {
  std::string dir = forms::DirOf(path);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

void TypeAtCursor(Session& s, std::uint8_t ch) {
  Document after = s.doc;
  TypeChar(after, s.row, s.col, ch, s.pc.insertMode);
  Change(s, std::move(after));
  if (s.col < kColumns) ++s.col;
}

// The table of all 256 characters; the code chosen, or nothing.
std::optional<int> CharacterTable(Session& s) {
  Pc& pc = s.pc;
  constexpr int top = 4, left = 22;
  int code = s.charCode;
  for (;;) {
    for (int r = 0; r < 18; ++r) {
      LOCATE(pc, top + r, left);
      std::string line(36, ' ');
      if (r == 0 || r == 17) {
        line.assign(36, '\xCD');
        line.front() = r == 0 ? '\xC9' : '\xC8';
        line.back() = r == 0 ? '\xBB' : '\xBC';
      } else {
        line.front() = line.back() = '\xBA';
        for (int c = 0; c < 16; ++c)
          line[static_cast<std::size_t>(2 + 2 * c)] = static_cast<char>((r - 1) * 16 + c);
      }
      PRINTATR(pc, line, 0x1F);
    }
    LOCATE(pc, top, left + 2);
    PRINTATR(pc, " Character " + std::to_string(code) + " ", 0x1E);
    const int row = top + 1 + code / 16, col = left + 2 + 2 * (code % 16);
    LOCATE(pc, row, col);
    PRINTATR(pc, std::string(1, static_cast<char>(code)), 0x70);
    LOCATE(pc, row, col);
    CURSOR(pc, true);
    const std::string key = WaitKey(pc);
    if (key == "\r") return code;
    if (key == "\x1b") return std::nullopt;
    switch (ScanCode(key)) {
      case scan::kUp:
        code = (code + 240) % 256;
        break;
      case scan::kDown:
        code = (code + 16) % 256;
        break;
      case scan::kLeft:
        code = (code + 255) % 256;
        break;
      case scan::kRight:
        code = (code + 1) % 256;
        break;
      case scan::kF1:
        ShowHelp(pc, "characters");
        break;
      default:
        break;
    }
    s.charCode = code;
  }
}

// Marks a new field's columns on the cursor's row; nothing after Esc.
std::optional<std::pair<int, int>> MarkColumns(Session& s) {
  int first = s.col, last = s.col;
  for (;;) {
    DrawCanvas(s);
    for (int c = first; c <= last; ++c) {
      std::uint8_t* p = s.pc.screen.page(0) + 2 * ((s.row - 1) * 80 + (c - 1));
      p[1] = 0x2F;
    }
    Status(s.pc,
           "New field: Left/Right mark its columns (" + std::to_string(first) + "-" +
               std::to_string(last) + "), Enter: its type.  Esc: none.",
           s.row == 25 ? 1 : 25);
    LOCATE(s.pc, s.row, last);
    CURSOR(s.pc, true);
    const std::string key = WaitKey(s.pc);
    if (key == "\x1b") return std::nullopt;
    if (key == "\r") return std::make_pair(first, last);
    const int code = ScanCode(key);
    if (code == scan::kF1) ShowHelp(s.pc, "mark");
    const int grow = code == scan::kRight ? 1 : code == scan::kLeft ? -1 : 0;
    if (grow == 0) continue;
    const int next = last + grow;
    if (next < first) continue;
    if (next > kColumns) {
      Complain(s.pc, "A field ends at column 80 at the latest.", s.row == 25 ? 1 : 25);
      WaitForInput(s.pc);
      continue;
    }
    if (const int other = FieldAt(s.doc, s.row, next); other >= 0 && grow > 0) {
      Complain(s.pc,
               "Column " + std::to_string(next) + " belongs to field " +
                   s.doc.fields[static_cast<std::size_t>(other)].name + ": fields may not overlap.",
               s.row == 25 ? 1 : 25);
      WaitForInput(s.pc);
      continue;
    }
    last = next;
  }
}

}  // namespace

void EditAndKeep(Session& s, const FieldSpec& field, int index) {
  if (auto edit = EditField(s, field, index)) {
    // A field renamed keeps its values: the change of the form over its
    // records matches it by the name it had on disk.
    if (index >= 0 && edit->field.name != field.name && field.was.empty()) {
      const auto& disk = s.app->diskFields[s.app->diskName(s.form)];
      if (std::find(disk.begin(), disk.end(), field.name) != disk.end())
        edit->field.was = field.name;
    }
    Change(s, WithEdit(s.doc, index, *edit));
    if (!edit->remove) {
      s.row = edit->field.row;
      s.col = s.lineStart = edit->field.first;
    }
  }
}

namespace {

// The plan of a change over records, page by page, then the question; a
// second question names the loss when there is one.
std::optional<bool> ConfirmPlan(Session& s, const FormChangePlan& plan) {
  Pc& pc = s.pc;
  std::vector<std::string> lines;
  std::string text = FormChangePlanText(plan);
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    // Long lines go on over the next, indented.
    std::string line = text.substr(at, nl - at);
    while (line.size() > 76) {
      std::size_t cut = line.rfind(' ', 76);
      if (cut == std::string::npos || cut < 20) cut = 76;
      lines.push_back(line.substr(0, cut));
      line = "      " + line.substr(cut + (line[cut] == ' ' ? 1 : 0));
    }
    if (!line.empty()) lines.push_back(line);
    at = nl + 1;
  }
  constexpr int kShown = 20;
  int top = 0;
  for (;;) {
    for (int r = 2; r <= 24; ++r) {
      LOCATE(pc, r, 1);
      PRINTATR(pc, std::string(80, ' '), 0x1F);
    }
    LOCATE(pc, 2, 3);
    PRINTATR(pc,
             Fit("Saving changes " + plan.form + ", which holds " + std::to_string(plan.records) +
                     " records:",
                 76),
             0x1E);
    for (int i = 0; i < kShown && top + i < static_cast<int>(lines.size()); ++i) {
      LOCATE(pc, 4 + i, 3);
      PRINTATR(pc, Fit(lines[static_cast<std::size_t>(top + i)], 76), 0x1F);
    }
    if (static_cast<int>(lines.size()) > kShown) {
      LOCATE(pc, 24, 3);
      PRINTATR(pc, "PgUp/PgDn: more of the plan", 0x17);
    }
    const bool more = static_cast<int>(lines.size()) > kShown;
    Status(pc, "Change " + plan.form + " and its records as planned?  Y/N" +
                   (more ? "  PgUp/PgDn: more" : "") + "  F1: help");
    CURSOR(pc, false);
    const std::string key = WaitKey(pc);
    if (key == "y" || key == "Y") break;
    if (key == "n" || key == "N" || key == "\x1b") return std::nullopt;
    const int code = ScanCode(key);
    if (code == scan::kPgDn && top + kShown < static_cast<int>(lines.size())) top += kShown;
    if (code == scan::kPgUp) top = std::max(0, top - kShown);
    if (code == scan::kF1) ShowHelp(pc, "plan");
  }
  if (!plan.lossy()) return false;
  int records = 0;
  std::string names;
  for (const FieldChange& f : plan.fields) {
    if (f.loss.records == 0) continue;
    records += f.loss.records;
    names += (names.empty() ? "" : ", ") + f.name + " (" + std::to_string(f.loss.records) + ")";
  }
  const std::string question =
      std::to_string(records) + " values of " + names + " are lost: go on?";
  if (AskYesNo(pc, Fit(question, 66), false) != 1) return std::nullopt;
  return true;
}

}  // namespace

bool OpenOrNew(Session& s, const std::string& given) {
  const std::string path = WithVsl(given);
  const std::string found =
      forms::FindInDir(AppDir(path).empty() ? "." : AppDir(path), forms::BaseOf(path));
  try {
    if (forms::FileExists(found)) {
      s.app = OpenApplication(found);
    } else {
      const std::string base = AppBase(path);
      if (!forms::IsDosBaseName(base)) {
        Tell(s, "'" + base + "' is no DOS file name for an application");
        return false;
      }
      if (!AppDir(path).empty() && !fs::is_directory(AppDir(path))) {
        Tell(s, AppDir(path) + ": no such folder");
        return false;
      }
      s.app = NewApplication(AppDir(path), base);
      s.notice = "A new application " + base + ".VSL: Screens, New Form makes its first form.";
    }
  } catch (const DesignError& e) {
    Tell(s, e.message);
    return false;
  }
  s.form.clear();
  s.doc = Document{};
  s.history.clear();
  return true;
}

void NewApplicationCommand(Session& s) {
  if (!MayQuit(s)) return;
  std::string name;
  if (!AskText(s.pc, "New application (NAME or folder/NAME):", name, 50)) return;
  if (forms::FileExists(WithVsl(name))) {
    Tell(s, WithVsl(name) + " exists: open it with File, Open Application");
    return;
  }
  OpenOrNew(s, name);
}

void OpenApplicationCommand(Session& s) {
  if (!MayQuit(s)) return;
  std::string name = s.app ? s.app->path() : std::string();
  if (!AskText(s.pc, "Application file:", name, 60)) return;
  const std::string path = WithVsl(name);
  if (!forms::FileExists(
          forms::FindInDir(AppDir(path).empty() ? "." : AppDir(path), forms::BaseOf(path)))) {
    Tell(s, path + ": no such application (File, New Application makes one)");
    return;
  }
  OpenOrNew(s, name);
}

namespace {

// The designer names an application's files by host path: Save and Save As
// run on a machine whose drive C is the host's root, as the tools' do, not
// under the drives mapped for the forms program.
struct HostPathMachine {
  NoTerminal noScreen;
  HostFiles files{{{'C', "/"}}};
  Pc pc{noScreen, files};
};

}  // namespace

void SaveCommand(Session& s) {
  if (!NeedApp(s)) return;
  Commit(s);
  const Compiled c = CompileApplication(*s.app);
  if (!c.problems.empty()) {
    const Problem& p = c.problems.front();
    if (p.form == s.form && !s.help && p.field >= 0 &&
        p.field < static_cast<int>(s.doc.fields.size())) {
      const FieldSpec& f = s.doc.fields[static_cast<std::size_t>(p.field)];
      s.row = f.row;
      s.col = f.first;
    }
    Tell(s, "Not saved: " + (p.form.empty() ? std::string() : p.form + ": ") + p.message);
    return;
  }
  try {
    HostPathMachine disk;
    const std::vector<std::string> kept = SaveApplication(
        *s.app, disk.pc, [&s](const FormChangePlan& plan) { return ConfirmPlan(s, plan); });
    const std::string saved = "Saved " + s.app->name + ".VSL and " +
                              std::to_string(s.app->source.forms.size()) + " form definition" +
                              (s.app->source.forms.size() == 1 ? "" : "s");
    if (kept.empty())
      s.notice = saved + ".";
    else
      Tell(s, saved + "; " + kept.front() + ".");
  } catch (const DesignError& e) {
    Tell(s, e.message);
  }
}

void SaveAsCommand(Session& s) {
  if (!NeedApp(s)) return;
  Commit(s);
  std::string name;
  if (!AskText(s.pc, "Save as (folder/NAME):", name, 56)) return;
  const std::string path = WithVsl(name);
  try {
    HostPathMachine disk;
    SaveApplicationAs(*s.app, disk.pc, AppDir(path), AppBase(path));
    s.notice = "Saved as " + s.app->path() + ".";
  } catch (const DesignError& e) {
    Tell(s, e.message);
  }
}

void ChooseFormCommand(Session& s) {
  if (!NeedApp(s)) return;
  Commit(s);
  const std::vector<std::string> names = s.app->formNames();
  if (names.empty()) {
    Tell(s, "No forms yet: Screens, New Form makes one.");
    return;
  }
  std::vector<std::string> items;
  for (const std::string& f : names) {
    const int n = RecordsOnDisk(*s.app, f);
    items.push_back(Fit(f, 9) + (n == 0 ? std::string() : std::to_string(n) + " records"));
  }
  if (!PickFrom(s.pc, s.colours, items, s.formChoice, 3, 20, s.listMenu, "forms")) return;
  OpenScreen(s, names[static_cast<std::size_t>(s.formChoice - 1)], false);
}

void NewFormCommand(Session& s) {
  if (!NeedApp(s)) return;
  std::string name;
  if (!AskText(s.pc, "New form's name (1 to 8 characters):", name, 8)) return;
  if (auto why = AddForm(*s.app, name)) {
    Tell(s, *why);
    return;
  }
  OpenScreen(s, forms::Upper(forms::Trim(name)), false);
  s.notice = "Paint the form; F6 makes a field, F1 tells the keys.";
}

void HelpScreenCommand(Session& s) {
  if (!NeedForm(s)) return;
  OpenScreen(s, s.form, !s.help);
  s.notice = s.help ? "The help screen of " + s.form + " (F9 goes back to the form)."
                    : "The form " + s.form + ".";
}

void RenameFormCommand(Session& s) {
  if (!NeedForm(s)) return;
  Commit(s);
  std::string name = s.form;
  if (!AskText(s.pc, "Rename " + s.form + " to:", name, 8)) return;
  if (forms::Upper(name) == s.form) return;
  if (auto why = RenameForm(*s.app, s.form, name)) {
    Tell(s, *why);
    return;
  }
  s.form = forms::Upper(forms::Trim(name));
  s.notice = "Renamed to " + s.form + "; Save renames its files.";
}

void RemoveFormCommand(Session& s) {
  if (!NeedForm(s)) return;
  Commit(s);
  // A form others link to is refused before any question about its records.
  if (Application trial = *s.app; auto why = RemoveForm(trial, s.form)) {
    Tell(s, *why);
    return;
  }
  const int records = RecordsOnDisk(*s.app, s.form);
  const std::string question = records > 0 ? s.form + " holds " + std::to_string(records) +
                                                 " record" + (records == 1 ? "" : "s") +
                                                 ": remove it from the application?"
                                           : "Remove the form " + s.form + "?";
  if (AskYesNo(s.pc, question, false) != 1) return;
  if (auto why = RemoveForm(*s.app, s.form)) {
    Tell(s, *why);
    return;
  }
  s.notice = s.form + " removed; Save removes its definition (its data file is kept).";
  s.form.clear();
  s.doc = Document{};
  s.history.clear();
}

void UndoCommand(Session& s) {
  if (s.history.undo(s.doc)) {
    Commit(s);
  } else {
    Tell(s, "Nothing to undo.");
  }
}

void RedoCommand(Session& s) {
  if (s.history.redo(s.doc)) {
    Commit(s);
  } else {
    Tell(s, "Nothing to redo.");
  }
}

void CharacterCommand(Session& s) {
  if (!NeedForm(s)) return;
  const auto answer =
      AskLine(s.pc, "Character code (0-255; Enter alone: the table):", "", 3, s.row == 25 ? 1 : 25);
  if (!answer) return;
  std::optional<int> code;
  if (answer->empty()) {
    code = CharacterTable(s);
  } else {
    code = forms::ParseInt(*answer);
    if (!code || *code < 0 || *code > 255) {
      Tell(s, "'" + *answer + "' is no character code (0 to 255)");
      return;
    }
  }
  if (code) TypeAtCursor(s, static_cast<std::uint8_t>(*code));
}

void InsertRowCommand(Session& s) {
  if (!NeedForm(s)) return;
  Document after = s.doc;
  if (auto why = InsertRow(after, s.row)) {
    Tell(s, "No row inserted: " + *why);
    return;
  }
  Change(s, std::move(after));
}

void DeleteRowCommand(Session& s) {
  if (!NeedForm(s)) return;
  Document after = s.doc;
  if (auto why = DeleteRow(after, s.row)) {
    Tell(s, "No row deleted: " + *why);
    return;
  }
  Change(s, std::move(after));
}

void FieldHereCommand(Session& s) {
  if (!NeedForm(s)) return;
  if (s.help) {
    Tell(s, "A help screen has no fields (F9 goes back to the form).");
    return;
  }
  if (const int at = FieldAt(s.doc, s.row, s.col); at >= 0) {
    EditAndKeep(s, s.doc.fields[static_cast<std::size_t>(at)], at);
    return;
  }
  if (s.row > kRows - 1) {
    Tell(s, "Fields go on rows 1 to 24: row 25 is the program's status row.");
    return;
  }
  if (s.doc.fields.size() >= static_cast<std::size_t>(forms::kMaxFields)) {
    Tell(s, "A form holds 149 fields at most.");
    return;
  }
  const auto columns = MarkColumns(s);
  if (!columns) return;
  std::vector<std::string> types;
  for (int t : FieldTypes()) types.emplace_back(forms::TypeName(t));
  // The marking's hint would still be on the status row otherwise.
  DrawCanvas(s);
  Status(s.pc,
         "Type of the new field (row " + std::to_string(s.row) + ", columns " +
             std::to_string(columns->first) + "-" + std::to_string(columns->second) +
             "): Up/Down, Enter.  Esc: none.",
         s.row == 25 ? 1 : 25);
  if (!PickFrom(s.pc, s.colours, types, s.typeChoice, 4, 40, s.listMenu, "types")) return;
  const int type = FieldTypes()[static_cast<std::size_t>(s.typeChoice - 1)];
  const FieldSpec proposed = ProposeField(s.doc, s.row, columns->first, columns->second, type);
  EditAndKeep(s, proposed, -1);
}

void FieldListCommand(Session& s) {
  if (!NeedForm(s)) return;
  if (s.doc.fields.empty()) {
    Tell(s, "No fields yet: F6 makes one at the cursor.");
    return;
  }
  EntryOrderScreen(s);
}

bool MayQuit(Session& s) {
  if (!s.app) return true;
  Commit(s);
  if (!s.app->changed) return true;
  const int answer = AskYesNo(s.pc, "Save the changes to " + s.app->name + ".VSL first?", true);
  if (answer == 2) return false;
  if (answer == 0) return true;
  SaveCommand(s);
  return !s.app->changed;
}

}  // namespace vwk::designer
