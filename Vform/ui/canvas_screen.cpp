#include "Vform/ui/canvas_screen.h"

#include <algorithm>
#include <optional>

#include "Vform/model/box_lines.h"
#include "Vform/model/field_rules.h"
#include "Vform/ui/block_commands.h"
#include "Vform/ui/commands.h"
#include "Vform/ui/dialogs.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"

namespace vwk::designer {

namespace {

constexpr int kCtrlN = 14, kCtrlO = 15, kCtrlR = 18, kCtrlY = 25, kCtrlZ = 26;

// A field's cells show its colours reversed, so that fields stand out while
// the painted characters (a date's dashes) stay readable.
int FieldAttr(int a) {
  const int reversed = ((a >> 4) & 7) | ((a & 7) << 4);
  return reversed == (a & 0x77) ? 0x70 : reversed;
}

void PutCell(Pc& pc, int row, int col, int ch, int attr) {
  std::uint8_t* p = pc.screen.page(0) + 2 * ((row - 1) * 80 + (col - 1));
  p[0] = static_cast<std::uint8_t>(ch);
  p[1] = static_cast<std::uint8_t>(attr);
}

std::string StatusText(const Session& s) {
  std::string text = s.form.empty() ? std::string("(no form)") : s.form;
  if (s.help) text += " help";
  text += "  r" + std::to_string(s.row) + " c" + std::to_string(s.col);
  text += s.pc.insertMode ? "  Ins" : "  Ovr";
  text += s.pen == 0 ? "" : s.pen == 1 ? "  Pen single" : "  Pen double";
  const int f = FieldAt(s.doc, s.row, s.col);
  if (f >= 0) {
    const FieldSpec& x = s.doc.fields[static_cast<std::size_t>(f)];
    text += "  #" + std::to_string(f + 1) + " " + x.name + " " +
            (forms::TypeName(x.type) ? forms::TypeName(x.type) : "?");
  }
  const std::string keys = "F1 Help  F10 Menu";
  if (text.size() + keys.size() + 2 < 79) text += std::string(79 - text.size() - keys.size(), ' ');
  return text + keys;
}

int StatusRow(const Session& s) {
  return s.row == 25 ? 1 : 25;
}

void MoveCursor(Session& s, int dr, int dc) {
  s.row = std::clamp(s.row + dr, 1, kRows);
  s.col = std::clamp(s.col + dc, 1, kColumns);
}

void Arrow(Session& s, Direction d) {
  const int dr = d == Direction::kUp ? -1 : d == Direction::kDown ? 1 : 0;
  const int dc = d == Direction::kLeft ? -1 : d == Direction::kRight ? 1 : 0;
  if (s.pen != 0) {
    Document after = s.doc;
    if (PenStep(after.canvas, s.row, s.col, d,
                s.pen == 1 ? LineStyle::kSingle : LineStyle::kDouble))
      Change(s, std::move(after));
  }
  MoveCursor(s, dr, dc);
  s.lineStart = s.col;
}

// The pen along a drag from the cursor to (row, col): across, then down.
void PenTo(Session& s, int row, int col) {
  while (s.col != col) Arrow(s, col > s.col ? Direction::kRight : Direction::kLeft);
  while (s.row != row) Arrow(s, row > s.row ? Direction::kDown : Direction::kUp);
}

void TypeKey(Session& s, std::uint8_t ch) {
  Document after = s.doc;
  TypeChar(after, s.row, s.col, ch, s.pc.insertMode);
  Change(s, std::move(after));
  if (s.col < kColumns) ++s.col;
}

void Backspace(Session& s) {
  if (s.col == 1) return;
  --s.col;
  Document after = s.doc;
  if (s.pc.insertMode) {
    DeleteChar(after, s.row, s.col);
  } else {
    TypeChar(after, s.row, s.col, ' ', false);
  }
  Change(s, std::move(after));
}

void NextField(Session& s, int step) {
  const int n = static_cast<int>(s.doc.fields.size());
  if (n == 0) return;
  int at = FieldAt(s.doc, s.row, s.col);
  at = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
  const FieldSpec& f = s.doc.fields[static_cast<std::size_t>(at)];
  s.row = f.row;
  s.col = s.lineStart = f.first;
}

// Mouse: a press moves the cursor; a drag draws with the pen, or marks a
// block that the block's keys then act on.
struct MouseTrack {
  int buttons = 0;
  int row = 0, col = 0;  // where the left button went down
  bool dragged = false;
  int field = -1;       // the field pressed on: a drag moves it
  bool resize = false;  // pressed on its last column: a drag along the row resizes it
};

// A field dragged to where the button was let go, if the compiler takes it
// there.
void DropField(Session& s, const MouseTrack& t) {
  Document after = s.doc;
  FieldSpec& f = after.fields[static_cast<std::size_t>(t.field)];
  const int dr = s.row - t.row, dc = s.col - t.col;
  if (t.resize) {
    f.last = s.col;
  } else {
    f.row += dr;
    f.first += dc;
    f.last += dc;
  }
  for (const Problem& p : CheckForm(*s.app, s.form, after)) {
    if (p.field != t.field && p.field >= 0) continue;
    s.notice = std::string(t.resize ? "Not resized: " : "Not moved: ") + p.message;
    PLAY(s.pc, kAlert);
    return;
  }
  Change(s, std::move(after));
}

void Mouse(Session& s, MouseTrack& t) {
  const MousePos m = MOUSEPOS(s.pc);
  const int row = std::clamp(m.y / 8 + 1, 1, kRows);
  const int col = std::clamp(m.x / 8 + 1, 1, kColumns);
  const bool down = (m.buttons & 1) != 0, wasDown = (t.buttons & 1) != 0;
  t.buttons = m.buttons;
  if (down && !wasDown) {
    t.row = s.row = row;
    t.col = s.col = s.lineStart = col;
    t.dragged = false;
    t.field = s.pen == 0 && !s.help ? FieldAt(s.doc, row, col) : -1;
    t.resize = t.field >= 0 && s.doc.fields[static_cast<std::size_t>(t.field)].last == col &&
               s.doc.fields[static_cast<std::size_t>(t.field)].first < col;
    return;
  }
  if (down && (row != s.row || col != s.col)) {
    t.dragged = true;
    if (t.field >= 0) {
      s.row = t.resize ? t.row : row;  // a resize stays on the field's row
      s.col = col;
    } else if (s.pen != 0) {
      PenTo(s, row, col);
    } else {
      s.row = row;
      s.col = col;
      DrawCanvas(s);
      ShowBlock(s, Rect::Span(t.row, t.col, s.row, s.col));
    }
    return;
  }
  // A release ends a drag where it happens, reported motion or not.
  const int along = t.field >= 0 && t.resize ? t.row : row;
  if (!down && wasDown && (along != s.row || col != s.col)) {
    t.dragged = true;
    if (s.pen != 0) {
      PenTo(s, row, col);
    } else {
      s.row = t.field >= 0 && t.resize ? t.row : row;
      s.col = col;
    }
  }
  if (!down && wasDown && t.dragged && t.field >= 0) {
    t.dragged = false;
    DropField(s, t);
    t.field = -1;
  } else if (!down && wasDown && t.dragged && s.pen == 0) {
    t.dragged = false;
    BlockMode(s, t.row, t.col);
  }
}

}  // namespace

void DrawCanvas(Session& s) {
  Pc& pc = s.pc;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const int a = s.doc.canvas.attr(r, c);
      PutCell(pc, r, c, s.doc.canvas.ch(r, c), FieldAt(s.doc, r, c) >= 0 ? FieldAttr(a) : a);
    }
  }
  if (s.showOrder) {
    for (std::size_t i = 0; i < s.doc.fields.size(); ++i) {
      const FieldSpec& f = s.doc.fields[i];
      const std::string n = std::to_string(i + 1);
      for (std::size_t k = 0; k < n.size() && f.first + static_cast<int>(k) <= f.last; ++k) {
        if (!Canvas::inside(f.row, f.first + static_cast<int>(k))) continue;
        PutCell(pc, f.row, f.first + static_cast<int>(k), n[k], 0x4F);
      }
    }
  }
  const int row = StatusRow(s);
  if (!s.notice.empty()) {
    Status(pc, s.notice, row);
    s.notice.clear();
  } else {
    Status(pc, StatusText(s), row);
  }
}

namespace {

// An ordinary key on the painting screen; false for Esc (the menu bar).
bool CharKey(Session& s, std::uint8_t ch) {
  switch (ch) {
    case 27:
      return false;
    case 3:  // Ctrl+C, the habitual way out: asks about unsaved changes first
      if (MayQuit(s)) s.quit = true;
      return false;
    case 13:
      MoveCursor(s, 1, 0);
      s.col = s.lineStart;
      break;
    case 8:
      Backspace(s);
      break;
    case 9:
      NextField(s, 1);
      break;
    case kCtrlZ:
      UndoCommand(s);
      break;
    case kCtrlR:
      RedoCommand(s);
      break;
    case kCtrlN:
      InsertRowCommand(s);
      break;
    case kCtrlO:
      s.showOrder = !s.showOrder;
      break;
    case kCtrlY:
      DeleteRowCommand(s);
      break;
    default:
      if (ch >= 32) TypeKey(s, ch);
      break;
  }
  return true;
}

// A key that moves the cursor (or the pen); false when it is none.
bool MoveKey(Session& s, int scanCode) {
  switch (scanCode) {
    case scan::kUp:
      Arrow(s, Direction::kUp);
      return true;
    case scan::kDown:
      Arrow(s, Direction::kDown);
      return true;
    case scan::kLeft:
      Arrow(s, Direction::kLeft);
      return true;
    case scan::kRight:
      Arrow(s, Direction::kRight);
      return true;
    case scan::kHome:
      s.col = s.lineStart = 1;
      return true;
    case scan::kEnd:
      s.col = s.lineStart = kColumns;
      return true;
    case scan::kPgUp:
      s.row = 1;
      return true;
    case scan::kPgDn:
      s.row = kRows;
      return true;
    case scan::kShiftTab:
      NextField(s, -1);
      return true;
    default:
      return false;
  }
}

// A function key or another extended key; false for F10 (the menu bar).
bool CommandKey(Session& s, int scanCode) {
  switch (scanCode) {
    case scan::kIns:
      s.pc.insertMode = !s.pc.insertMode;
      break;
    case scan::kDel: {
      Document after = s.doc;
      DeleteChar(after, s.row, s.col);
      Change(s, std::move(after));
      break;
    }
    case scan::kF1:
      ShowHelp(s.pc, "canvas");
      break;
    case scan::kF2:
      SaveCommand(s);
      break;
    case scan::kF3:
      CharacterCommand(s);
      break;
    case scan::kF4:
      s.pen = (s.pen + 1) % 3;
      break;
    case scan::kF5:
      BlockMode(s, s.row, s.col);
      break;
    case scan::kF6:
      FieldHereCommand(s);
      break;
    case scan::kF7:
      FieldListCommand(s);
      break;
    case scan::kF8:
      TryFormCommand(s);
      break;
    case scan::kF9:
      HelpScreenCommand(s);
      break;
    case scan::kF10:
      return false;
    default:
      break;
  }
  return true;
}

}  // namespace

int Paint(Session& s) {
  Pc& pc = s.pc;
  MouseTrack track;
  track.buttons = MOUSEPOS(pc).buttons;
  for (;;) {
    if (s.quit || s.form.empty()) return -1;
    DrawCanvas(s);
    LOCATE(pc, s.row, s.col);
    SetCursorShape(pc, pc.insertMode);
    CURSOR(pc, true);
    WaitForInput(pc);
    const std::string key = INKEY(pc);
    if (key.empty()) {
      Mouse(s, track);
      continue;
    }
    const int scanCode = ScanCode(key);
    if (scanCode < 0) {
      if (!CharKey(s, static_cast<std::uint8_t>(key[0]))) return -1;
      continue;
    }
    if (AltHeld(pc)) {
      if (const int menu = MenuOfAltKey(key); menu >= 0) return menu;
    }
    if (!MoveKey(s, scanCode) && !CommandKey(s, scanCode)) return -1;
  }
}

}  // namespace vwk::designer
