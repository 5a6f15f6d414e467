#include "Vrpt/ui/program.h"

#include <algorithm>
#include <filesystem>

#include "VWK-DB/files/app_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "Vrpt/ui/context.h"
#include "Vrpt/ui/designer.h"
#include "Vrpt/ui/dialogs.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "toolkit/menu_bar.h"
#include "toolkit/vert_menu.h"

namespace vwk::report {

namespace {

namespace fs = std::filesystem;

// Menu titles and their items.
enum Title { kFileMenu = 0, kReportMenu = 1, kLabelsMenu = 2, kQuitMenu = 3 };

// In text, the first index is 0 for a title and 1 up for its items, and the second is the menu.
// Quit has no items. menu and item start at Report, Preview and live as long as the loop, so the
// bar reopens where it was last.
struct MainMenu {
  Array2D<std::string> text{4, 4};
  Array2D<std::int16_t> off{4, 4};
  MenuBarState state;
  int menu = kReportMenu;
  int item = 1;
  MainMenu() {
    text(0, kFileMenu) = " File ";
    text(0, kReportMenu) = " Report ";
    text(0, kLabelsMenu) = " Labels ";
    text(0, kQuitMenu) = " Quit ";
    text(1, kFileMenu) = "Open Application...";
    text(2, kFileMenu) = "Choose Form...";
    text(1, kReportMenu) = "Preview...";
    text(2, kReportMenu) = "Design...";
    text(3, kReportMenu) = "New Report...";
    text(1, kLabelsMenu) = "Preview...";
    text(2, kLabelsMenu) = "Design...";
    text(3, kLabelsMenu) = "New Labels...";
  }
};

// A complaint on row 25 that stays there when the main screen is drawn again.
void Tell(Context& c, const std::string& text) {
  Complain(c.pc, text);
  c.notice = text;
}

// Rows 2-24 blank, under the menu bar.
void ClearBody(Context& c) {
  for (int r = 2; r <= 24; ++r) {
    LOCATE(c.pc, r, 1);
    PRINTATR(c.pc, std::string(80, ' '), c.colours.TextColour);
  }
}

// The main screen: the bar, what is open, and the form's definitions.
void DrawMain(Context& c, const MainMenu& m) {
  Pc& pc = c.pc;
  COLOR(pc, 7, 0);
  ClearBody(c);
  BARLINE(pc, m.text, c.colours.MenuBarColour);
  const auto put = [&](int row, const std::string& text) {
    LOCATE(pc, row, 3);
    PRINTATR(pc, Fit(text, 76), c.colours.TextColour);
  };
  // Below the pull-downs, which reach row 6.
  put(8, "Application: " +
             (c.appPath.empty() ? std::string("(none: File, Open Application)") : c.appPath));
  put(9, "Form:        " + (c.form.empty() ? std::string("(none: File, Choose Form)") : c.form));
  if (!c.appPath.empty()) {
    int row = 11;
    put(row++, "Reports and labels:");
    int shown = 0;
    for (const DefinitionFile& d : ListDefinitions(c.appPath)) {
      if (row > 23) break;
      std::string line = "  " + Fit(d.name, 9) + Fit(d.labels ? "labels" : "report", 8) +
                         Fit(d.form.empty() ? "?" : d.form, 9);
      if (!d.error.empty()) line += d.error;
      put(row++, line);
      ++shown;
    }
    if (shown == 0) put(row, "  none yet: Report, New Report... makes one");
  }
  Status(pc, c.notice.empty() ? std::string("Choose with the arrows and Enter.") : c.notice);
  c.notice.clear();
}

// The forms of the application whose definition file is there.
std::vector<std::string> FormsOf(Context& c) {
  DbState db(c.pc);
  db.ReadsOnly = true;
  std::vector<std::string> forms;
  try {
    if (!LoadApplication(db, c.appPath)) return forms;
    const std::string dir = DataDirectory(c);
    std::vector<std::string> list = FormList(db);
    for (std::size_t i = 1; i < list.size(); ++i) {
      std::string name = list[i];
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (name.empty() || NameForFile(name) != name) continue;
      if (FEXISTS(c.pc, dir + name + ".FRM")) forms.push_back(name);
    }
  } catch (const DosError& e) {
    c.notice = c.appPath + ": " + e.what();
    forms.clear();
  }
  return forms;
}

bool OpenForm(Context& c, const std::string& form) {
  try {
    c.source = std::make_unique<ReportSource>(c.appPath, form, c.dataDir);
    c.form = UpperAscii(form);
    c.definitionChoice = 1;
    return true;
  } catch (const ReportError& e) {
    c.source.reset();
    c.form.clear();
    c.notice = e.message;
    return false;
  }
}

bool OpenApplication(Context& c, std::string path) {
  if (fs::path(path).extension().empty()) path += ".VSL";
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    // The forms program matches names without regard to case.
    const fs::path p(path);
    const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    bool found = false;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (UpperAscii(e.path().filename().string()) == UpperAscii(p.filename().string())) {
        path = (p.parent_path() / e.path().filename()).string();
        found = true;
        break;
      }
    }
    if (!found) {
      c.notice = path + ": no such application file";
      return false;
    }
  }
  c.appPath = fs::absolute(path, ec).lexically_normal().string();
  c.dataDir.clear();  // another application's forms are beside it
  c.form.clear();
  c.source.reset();
  return true;
}

// The forms pick-list; true when a form was chosen and opened.
bool ChooseForm(Context& c) {
  if (c.appPath.empty()) {
    Tell(c, "Open an application first (File, Open Application).");
    return false;
  }
  std::vector<std::string> forms = FormsOf(c);
  if (forms.empty()) {
    Tell(c, c.notice.empty() ? std::string("No forms in this application.") : c.notice);
    return false;
  }
  // The list opens on a clear screen under the bar: a box over the main
  // screen's lines would leave half of each beside it.
  ClearBody(c);
  LOCATE(c.pc, 2, 3);
  PRINTATR(c.pc, Fit("Select a Form of " + c.appPath + " for its reports and labels.", 76),
           c.colours.TextColour);
  std::vector<std::string> names(1);
  for (const std::string& f : forms) names.push_back(Fit(f, 8));
  names.emplace_back();
  const std::string form = PICKLIST(c.pc, names, c.colours, c.formPick);
  if (form.empty()) return false;
  return OpenForm(c, form);
}

// The form's definitions of a kind (both when `kind` is -1) in a
// pick-list; the chosen one's name, or "" after Esc.
std::string ChooseDefinition(Context& c, int kind) {
  std::vector<DefinitionFile> defs;
  for (DefinitionFile& d : ListDefinitions(c.appPath)) {
    if (d.form != c.form && !(d.form.empty() && !d.error.empty())) continue;
    if (kind >= 0 && d.labels != (kind == 1)) continue;
    defs.push_back(std::move(d));
  }
  if (defs.empty()) {
    Tell(c, kind == 1   ? "No labels for " + c.form + " yet: Labels, New Labels..."
            : kind == 0 ? "No reports for " + c.form + " yet: Report, New Report..."
                        : "No reports or labels for " + c.form + " yet.");
    return {};
  }
  std::vector<std::string> items;
  for (const DefinitionFile& d : defs)
    items.push_back(Fit(d.name, 9) + (d.labels ? "labels" : "report"));
  ClearBody(c);
  LOCATE(c.pc, 2, 3);
  PRINTATR(c.pc, Fit("Reports and labels of " + c.form + " (" + c.appPath + "):", 76),
           c.colours.TextColour);
  c.definitionChoice = std::clamp(c.definitionChoice, 1, static_cast<int>(items.size()));
  if (!PickFrom(c.pc, c.colours, items, c.definitionChoice, 4, 3, c.listMenu)) return {};
  return defs[static_cast<std::size_t>(c.definitionChoice - 1)].name;
}

// def is assigned only when loading succeeds; after a failure it is unchanged and the message
// waits for the main screen.
bool Load(Context& c, const std::string& name, Definition& def) {
  try {
    def = LoadDefinition(c.appPath, name);
    return true;
  } catch (const ReportError& e) {
    Tell(c, e.message);
    return false;
  }
}

// A form is open (one is chosen first when none is).
bool NeedForm(Context& c) {
  // Tests the source, not the form's name, because the source is what the commands dereference.
  if (c.source) return true;
  return ChooseForm(c);
}

void PreviewCommand(Context& c, int kind) {
  if (!NeedForm(c)) return;
  const std::string name = ChooseDefinition(c, kind);
  Definition def;
  // An empty name means Esc or an empty list, and for the latter ChooseDefinition has already
  // complained.
  if (!name.empty() && Load(c, name, def)) Preview(c, def, name);
}

void DesignCommand(Context& c, int kind) {
  if (!NeedForm(c)) return;
  const std::string name = ChooseDefinition(c, kind);
  Definition def;
  if (name.empty() || !Load(c, name, def)) return;
  // The kind of designer follows from what was loaded, not from the menu used. The name it returns
  // is not needed, since the main screen lists the definitions afresh.
  if (auto* r = std::get_if<ReportDef>(&def)) {
    DesignReport(c, *r, name);
  } else {
    DesignLabels(c, std::get<LabelDef>(def), name);
  }
}

void NewCommand(Context& c, int kind) {
  if (!NeedForm(c)) return;
  if (kind == 0) {
    // The defaults are built from the open source, so NeedForm must have succeeded before this.
    DesignReport(c, DefaultReport(*c.source), "");
  } else {
    DesignLabels(c, DefaultLabels(*c.source), "");
  }
}

// Where the command line asks to start: the forms, the form's definitions,
// or a preview.
void StartAt(Context& c, const ScreenStart& start) {
  if (start.app.empty()) return;
  if (!OpenApplication(c, start.app)) return;
  c.dataDir = start.dataDir;
  if (start.form.empty()) {
    DrawMain(c, MainMenu{});
    if (!ChooseForm(c)) return;
  } else if (!OpenForm(c, start.form)) {
    return;
  }
  if (start.report.empty()) {
    DrawMain(c, MainMenu{});
    const std::string name = ChooseDefinition(c, -1);
    Definition def;
    if (!name.empty() && Load(c, name, def)) Preview(c, def, name);
    return;
  }
  Definition def;
  if (Load(c, UpperAscii(start.report), def)) {
    const bool labels = std::holds_alternative<LabelDef>(def);
    const std::string form =
        UpperAscii(labels ? std::get<LabelDef>(def).form : std::get<ReportDef>(def).form);
    if (form != c.form) {
      c.notice = UpperAscii(start.report) + (labels ? " are labels on " : " is a report on ") +
                 form + ", not on " + c.form;
      return;
    }
    Preview(c, def, UpperAscii(start.report));
  }
}

}  // namespace

int RunReportScreens(Pc& pc, const ScreenStart& start) {
  Context c(pc);
  const int kind = DISPTYPE(pc);
  const bool colour = kind == 3 || kind == 5 || kind == 7;
  c.colours = colour ? ColourDisplaySet(kind) : MonochromeSet(kind);
  MOUSERST(pc);
  // Ctrl+C is the way out wherever it is typed, as in the forms program: Esc
  // in the lists, the preview, the designer and the questions; at the main
  // menu (below) it ends the program.
  const CtrlCMeaning ctrlC(pc, [](Pc&) { return std::string("\x1b"); });
  MainMenu m;
  DrawMain(c, m);
  StartAt(c, start);
  for (;;) {
    DrawMain(c, m);
    std::string key;
    int mode = menu_mode::kModal;
    m.item = std::max(m.item, 1);
    {
      const CtrlCMeaning plain(pc, nullptr);
      MENUBAR(pc, m.text, m.off, m.menu, m.item, key, mode, c.colours, m.state);
    }
    if (key == kCtrlCKey) {
      COLOR(pc, 7, 0);
      CLS(pc);
      return 0;
    }
    if (key == "\x1b") continue;
    switch (m.menu) {
      case kFileMenu:
        if (m.item == 1) {
          std::string path = c.appPath;
          if (AskText(pc, "Application file:", path, 60)) OpenApplication(c, path);
        } else {
          ChooseForm(c);
        }
        break;
      case kReportMenu:
      case kLabelsMenu: {
        const int what = m.menu == kReportMenu ? 0 : 1;
        if (m.item == 1) PreviewCommand(c, what);
        if (m.item == 2) DesignCommand(c, what);
        if (m.item == 3) NewCommand(c, what);
        break;
      }
      case kQuitMenu:
        COLOR(pc, 7, 0);
        CLS(pc);
        return 0;
      default:
        break;
    }
  }
}

}  // namespace vwk::report
