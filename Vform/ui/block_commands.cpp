#include "Vform/ui/block_commands.h"

#include <algorithm>

#include "Vform/model/box_lines.h"
#include "Vform/model/document.h"
#include "Vform/model/field_rules.h"
#include "Vform/ui/canvas_screen.h"
#include "Vform/ui/dialogs.h"
#include "services/devices.h"
#include "services/screen.h"
#include "tools/vwkforms/authoring/source.h"

namespace vwk::designer {

namespace {

constexpr int kBlockAttr = 0x2F;  // bright white on green

const char* const kColourNames[16] = {"black",    "blue",         "green",      "cyan",
                                      "red",      "magenta",      "brown",      "lightgray",
                                      "darkgray", "lightblue",    "lightgreen", "lightcyan",
                                      "lightred", "lightmagenta", "yellow",     "white"};

// The keys that move the cursor while a block is marked or placed, as on
// the painting screen; false for any other key.
bool MoveInBlock(Session& s, int code) {
  switch (code) {
    case scan::kUp:
      s.row = std::max(1, s.row - 1);
      return true;
    case scan::kDown:
      s.row = std::min(kRows, s.row + 1);
      return true;
    case scan::kLeft:
      s.col = std::max(1, s.col - 1);
      return true;
    case scan::kRight:
      s.col = std::min(kColumns, s.col + 1);
      return true;
    case scan::kHome:
      s.col = 1;
      return true;
    case scan::kEnd:
      s.col = kColumns;
      return true;
    case scan::kPgUp:
      s.row = 1;
      return true;
    case scan::kPgDn:
      s.row = kRows;
      return true;
    default:
      return false;
  }
}

// Waits at the cursor for a key; a press of the left button moves the
// cursor there instead and gives no key.
std::string KeyOrClick(Session& s) {
  LOCATE(s.pc, s.row, s.col);
  CURSOR(s.pc, true);
  WaitForInput(s.pc);
  const std::string key = INKEY(s.pc);
  if (key.empty()) {
    const MousePos m = MOUSEPOS(s.pc);
    if (m.buttons & 1) {
      s.row = std::clamp(m.y / 8 + 1, 1, kRows);
      s.col = std::clamp(m.x / 8 + 1, 1, kColumns);
    }
  }
  return key;
}

// Waits for a place: the arrows or a click move the cursor, Enter takes it.
bool AskPlace(Session& s, const Rect& r, const char* what) {
  for (;;) {
    DrawCanvas(s);
    ShowBlock(s, r);
    Status(s.pc, std::string(what) + ": move the cursor to the top left corner, Enter.  Esc: no.",
           s.row == 25 ? 1 : 25);
    const std::string key = KeyOrClick(s);
    if (key.empty()) continue;
    if (key == "\r") return true;
    if (key == "\x1b") return false;
    const int code = ScanCode(key);
    if (!MoveInBlock(s, code) && code == scan::kF1) ShowHelp(s.pc, "block");
  }
}

// The first refusal of the compiler that the changed document has and the
// one before it had not (more than 149 fields, records over their byte
// limit, ...), so that a copy is refused when it is made, not at Save.
std::optional<std::string> NewProblem(const Session& s, const Document& after) {
  if (!s.app || s.form.empty() || s.help || after.fields.size() == s.doc.fields.size())
    return std::nullopt;
  const std::vector<Problem> before = CheckForm(*s.app, s.form, s.doc);
  for (const Problem& p : CheckForm(*s.app, s.form, after)) {
    const bool old = std::any_of(before.begin(), before.end(),
                                 [&](const Problem& b) { return b.message == p.message; });
    if (!old) return p.message;
  }
  return std::nullopt;
}

// Runs the block's command key; true when the block is done with.
bool BlockKey(Session& s, const Rect& r, char key) {
  Document after = s.doc;
  switch (key) {
    case 'C': {
      int fg = 0, bg = 0;
      bool blink = false;
      if (!AskColours(s, fg, bg, blink)) return false;
      ColourBlock(after, r, fg, bg, blink);
      break;
    }
    case 'K':
      if (!AskPlace(s, r, "Copy")) return false;
      if (auto why = CopyBlock(after, r, s.row, s.col)) {
        s.notice = *why;
        PLAY(s.pc, kAlert);
        return true;
      }
      if (auto why = NewProblem(s, after)) {
        s.notice = "Not copied: " + *why;
        PLAY(s.pc, kAlert);
        return true;
      }
      break;
    case 'M':
      if (!AskPlace(s, r, "Move")) return false;
      if (auto why = MoveBlock(after, r, s.row, s.col)) {
        s.notice = *why;
        PLAY(s.pc, kAlert);
        return true;
      }
      break;
    case 'X':
      ClearBlock(after, r);
      break;
    case 'S':
    case 'D':
      DrawBox(after.canvas, r, key == 'S' ? LineStyle::kSingle : LineStyle::kDouble);
      break;
    default:
      return false;
  }
  Change(s, std::move(after));
  return true;
}

}  // namespace

void ShowBlock(Session& s, const Rect& r) {
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) {
      std::uint8_t* p = s.pc.screen.page(0) + 2 * ((row - 1) * 80 + (col - 1));
      p[0] = s.doc.canvas.ch(row, col);
      p[1] = kBlockAttr;
    }
  }
}

void BlockMode(Session& s, int anchorRow, int anchorCol) {
  for (;;) {
    const Rect r = Rect::Span(anchorRow, anchorCol, s.row, s.col);
    DrawCanvas(s);
    ShowBlock(s, r);
    Status(s.pc,
           "Block " + std::to_string(r.height()) + "x" + std::to_string(r.width()) +
               ":  C colour  K copy  M move  X clear  S/D box  Esc  (F1 help)",
           s.row == 25 ? 1 : 25);
    const std::string key = KeyOrClick(s);
    if (key.empty()) continue;
    if (key == "\x1b") return;
    const int code = ScanCode(key);
    if (code < 0) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
      if (BlockKey(s, r, c)) return;
      continue;
    }
    if (MoveInBlock(s, code)) continue;
    switch (code) {
      case scan::kDel:
        if (BlockKey(s, r, 'X')) return;
        break;
      case scan::kF1:
        ShowHelp(s.pc, "block");
        break;
      default:
        break;
    }
  }
}

bool AskColours(Session& s, int& foreground, int& background, bool& blink) {
  const int row = s.row == 25 ? 1 : 25;
  const auto answer =
      AskLine(s.pc, "Colour (yellow on blue, 1E; Enter alone: lists):", "", 26, row);
  if (!answer) return false;
  if (!answer->empty()) {
    const auto attr = forms::ParseAttribute(*answer);
    if (!attr) {
      s.notice = "'" + *answer + "' is no colour: try \"white on blue\" or two hex digits";
      PLAY(s.pc, kAlert);
      return false;
    }
    foreground = *attr & 15;
    background = (*attr >> 4) & 7;
    blink = (*attr & 0x80) != 0;
    return true;
  }
  std::vector<std::string> names(kColourNames, kColourNames + 16);
  int fg = foreground + 1;
  if (!PickFrom(s.pc, s.colours, names, fg, 3, 30, s.listMenu, "colours")) return false;
  std::vector<std::string> backs(kColourNames, kColourNames + 8);
  int bg = background + 1;
  if (!PickFrom(s.pc, s.colours, backs, bg, 3, 50, s.listMenu, "colours")) return false;
  const int b = AskYesNo(s.pc, "Blinking?", false, row);
  if (b == 2) return false;
  foreground = fg - 1;
  background = bg - 1;
  blink = b == 1;
  return true;
}

}  // namespace vwk::designer
