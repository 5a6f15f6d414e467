// A tiny program for the terminal layer's tests: it draws a framed screen,
// reads keys and the mouse through the services, shows what it got, and runs
// a clock. Esc ends it; F10 starts the shell; Ins switches the cursor shape.
#pragma once

#include <string>

#include "services/devices.h"
#include "services/pc.h"

namespace vwk::tiny {

inline void Put(Pc& pc, int row, int col, const std::string& text, int attr) {
  std::uint8_t* p = pc.screen.page(0) + (row - 1) * CellGrid::kRowBytes + (col - 1) * 2;
  for (char c : text) {
    if (col++ > CellGrid::kColumns) break;
    *p++ = static_cast<std::uint8_t>(c);
    *p++ = static_cast<std::uint8_t>(attr);
  }
}

inline std::string Pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

inline void RunTinyProgram(Pc& pc) {
  Put(pc, 1, 1, Pad(" VWK terminal test", 80), 0x70);
  Put(pc, 3, 5, "\xc9" + std::string(60, '\xcd') + "\xbb", 0x1f);
  for (int r = 4; r < 10; ++r) Put(pc, r, 5, "\xba" + std::string(60, ' ') + "\xba", 0x1f);
  Put(pc, 10, 5, "\xc8" + std::string(60, '\xcd') + "\xbc", 0x1f);
  Put(pc, 25, 1, Pad(" Esc Quit  F10 Shell  Ins Cursor", 80), 0x4f);
  const bool mouse = MOUSERST(pc) != 0;
  pc.acceptPaste = true;  // the whole screen is one field: pasted text is typed
  std::string typed, last = "none";
  bool alt = false;
  bool block = false;
  int shells = 0;
  double nextTick = Monotonic(pc);
  for (;;) {
    Put(pc, 1, 72, TIMETEXT(pc), 0x70);
    Put(pc, 4, 7, Pad("Last key: " + last, 58), 0x1e);
    Put(pc, 5, 7, Pad("Typed: " + typed, 58), 0x1e);
    const MousePos m = MOUSEPOS(pc);
    Put(pc, 6, 7,
        Pad(mouse ? "Mouse: row " + std::to_string(m.y / 8 + 1) + " col " +
                        std::to_string(m.x / 8 + 1) + " buttons " + std::to_string(m.buttons)
                  : "Mouse: none",
            58),
        0x1e);
    Put(pc, 7, 7, Pad(std::string("Alt: ") + (alt ? "yes" : "no"), 58), 0x1e);
    Put(pc, 8, 7, Pad("Shells: " + std::to_string(shells), 58), 0x9e);
    pc.screen.cursor(0) = {4, 13 + static_cast<int>(typed.size())};
    pc.screen.setCursorShape(block ? 0 : 6, 7);

    const std::string key = INKEY(pc);
    if (key.empty()) {
      if (Monotonic(pc) >= nextTick) nextTick = Monotonic(pc) + 1;
      WaitForInput(pc, nextTick);
      continue;
    }
    alt = AltHeld(pc);
    const int scan = ScanCode(key);
    last = scan >= 0 ? "ext " + std::to_string(scan)
                     : "chr " + std::to_string(static_cast<unsigned char>(key[0]));
    if (key == "\x1b") break;
    if (scan == 68) {
      pc.device.runShell("Type exit to return.");
      ++shells;
    } else if (scan == 82) {
      block = !block;
    } else if (scan < 0 && static_cast<unsigned char>(key[0]) >= 32 && typed.size() < 40) {
      typed += key;
    }
  }
}

}  // namespace vwk::tiny
