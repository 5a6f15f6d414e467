#include "VWK-DB/control/applications.h"

#include <array>
#include <filesystem>

#include "VWK-DB/control/file_dialog.h"
#include "VWK-DB/engine/edit_form.h"
#include "VWK-DB/files/app_file.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "toolkit/prompts.h"
#include "toolkit/screen_library.h"
#include "toolkit/vert_menu.h"

namespace vwk {

namespace {

constexpr const char* kLoading =
    "                Loading Form Information.  Please Stand By...                 ";
constexpr const char* kSavingIndexes =
    "                  Saving Index Files.  Please stand by...                     ";

void Put(Pc& pc, int row, int col, std::string_view text, int attr) {
  LOCATE(pc, row, col);
  PRINTATR(pc, text, attr);
}

}  // namespace

std::string HostPathNow(Pc& pc, std::string_view dosName) {
  std::string name(dosName);
  while (name.size() > 1 && (name.back() == '\\' || name.back() == '/') &&
         name[name.size() - 2] != ':')
    name.pop_back();
  std::error_code ec;
  try {
    const std::filesystem::path host = name.empty()
                                           ? std::filesystem::current_path(ec)
                                           : std::filesystem::path(pc.files.resolve(name, true));
    if (ec) return {};
    const std::filesystem::path absolute = std::filesystem::absolute(host, ec);
    return ec ? host.string() : absolute.lexically_normal().string();
  } catch (const DosError&) {
    return {};
  }
}

Next LoadApplicationCommand(Session& s) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  CloseAll(pc);
  db.FormOpen = 0;
  std::string spec = db.DataPath + "*.VSL";
  const std::string name = TrimRightBlanks(FileSpecificationDialog(
      s, spec, "Select an Application Name to Load. Press [Esc] to enter manually."));
  if (name.empty()) return Next::kMainMenu;
  db.AppFileName = name;
  CloseAll(pc);
  LoadApplication(db, name);
  db.AppHostPath = HostPathNow(pc, name);
  const auto cut = name.find_last_of(":\\/");
  if (cut != std::string::npos) db.DataPath = name.substr(0, cut + 1);
  db.MenuItem = 2;
  db.MenuOff(2, 1) = 0;
  return Next::kMainMenu;
}

std::string ChooseForm(Session& s) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  CloseAll(pc);
  db.FormOpen = 0;
  Put(pc, 1, 1, db.TopFrame, 0x70);
  Put(pc, 2, 3, "Select a Form Name to be made Current.", 0x70);

  std::vector<std::string> forms = FormList(db);
  std::size_t pos = 1;
  std::string refused;
  while (pos < forms.size()) {
    const std::string name = TrimRightBlanks(forms[pos]);
    // A name from the file is a plain file name, never a path.
    const bool plain = name.empty() || NameForFile(name) == name;
    if (!plain && refused.empty()) refused = name;
    if (!plain || name.empty() || !FEXISTS(pc, db.DataPath + name + ".FRM")) {
      forms.erase(forms.begin() + static_cast<std::ptrdiff_t>(pos));
    } else {
      ++pos;
    }
  }
  if (!refused.empty()) {
    std::string text = "Form name refused, not a plain file name: " + refused;
    text.resize(78, ' ');
    Put(pc, 25, 2, text, 0x70);
  }
  forms.emplace_back();  // the list keeps an empty element after its names
  if (forms.size() < 3) {
    Put(pc, 1, 1, db.TopFrame, kKeepAttr);
    Put(pc, 2, 3, "No Data Files in this Application.  Press any key to continue", kKeepAttr);
    WaitKey(pc);
    return {};
  }
  const std::string choice = TrimBlanks(PICKLIST(pc, forms, db.Colours, s.formPick));
  if (choice.empty()) {
    PLAY(pc, "L64O3AFA");
    return {};
  }
  COLOR(pc, 7, 0);
  CLS(pc);
  Put(pc, 25, 2, kLoading, 0x70);
  LOCATE(pc, 25, 65);
  COLOR(pc, 7, 0);
  LoadFormDefinition(db, db.DataPath + choice + ".FRM", 1);
  return choice;
}

Next ChooseAndOpenForm(Session& s) {
  DbState& db = s.db;
  const std::string name = ChooseForm(s);
  // Stored even when empty, so a cancelled pick-list leaves no form name behind, matching the
  // FormOpen of 0 that ChooseForm has set.
  db.FormName = name;
  if (name.empty()) return Next::kMainMenu;
  return OpenForm(s);
}

void OpenFormFiles(DbState& db) {
  // Another program with the form open holds its lock: Retry or Abort.
  WithRetry(db, [&] { OpenDataFile(db, db.DataPath + db.FormName + ".DAT", 1); });
  db.FormOpen = 1;
  db.RecordCount = CountRecords(db, 1);
  OpenLinkedForms(db);
  BuildLookupLists(db);
  db.IndexField.fill(0);
  LoadIndexes(db);
  db.NewRecord = 1;
  // With 10 records, number 11 becomes current. From 32766 records on the count itself is used, so
  // the addition never gives more than 32766.
  db.CurrentRecord = db.RecordCount < 32766 ? db.RecordCount + 1 : db.RecordCount;
  db.IndexDirty = 0;
}

Next OpenForm(Session& s) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  OpenFormFiles(db);
  // The flag is cleared only after SaveIndexes returns, so an error thrown while saving leaves the
  // indexes marked as changed.
  const auto saveChangedIndexes = [&] {
    if (db.IndexDirty == 0) return;
    Put(pc, 25, 2, kSavingIndexes, 0xF8);
    LOCATE(pc, 25, 65);
    SaveIndexes(db);
    db.IndexDirty = 0;
  };
  try {
    EditForm(s.engine);
  } catch (const InputClosed&) {
    // The program is ending (end of input, SIGTERM, SIGHUP): the form is
    // closed the normal way first, so its indexes are not left stale.
    saveChangedIndexes();
    throw;
  }
  // Changed indexes are saved also when a form started from the command line
  // is left with Escape: the next opening would otherwise trust stale keys.
  saveChangedIndexes();
  if (s.engine.FormExitKey == 27 && db.DirectStart == -1) {
    COLOR(pc, 7, 0);
    CLS(pc);
    return Next::kEnd;
  }
  return Next::kMainMenu;
}

void ApplicationHelp(Session& s) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  std::vector<std::int16_t> save(kScreenSaveCells);
  SAVESCRN(pc, save);
  CURSOR(pc, false);
  int toggle = 0;
  // The form's own help screen is named "!" plus the form name without its first character:
  // "CLIENTS" gives "!LIENTS". The empty name is handled apart because substr(1) throws on an
  // empty string.
  const std::string helpName = "!" + (db.FormName.empty() ? std::string() : db.FormName.substr(1));
  std::string name = helpName;
  if (!SHOWSCRN(pc, name, db.AppImage)) {
    name = "HELP-APP";
    SHOWSCRN(pc, name, db.ScreenLib);
  }
  for (;;) {
    const std::string key = WaitKey(pc);
    if (key == "\x1b") {
      RESTROWS(pc, 1, 25, save);
      CURSOR(pc, true);
      return;
    }
    // Keys other than Escape swap the two screens: odd presses show HELP-APP from ScreenLib, even
    // ones the form's screen from AppImage.
    toggle = 1 - toggle;
    name = toggle == 1 ? "HELP-APP" : helpName;
    SHOWSCRN(pc, name,
             toggle == 1 ? std::span<const std::int16_t>(db.ScreenLib)
                         : std::span<const std::int16_t>(db.AppImage));
  }
}

}  // namespace vwk
