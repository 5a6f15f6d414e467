#include "Vform/ui/program.h"

#include <iostream>

#include "Vform/ui/canvas_screen.h"
#include "Vform/ui/commands.h"
#include "Vform/ui/dialogs.h"
#include "Vform/ui/session.h"
#include "platform/program_args.h"
#include "services/array2d.h"
#include "services/devices.h"
#include "services/program_start.h"
#include "services/screen.h"
#include "toolkit/menu_bar.h"

namespace vwk::designer {

namespace {

enum Title { kFile = 0, kScreens = 1, kEdit = 2, kLayout = 3, kQuit = 4 };

struct MenuTable {
  Array2D<std::string> text{8, 5};
  Array2D<std::int16_t> off{8, 5};
  MenuBarState state;
  int menu = kFile;
  int item = 1;
  MenuTable() {
    const char* titles[] = {" File ", " Screens ", " Edit ", " Layout ", " Quit "};
    for (int m = 0; m < 5; ++m) text(0, m) = titles[m];
    const std::vector<std::vector<const char*>> items = {
        {"New Application...", "Open Application...", "Save", "Save As..."},
        {"Choose Form...", "New Form...", "Help Screen / Form", "Rename Form...", "Remove Form...",
         "Try the Form"},
        {"Undo", "Redo", "Mark Block", "Character...", "Line Pen", "Insert Row", "Delete Row"},
        {"New Field / Properties", "Fields in Entry Order..."},
        {}};
    for (int m = 0; m < 5; ++m)
      for (std::size_t i = 0; i < items[static_cast<std::size_t>(m)].size(); ++i)
        text(static_cast<int>(i) + 1, m) = items[static_cast<std::size_t>(m)][i];
  }
};

const MenuTable& Titles() {
  static const MenuTable t;
  return t;
}

// The screen under the menu when no form is open.
void DrawEmpty(Session& s) {
  COLOR(s.pc, 7, 0);
  for (int r = 2; r <= 24; ++r) {
    LOCATE(s.pc, r, 1);
    PRINTATR(s.pc, std::string(80, ' '), s.colours.TextColour);
  }
  LOCATE(s.pc, 8, 3);
  PRINTATR(
      s.pc,
      Fit("Application: " + (s.app ? s.app->path() : std::string("(none: File, Open or New)")), 76),
      s.colours.TextColour);
  LOCATE(s.pc, 9, 3);
  PRINTATR(s.pc, Fit("Form:        (none: Screens, Choose Form or New Form)", 76),
           s.colours.TextColour);
  Status(s.pc, s.notice.empty() ? std::string("F10 or Esc: the menu.  F1: help.") : s.notice);
  s.notice.clear();
}

void Run(Session& s, MenuTable& m, int menu, int item) {
  switch (menu) {
    case kFile: {
      void (*const f[])(Session&) = {NewApplicationCommand, OpenApplicationCommand, SaveCommand,
                                     SaveAsCommand};
      if (item >= 1 && item <= 4) f[item - 1](s);
      break;
    }
    case kScreens: {
      void (*const f[])(Session&) = {ChooseFormCommand, NewFormCommand,    HelpScreenCommand,
                                     RenameFormCommand, RemoveFormCommand, TryFormCommand};
      if (item >= 1 && item <= 6) f[item - 1](s);
      break;
    }
    case kEdit:
      if (item == 1) UndoCommand(s);
      if (item == 2) RedoCommand(s);
      if (item == 3 && !s.form.empty()) {
        // The block starts at the cursor; the painting screen runs it.
        UnreadKey(s.pc, ExtendedKey(scan::kF5));
      }
      if (item == 4) CharacterCommand(s);
      if (item == 5) s.pen = (s.pen + 1) % 3;
      if (item == 6) InsertRowCommand(s);
      if (item == 7) DeleteRowCommand(s);
      break;
    case kLayout:
      if (item == 1) FieldHereCommand(s);
      if (item == 2) FieldListCommand(s);
      break;
    case kQuit:
      if (MayQuit(s)) s.quit = true;
      break;
    default:
      break;
  }
  (void)m;
}

// The menu bar over the screen until a choice or Esc.
void MenuBar(Session& s, MenuTable& m, int menu) {
  if (menu >= 0) {
    m.menu = menu;
    m.item = 1;
  }
  for (;;) {
    if (s.form.empty()) {
      DrawEmpty(s);
    } else {
      DrawCanvas(s);
    }
    std::string key;
    m.item = std::max(m.item, 1);
    // Polled, so that F1 shows the help over the open menu.
    int mode = menu_mode::kOpen;
    for (;;) {
      MENUBAR(s.pc, m.text, m.off, m.menu, m.item, key, mode, s.colours, m.state);
      if (key == ExtendedKey(scan::kF1)) ShowHelp(s.pc, "menu");
      if (mode == menu_mode::kDone) break;
      WaitForInput(s.pc);
    }
    int close = menu_mode::kClose;
    std::string none;
    MENUBAR(s.pc, m.text, m.off, m.menu, m.item, none, close, s.colours, m.state);
    if (key == "\x1b") {
      // Esc from the menu goes back to the form; with none open, Esc again
      // offers to end the program.
      if (s.form.empty() && MayQuit(s) && AskYesNo(s.pc, "End the designer?", false) == 1)
        s.quit = true;
      return;
    }
    if (key == kCtrlCKey) {
      if (MayQuit(s)) s.quit = true;
      return;
    }
    Run(s, m, m.menu, m.item);
    return;
  }
}

}  // namespace

int MenuOfAltKey(const std::string& key) {
  bool rebuild = true;
  std::string codes;
  return MENUKEY(key, Titles().text, rebuild, codes);
}

int RunDesigner(Pc& pc, const Start& start) {
  Session s(pc);
  const int kind = DISPTYPE(pc);
  const bool colour = kind == 3 || kind == 5 || kind == 7;
  s.colours = colour && !start.monochrome ? ColourDisplaySet(kind) : MonochromeSet(kind);
  MOUSERST(pc);
  MenuTable m;
  if (!start.app.empty() && OpenOrNew(s, start.app) && !start.form.empty()) {
    const std::string form = forms::Upper(start.form);
    if (s.app->form(form) || !AddForm(*s.app, form)) OpenScreen(s, form, false);
  }
  while (!s.quit) {
    int menu = -1;
    if (!s.form.empty()) {
      menu = Paint(s);
      if (s.quit) break;
    }
    MenuBar(s, m, menu);
  }
  COLOR(pc, 7, 0);
  CLS(pc);
  return 0;
}

int VformMain(const std::vector<std::string>& args) {
  static const std::string kHelp =
      "usage: Vform [APPLICATION [FORM]] [/B]\n"
      "\n"
      "The form designer: paint the screens of an application's forms, place their\n"
      "fields, and save the .VSL and .FRM files as `vwkforms build` writes them.\n"
      "APPLICATION is opened (.VSL is added when no extension is given), or made\n"
      "new when there is no such file; FORM is opened, or added when it is new.\n"
      "  /B           monochrome colours (an argument of its own)\n"
      "  -h, --help   this text      --version  the version\n"
      "  --           ends the options (for a name beginning with -)\n"
      "\n" +
      TerminalSettingsHelp("printer output as code page 437 bytes (default UTF-8)", false);
  const ProgramArgs parsed = ReadProgramArgs(args, 2);
  if (parsed.action != ProgramArgs::Action::kRun)
    return ReportArgs(parsed, "Vform", kHelp, std::cout, std::cerr);
  // The names as given: paths keep their case (ReadProgramArgs gives them in
  // capitals, as the PC passed them).
  std::vector<std::string> names;
  bool options = true;
  for (const std::string& a : args) {
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (forms::Upper(a) == "/B") continue;
    names.push_back(a);
  }
  Start start;
  start.monochrome = parsed.monochrome;
  if (!names.empty()) start.app = names[0];
  if (names.size() > 1) start.form = names[1];
  return RunOnTerminal("Vform", [&](Pc& pc) { return TerminalEnd{RunDesigner(pc, start), {}}; });
}

}  // namespace vwk::designer
