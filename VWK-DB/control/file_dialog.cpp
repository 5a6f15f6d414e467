/*
 * Finds a file for the caller, either from a sorted list of matches or from typed text. Each pass
 * of the dialog counts the matches for the current specification and shows them; Escape from the
 * list, or an empty result, leads to manual entry. Typed text with "*" becomes the new
 * specification and starts another pass, while an existing valid file or an empty entry ends the
 * dialog. The specification is the caller's own string, so the caller sees such a change.
 */
#include "VWK-DB/control/file_dialog.h"

#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"
#include "toolkit/vert_menu.h"

namespace vwk {

namespace {

constexpr const char* kNoFiles =
    "No files found using the search specification below.                        ";

void Put(Pc& pc, int row, int col, std::string_view text, int attr) {
  LOCATE(pc, row, col);
  PRINTATR(pc, text, attr);
}

void DrawFrame(Pc& pc, const std::string& spec) {
  const std::string line(78, static_cast<char>(205));
  Put(pc, 1, 1, std::string(1, static_cast<char>(201)) + line + static_cast<char>(187), 0x70);
  const std::string side =
      std::string(1, static_cast<char>(186)) + std::string(78, ' ') + static_cast<char>(186);
  Put(pc, 2, 1, side, 0x70);
  Put(pc, 3, 1, side, 0x70);
  Put(pc, 4, 1, std::string(1, static_cast<char>(200)) + line + static_cast<char>(188), 0x70);
  Put(pc, 3, 3, "File Specification:", 0x70);
  // The field has the 56 columns that INPUTLN is given in ManualEntry; blanking it first shows its
  // full width behind a short specification.
  Put(pc, 3, 23, std::string(56, ' '), 0x0F);
  Put(pc, 3, 23, spec, 0x0F);
}

// Manual entry. Returns true when the dialog ends with `result` (possibly
// empty); false when a new file specification was typed.
bool ManualEntry(Session& s, std::string& spec, std::string& result) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  for (;;) {
    LOCATE(pc, 3, 3);
    // Each attempt starts again from the current specification, not from the entry just rejected.
    std::string entry = spec;
    INPUTLN(pc, "File Specification:", entry, 56);
    if (entry.empty()) {
      result.clear();
      return true;
    }
    // Tested before the disk check, because a pattern is not expected to exist as a file.
    if (entry.find('*') != std::string::npos) {
      spec = entry;
      return false;
    }
    const bool exists = FEXISTS(pc, entry);
    if (VALIDFN(entry) && exists) {
      result = entry;
      return true;
    }
    Put(pc, 3, 3, std::string(76, ' '), 0x70);
    Put(pc, 3, 3, entry, 0x0F);
    // The message starts right behind the entry: 10 characters put it at column 13. A name that is
    // missing from disk is reported as missing even if it is also invalid.
    Put(pc, 3, 3 + static_cast<int>(entry.size()),
        exists ? " is not a valid file name!   Press any key." : " is not on disk!  Press any key.",
        0x70);
    WaitKey(pc);
    Put(pc, 3, 3, std::string(76, ' '), 0x70);
  }
}

}  // namespace

std::string DirectoryPart(std::string_view spec) {
  // "C:\DATA\*.VSL" stops the scan at i = 8 and returns "C:\DATA\", separator included, so a name
  // can be appended directly.
  for (std::size_t i = spec.size(); i >= 2; --i) {
    const char c = spec[i - 1];
    if (c == '\\' || c == '/' || c == ':') return std::string(spec.substr(0, i));
  }
  return {};
}

std::string FileSpecificationDialog(Session& s, std::string& spec, std::string_view prompt) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  std::string result;
  DrawFrame(pc, spec);
  while (result.empty()) {
    Put(pc, 2, 3, prompt, 0x70);
    const std::string dir = DirectoryPart(spec);
    const int count = FCOUNT(pc, spec);
    if (count > 0) {
      // Three matches make five elements: the specification at 0, the names at 1 to 3 and an empty
      // one at the end. Each name slot gets 12 blanks, the length of a full 8.3 name.
      db.FileList.assign(static_cast<std::size_t>(count) + 2, std::string());
      for (int i = 1; i <= count; ++i)
        db.FileList[static_cast<std::size_t>(i)] = std::string(12, ' ');
      db.FileList[0] = spec;
      DIRNAMES(pc, db.FileList);
      SORTSTR(db.FileList, count);
      LOCATE(pc, 5, 1);
      int choice = 1;
      int bottom = 24;
      std::string key;
      int mode = menu_mode::kModal;
      VertMenuState state;
      VERTMENU(pc, db.FileList, choice, 12, bottom, key, mode, db.Colours, state);
      if (key != "\x1b") {
        result = dir + db.FileList[static_cast<std::size_t>(choice)];
        break;
      }
      if (ManualEntry(s, spec, result)) break;
    } else {
      Put(pc, 2, 3, kNoFiles, 0x70);
      if (ManualEntry(s, spec, result)) break;
    }
  }
  return result;
}

}  // namespace vwk
