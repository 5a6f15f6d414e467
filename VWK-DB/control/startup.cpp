#include "VWK-DB/control/startup.h"

#include <algorithm>
#include <cctype>

#include "VWK-DB/files/app_file.h"
#include "VWK-DB/files/field_table.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "services/screen_rows.h"
#include "toolkit/field_editor.h"
#include "toolkit/screen_library.h"

namespace vwk {

namespace {

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

CommandLine ParseCommandLine(std::string_view raw) {
  CommandLine line;
  std::string text(raw);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto start = text.find_first_not_of(' ');
  line.text = start == std::string::npos ? std::string() : text.substr(start);
  line.monochrome = line.text.find("/B") != std::string::npos;
  return line;
}

void InitProgram(Session& s, const CommandLine& line) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  const std::string dbl(50, static_cast<char>(205));
  db.BoxLine[0] = std::string(1, static_cast<char>(201)) + dbl + static_cast<char>(187);
  for (int i = 1; i <= 3; ++i)
    db.BoxLine[static_cast<std::size_t>(i)] =
        std::string(1, static_cast<char>(186)) + std::string(50, ' ') + static_cast<char>(186);
  db.BoxLine[4] = std::string(1, static_cast<char>(200)) + dbl + static_cast<char>(188);
  db.BoxLine[5].clear();
  const std::string wide(78, static_cast<char>(205));
  db.TopFrame = std::string(1, static_cast<char>(201)) + wide + static_cast<char>(187) +
                static_cast<char>(186) + std::string(78, ' ') + static_cast<char>(186) +
                static_cast<char>(200) + wide + static_cast<char>(188);

  const CursorShape shape = CURSHAPE(pc);
  CURSOR(pc, true, shape.stopLine - 1, shape.stopLine);
  MOUSERST(pc);

  int kind = DISPTYPE(pc);
  if (line.monochrome) kind = 2;
  const bool colour = kind == 3 || kind == 5 || kind == 7;
  db.Colours = colour ? ColourDisplaySet(kind) : MonochromeSet(kind);
  ScreenRows(pc, kind);
  const SplitAttr text = SPLITATR(db.Colours.TextColour);
  db.TextForeground = text.foreground;
  db.TextBackground = text.background;

  db.MenuText.clear();
  db.MenuOff.clear();
  db.MenuText(0, 1) = " File ";
  db.MenuText(0, 2) = " Report ";
  db.MenuText(0, 3) = " Quit ";
  db.MenuText(1, 1) = "Load Application...";
  db.MenuText(2, 1) = "Load Form...";
  db.MenuText(3, 1) = "Change Directory...";
  db.MenuText(4, 1) = "Shell to OS";
  db.MenuText(0, 0) = std::string(1, static_cast<char>(240));
  db.MenuOff(2, 1) = 1;

  std::fill(db.ScreenLib.begin(), db.ScreenLib.end(), std::int16_t{0});
  LOADIMG(pc, "VWK-DB.Psl", db.ScreenLib);
}

Next StartFromCommandLine(Session& s, const CommandLine& line) {
  DbState& db = s.db;
  if (line.text.empty()) return Next::kMainMenu;
  const auto blank = line.text.find(' ');
  db.AppFileName = line.text.substr(0, blank);
  if (db.AppFileName.find('.') == std::string::npos) db.AppFileName += ".VSL";
  db.MenuTitle = 1;
  if (!FEXISTS(db.pc, db.AppFileName)) {
    db.MenuItem = 1;
    return Next::kMainMenu;
  }
  LoadApplication(db, db.AppFileName);
  db.MenuOff(2, 1) = 0;
  db.MenuItem = 2;
  if (blank != std::string::npos) {
    const std::string form = Trim(std::string_view(line.text).substr(blank + 1));
    if (!form.empty() && FEXISTS(db.pc, form + ".FRM")) {
      LoadFormDefinition(db, form + ".FRM", 1);
      db.FormName = form;
      db.DirectStart = -1;
      return Next::kOpenForm;
    }
    return Next::kMainMenu;
  }
  std::string banner = "BANNERAP";
  if (SHOWSCRN(db.pc, banner, db.ScreenLib)) return Next::kChooseForm;
  return Next::kMainMenu;
}

}  // namespace vwk
