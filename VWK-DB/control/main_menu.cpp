/*
 * Shows the menu bar with its clock until an entry is settled, then carries that entry out.
 * MainMenu alternates between polling MENUBAR and waiting, closes the bar, and dispatches on
 * MenuTitle and MenuItem; these live in DbState, so other commands can set the highlight for the
 * next visit. ChangeDirectory is both a menu command and the point where the program resumes after
 * a bad path.
 */
#include "VWK-DB/control/main_menu.h"

#include <cmath>

#include "VWK-DB/control/applications.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"
#include "toolkit/screen_library.h"

namespace vwk {

namespace {

long RoundedSecond(Pc& pc) {
  return std::lround(TIMER(pc));
}

// The wait between polls of the menu bar: until a key or the next second.
void WaitForKeyOrSecond(Pc& pc) {
  // The displayed second is rounded, so it changes at the half second: at 10.2 the wait is 0.3, at
  // 10.7 it is 0.8. The extra 0.001 wakes the loop just past the change instead of just before it.
  const double now = TIMER(pc);
  const double toNext = std::floor(now + 0.5) + 0.5 - now;
  WaitForInput(pc, Monotonic(pc) + (toNext > 0 ? toNext : 1.0) + 0.001);
}

}  // namespace

Next MainMenu(Session& s) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  std::string banner = "BANNERAP";
  SHOWSCRN(pc, banner, db.ScreenLib);
  if (!s.startNotice.empty()) {
    std::string notice = s.startNotice;
    notice.resize(78, ' ');
    LOCATE(pc, 25, 2);
    PRINTATR(pc, notice, 0x70);
    // Cleared once drawn, so later returns to the menu do not repeat it.
    s.startNotice.clear();
  }

  MenuBarState state;
  int mode = menu_mode::kOpen;
  // One second behind the time, so that the first pass already draws the date and clock.
  long lastSecond = std::lround(TIMER(pc) - 1);
  for (;;) {
    MENUBAR(pc, db.MenuText, db.MenuOff, db.MenuTitle, db.MenuItem, db.MenuKey, mode, db.Colours,
            state);
    const long second = RoundedSecond(pc);
    if (second != lastSecond) {
      lastSecond = second;
      // Drawing the clock moves the cursor, which must return to where MENUBAR left it.
      const CursorPos saved = pc.screen.cursor();
      LOCATE(pc, 1, 62);
      PRINTATR(pc, DATETEXT(pc), kKeepAttr);
      LOCATE(pc, 1, 73);
      PRINTATR(pc, TIMETEXT(pc), kKeepAttr);
      pc.screen.cursor() = saved;
    }
    if (mode == menu_mode::kDone) break;
    if (db.MenuKey.empty()) WaitForKeyOrSecond(pc);
  }
  mode = menu_mode::kClose;
  MENUBAR(pc, db.MenuText, db.MenuOff, db.MenuTitle, db.MenuItem, db.MenuKey, mode, db.Colours,
          state);

  // Ctrl+C is the habitual way out: Quit, whatever is highlighted.
  if (db.MenuKey == kCtrlCKey) return Next::kQuit;
  // Escape with a form open acts as "Load Form..." and leads to the form pick-list.
  if (db.MenuKey == "\x1b" && db.FormOpen != 0) {
    db.MenuTitle = 1;
    db.MenuItem = 2;
  }
  switch (db.MenuTitle) {
    case 0:
      ApplicationHelp(s);
      return Next::kMainMenu;
    case 1:
      switch (db.MenuItem) {
        case 1:
          return LoadApplicationCommand(s);
        case 2:
          return ChooseAndOpenForm(s);
        case 3:
          return ChangeDirectory(s, true);
        case 4:
          ShellToOs(s);
          return Next::kMainMenu;
        default:
          return Next::kMainMenu;
      }
    case 2:
      return Next::kReport;
    case 3:
      return Next::kQuit;
    default:
      return Next::kMainMenu;
  }
}

Next ChangeDirectory(Session& s, bool drawFrame) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  if (drawFrame) {
    LOCATE(pc, 1, 1);
    PRINTATR(pc, db.TopFrame, 0x02);
  }
  LOCATE(pc, 2, 3);
  std::string entry;
  INPUTLN(pc, "Change Directory to:", entry, 40);
  if (entry.empty()) return Next::kMainMenu;
  if (entry.back() == ':') entry += '\\';
  const auto colon = entry.find(':');
  // Used first only to tell whether a drive was given. With one, the whole entry becomes DataPath
  // and the current directory is not changed.
  std::string drivePart = colon == std::string::npos ? std::string() : entry.substr(0, colon + 1);
  if (!drivePart.empty()) {
    drivePart = entry;
    // The separator the entry uses: "D:/DATA" becomes "D:/DATA/".
    const bool slashes =
        entry.find('/') != std::string::npos && entry.find('\\') == std::string::npos;
    // File names are appended straight to DataPath, so it must end in a separator: "D:\DATA"
    // becomes "D:\DATA\".
    if (drivePart.back() != '\\' && drivePart.back() != '/') drivePart += slashes ? '/' : '\\';
  } else {
    // Without a drive the current directory changes and DataPath becomes empty, so later names are
    // relative to it. An error thrown here leaves the old DataPath in place.
    pc.files.changeDirectory(entry);
  }
  db.DataPath = drivePart;
  return Next::kMainMenu;
}

void ShellToOs(Session& s) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  COLOR(pc, 7, 0);
  CLS(pc);
  LOCATE(pc, 1, 1);
  PRINT(pc, "Type EXIT to return.");
  pc.device.runShell("Type EXIT to return.");
}

}  // namespace vwk
