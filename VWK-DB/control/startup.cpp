#include "VWK-DB/control/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <vector>

#include "VWK-DB/control/applications.h"
#include "VWK-DB/files/app_file.h"
#include "VWK-DB/files/field_table.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "platform/install_dirs.h"
#include "platform/program_args.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "services/screen_rows.h"
#include "toolkit/field_editor.h"
#include "toolkit/screen_library.h"

namespace vwk {

namespace {

// Adds a line to the notice shown on row 25 when the main menu first appears.
void Notice(Session& s, const std::string& text) {
  // The newest text goes in front. The main menu cuts the notice at 78 characters, so the oldest
  // part is lost first.
  s.startNotice = s.startNotice.empty() ? text : text + "; " + s.startNotice;
}

constexpr const char* kScreenLibrary = "VWK-DB.Psl";

// An array image file named by a host path (an installed screen library),
// read as LOADIMG reads one: through the host files, so that the drive
// mapping must lead to that very file.
bool LoadInstalledImage(Pc& pc, const std::string& hostPath, std::span<std::int16_t> buffer) {
  int handle = -1;
  try {
    if (pc.files.resolve(hostPath, true) != hostPath) return false;
    handle = pc.files.open(hostPath, OpenHow::kRead);
  } catch (const DosError&) {
    return false;
  }
  std::vector<std::uint8_t> bytes(buffer.size() * 2);
  std::size_t got = 0;
  try {
    got = pc.files.readAt(handle, 7, bytes.data(), bytes.size());
  } catch (const DosError&) {
    got = 0;
  }
  // An error on closing is dropped, since the bytes needed are already in memory.
  try {
    pc.files.close(handle);
  } catch (const DosError&) {
  }
  // Cells are stored low byte first: the bytes 0x34 0x12 give 0x1234. Cells beyond the bytes read
  // keep their contents.
  for (std::size_t i = 0; i + 1 < got; i += 2) {
    buffer[i / 2] = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  // An odd last byte fills only the low half of its cell. With 5 bytes, cells 0 and 1 are complete
  // and byte 4 goes into cell 2, whose high half is kept.
  if (got % 2 == 1) {
    const auto high = static_cast<std::uint16_t>(buffer[got / 2]) & 0xFF00u;
    buffer[got / 2] = static_cast<std::int16_t>(high | bytes[got - 1]);
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
  ProgramArgs read = ReadProgramArgs(args);
  return {std::move(read.names), read.monochrome};
}

std::string DirectoryOf(std::string_view path) {
  // The separator stays, so a file name can be appended directly: "C:DEMO" gives "C:", and a bare
  // name gives "".
  const auto cut = path.find_last_of(":\\/");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string ApplicationName(const CommandLine& line) {
  if (line.names.empty()) return {};
  std::string name = line.names[0];
  const std::string dir = DirectoryOf(name);
  // Only the last part is searched for an extension, so the dot in "MY.DIR\DEMO" does not count
  // and the name becomes "MY.DIR\DEMO.VSL". The view points into name and must not be used after
  // the append, which may move the text.
  const std::string_view last = std::string_view(name).substr(dir.size());
  // "." and ".." name directories, not files with an extension.
  if (last.find('.') == std::string_view::npos || last == "." || last == "..") name += ".VSL";
  return name;
}

std::string FormNameGiven(const CommandLine& line) {
  return line.names.size() > 1 ? line.names[1] : std::string();
}

std::vector<std::string> ScreenLibraryPlaces(const CommandLine& line,
                                             const std::vector<std::string>& sharedDirs) {
  // The order is the search order, and the first library that loads wins: the plain name, then
  // beside the application, then the shared directories. InitProgram relies on the shared ones
  // coming last.
  std::vector<std::string> places = {kScreenLibrary};
  if (const std::string dir = DirectoryOf(ApplicationName(line)); !dir.empty()) {
    places.push_back(dir + kScreenLibrary);
  }
  for (const std::string& dir : sharedDirs) places.push_back(dir + "/" + kScreenLibrary);
  return places;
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
  // Three rows of 80 columns in one string of 240 characters, so a single print from row 1, column
  // 1 draws the whole frame.
  db.TopFrame = std::string(1, static_cast<char>(201)) + wide + static_cast<char>(187) +
                static_cast<char>(186) + std::string(78, ' ') + static_cast<char>(186) +
                static_cast<char>(200) + wide + static_cast<char>(188);

  const CursorShape shape = CURSHAPE(pc);
  // The cursor covers the last two lines of its shape: a stopLine of 7 gives 6 to 7.
  CURSOR(pc, true, shape.stopLine - 1, shape.stopLine);
  MOUSERST(pc);

  int kind = DISPTYPE(pc);
  // The option overrides the detected display. Kind 2 is not among the colour kinds tested below,
  // so MonochromeSet is used.
  if (line.monochrome) kind = 2;
  const bool colour = kind == 3 || kind == 5 || kind == 7;
  db.Colours = colour ? ColourDisplaySet(kind) : MonochromeSet(kind);
  ScreenRows(pc, kind);
  const SplitAttr text = SPLITATR(db.Colours.TextColour);
  db.TextForeground = text.foreground;
  db.TextBackground = text.background;

  // The column is the title's number and the row the entry's, with the titles in row 0. "Load
  // Form..." at (2, 1) is thus what MainMenu handles as MenuTitle 1, MenuItem 2; moving an entry
  // means changing that switch as well.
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
  const std::vector<std::string> shared = SharedDataDirectories();
  const auto places = ScreenLibraryPlaces(line, shared);
  // The last places are the installed ones, named by host paths.
  const std::size_t firstInstalled = places.size() - shared.size();
  bool loaded = false;
  for (std::size_t i = 0; i < places.size() && !loaded; ++i) {
    loaded = i >= firstInstalled ? LoadInstalledImage(pc, places[i], db.ScreenLib)
                                 : LOADIMG(pc, places[i], db.ScreenLib);
  }
  if (!loaded) {
    s.startNotice =
        std::string(kScreenLibrary) + " not found: no banner, key legend or help screens";
  }
}

Next StartFromCommandLine(Session& s, const CommandLine& line) {
  DbState& db = s.db;
  if (line.names.empty()) {
    // A line of only "/B" starts on "Load Application...".
    if (line.monochrome) {
      db.MenuTitle = 1;
      db.MenuItem = 1;
    }
    return Next::kMainMenu;
  }
  db.AppFileName = ApplicationName(line);
  db.MenuTitle = 1;
  if (!FEXISTS(db.pc, db.AppFileName)) {
    db.MenuItem = 1;
    Notice(s, db.AppFileName + ": no such application file");
    return Next::kMainMenu;
  }
  LoadApplication(db, db.AppFileName);
  db.AppHostPath = HostPathNow(db.pc, db.AppFileName);
  // The forms, data and index files of the application are beside it.
  db.DataPath = DirectoryOf(db.AppFileName);
  db.MenuOff(2, 1) = 0;
  db.MenuItem = 2;
  const std::string form = FormNameGiven(line);
  if (!form.empty()) {
    if (FEXISTS(db.pc, db.DataPath + form + ".FRM")) {
      LoadFormDefinition(db, db.DataPath + form + ".FRM", 1);
      db.FormName = form;
      db.DirectStart = -1;
      return Next::kOpenForm;
    }
    Notice(s, db.DataPath + form + ".FRM: no such form");
    return Next::kMainMenu;
  }
  std::string banner = "BANNERAP";
  if (SHOWSCRN(db.pc, banner, db.ScreenLib)) return Next::kChooseForm;
  return Next::kMainMenu;
}

}  // namespace vwk
