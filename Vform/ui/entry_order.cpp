#include "Vform/ui/entry_order.h"

#include <algorithm>
#include <string>

#include "Vform/model/document.h"
#include "Vform/ui/canvas_screen.h"
#include "Vform/ui/commands.h"
#include "Vform/ui/dialogs.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk::designer {

namespace {

constexpr int kTop = 2;     // the frame's top row
constexpr int kLeft = 14;   // the frame's left column
constexpr int kWidth = 52;  // inside the frame
constexpr int kShown = 19;  // fields shown at once (rows 4 to 22)
constexpr int kBoxAttr = 0x1F;
constexpr int kBarAttr = 0x70;
// Ctrl+PgUp and Ctrl+PgDn: the chosen field one place earlier or later.
constexpr int kCtrlPgUp = 132, kCtrlPgDn = 118;

std::string Item(const FieldSpec& f, int place) {
  return Fit(std::to_string(place), 5) + Fit(f.name, 16) +
         Fit(forms::TypeName(f.type) ? forms::TypeName(f.type) : "?", 10) + "row " +
         std::to_string(f.row) + ", " + std::to_string(f.first) + "-" + std::to_string(f.last);
}

void Draw(Session& s, int chosen, int first) {
  Pc& pc = s.pc;
  DrawCanvas(s);
  const int n = static_cast<int>(s.doc.fields.size());
  const int rows = std::min(n, kShown);
  const std::string rule(kWidth, '\xCD');
  LOCATE(pc, kTop, kLeft);
  PRINTATR(pc, "\xC9" + rule + "\xBB", kBoxAttr);
  LOCATE(pc, kTop, kLeft + 2);
  PRINTATR(pc, " Entry order of " + s.form + " ", kBoxAttr);
  LOCATE(pc, kTop + 1, kLeft);
  PRINTATR(pc, "\xBA" + Fit("  #    Name            Type      Place", kWidth) + "\xBA", kBoxAttr);
  for (int i = 0; i < rows; ++i) {
    const int at = first + i;
    // PRINTATR leaves the cursor where it was: each piece has its place.
    const int row = kTop + 2 + i;
    LOCATE(pc, row, kLeft);
    PRINTATR(pc, "\xBA", kBoxAttr);
    LOCATE(pc, row, kLeft + 1);
    PRINTATR(pc, Fit(" " + Item(s.doc.fields[static_cast<std::size_t>(at)], at + 1), kWidth),
             at == chosen ? kBarAttr : kBoxAttr);
    LOCATE(pc, row, kLeft + 1 + kWidth);
    PRINTATR(pc, "\xBA", kBoxAttr);
  }
  LOCATE(pc, kTop + 2 + rows, kLeft);
  const std::string more = first + rows < n ? " more below " : "";
  PRINTATR(pc, "\xC8" + rule + "\xBC", kBoxAttr);
  if (first > 0) {
    LOCATE(pc, kTop + 1, kLeft + kWidth - 11);
    PRINTATR(pc, " more above", kBoxAttr);
  }
  if (!more.empty()) {
    LOCATE(pc, kTop + 2 + rows, kLeft + kWidth - 12);
    PRINTATR(pc, more, kBoxAttr);
  }
  Status(pc, s.notice.empty() ? "Up/Down choose  -/+ or Ctrl+PgUp/PgDn move it  Enter properties  "
                                "Esc done  F1"
                              : s.notice);
  s.notice.clear();
  LOCATE(pc, kTop + 2 + (chosen - first), kLeft + 1);
  CURSOR(pc, false);
}

// The field shown on a screen row, or -1.
int ItemAt(const Session& s, int first, int row, int col) {
  const int n = static_cast<int>(s.doc.fields.size());
  const int i = row - (kTop + 2);
  if (col <= kLeft || col > kLeft + kWidth || i < 0 || i >= std::min(n, kShown)) return -1;
  return first + i;
}

}  // namespace

void EntryOrderScreen(Session& s) {
  int chosen = std::clamp(s.fieldChoice - 1, 0, static_cast<int>(s.doc.fields.size()) - 1);
  int first = 0;
  int pressed = -1;     // the field the left button went down on
  Document beforeDrag;  // the fields as they were when it went down
  int buttons = MOUSEPOS(s.pc).buttons;
  for (;;) {
    const int n = static_cast<int>(s.doc.fields.size());
    if (n == 0) return;
    chosen = std::clamp(chosen, 0, n - 1);
    first = std::clamp(first, std::max(0, chosen - kShown + 1), chosen);
    first = std::min(first, std::max(0, n - kShown));
    s.fieldChoice = chosen + 1;
    Draw(s, chosen, first);
    WaitForInput(s.pc);
    const std::string key = INKEY(s.pc);
    const auto moveTo = [&](int to) {
      Document after = s.doc;
      if (MoveInEntryOrder(after, chosen, to)) {
        Change(s, std::move(after));
        chosen = to;
      }
    };
    if (key.empty()) {
      const MousePos m = MOUSEPOS(s.pc);
      const int row = m.y / 8 + 1, col = m.x / 8 + 1;
      const bool down = (m.buttons & 1) != 0, wasDown = (buttons & 1) != 0;
      buttons = m.buttons;
      const int at = ItemAt(s, first, row, col);
      if (down && !wasDown) {
        pressed = at;
        beforeDrag = s.doc;
        if (at >= 0) chosen = at;
      } else if (down && pressed >= 0 && at >= 0 && at != chosen) {
        // Dragged: the field follows the pointer; the whole drag is one
        // step of the history, recorded when the button comes up.
        if (MoveInEntryOrder(s.doc, chosen, at)) chosen = at;
      } else if (!down) {
        if (pressed >= 0 && !(s.doc == beforeDrag)) {
          s.history.record(beforeDrag);
          Commit(s);
        }
        pressed = -1;
      }
      continue;
    }
    if (key == "\x1b") return;
    if (key == "\r") {
      const int before = n;
      EditAndKeep(s, s.doc.fields[static_cast<std::size_t>(chosen)], chosen);
      if (static_cast<int>(s.doc.fields.size()) != before) chosen = std::min(chosen, n - 2);
      continue;
    }
    if (key == "-" || key == "+") {
      moveTo(chosen + (key == "+" ? 1 : -1));
      continue;
    }
    switch (ScanCode(key)) {
      case scan::kUp:
        chosen = std::max(0, chosen - 1);
        break;
      case scan::kDown:
        chosen = std::min(n - 1, chosen + 1);
        break;
      case scan::kHome:
        chosen = 0;
        break;
      case scan::kEnd:
        chosen = n - 1;
        break;
      case scan::kPgUp:
        chosen = std::max(0, chosen - kShown);
        break;
      case scan::kPgDn:
        chosen = std::min(n - 1, chosen + kShown);
        break;
      case kCtrlPgUp:
        moveTo(chosen - 1);
        break;
      case kCtrlPgDn:
        moveTo(chosen + 1);
        break;
      case scan::kF1:
        ShowHelp(s.pc, "fields");
        break;
      case scan::kF10:
        return;
      default:
        break;
    }
  }
}

}  // namespace vwk::designer
