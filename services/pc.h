// The machine both programs run on: the screen grid, the devices, the host
// files, and the state the services keep between calls (display type, mouse
// driver, keyboard buffer, print position, open channels). One Pc per program
// run, created in main and passed by reference; tests make their own.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/device.h"
#include "platform/host_files.h"

namespace vwk {

struct Channel;  // an open file (services/files.h)

struct MouseDriver {
  bool present = false;    // set by MOUSERST when the device has a mouse
  int x = 0, y = 0;        // virtual pixels, 8 per column and row
  int buttons = 0;         // bit 0 left, bit 1 right, bit 2 middle
  std::array<int, 3> pressCount{};    // since the last MOUSEPRS query
  std::array<int, 3> pressX{}, pressY{};
  std::array<int, 3> releaseCount{};
  std::array<int, 3> releaseX{}, releaseY{};
  int minX = 0, maxX = 632, minY = 0, maxY = 192;  // MOUSELIM
  int hideLevel = 1;       // pointer shown when 0
  // MOUSECAL state save/restore slots
  std::deque<std::array<int, 32>> savedStates;
  int wheel = 0;  // wheel notches not yet taken (TakeWheel); + is down
};

struct ConsoleState {
  int foreground = 7;   // 0-31 (16+ = blink)
  int background = 0;   // 0-7
  int viewTop = 1;      // scrolling text window (1-based rows)
  int viewBottom = 0;   // 0 = last screen row
  // PRINT filled the last column of this row of the active page; the cursor
  // stays on that cell and the next character starts the next row.
  int wrapRow = -1;
};

struct Pc {
  Pc(Device& device, HostFiles& files, int rows = 25);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  CellGrid screen;
  Device& device;
  HostFiles& files;

  int displayType = 0;  // DISPTYPE cache; 0 = not yet detected
  MouseDriver mouse;
  ConsoleState console;

  // Keys typed and not yet read (filled from the device).
  std::deque<std::string> typed;
  std::deque<bool> typedAlt;  // Alt flag of each key in typed
  // The BIOS keyboard buffer: STUFFKEY replaces it; read before typed keys.
  // What is left when the program ends is handed to the next program.
  std::deque<std::string> keyboardBuffer;
  bool altHeld = false;  // Alt held with the last key read
  // Pasted characters (bracketed paste) are text for a field: INKEY drops
  // them unless a field editor is reading (acceptPaste).
  std::deque<bool> typedPasted;  // pasted flag of each key in typed
  bool acceptPaste = false;
  bool pastedKey = false;  // the last key read was pasted
  // While clickKeys is set, a left-button press also queues the key
  // ExtendedKey(scan::kClick), and clickRow/clickCol (1-based) tell where.
  bool clickKeys = false;
  int clickRow = 0, clickCol = 0;

  // What a typed Ctrl+C (code 3) means where it is set: INKEY calls it in
  // place of returning the key and returns what it gives ("" = no key). It
  // may ask a question (it is not called again meanwhile) or throw to end
  // the program. Unset: Ctrl+C is the key of code 3.
  std::function<std::string(Pc&)> ctrlC;

  // Insert mode of the field editor: one flag for the whole run, off at start.
  bool insertMode = false;

  // Open files by channel number (1..15).
  static constexpr int kChannels = 16;
  std::array<std::unique_ptr<Channel>, kChannels> channels;

  // Handles of kept journals (KeepJournal) whose creation no folder sync has
  // made durable yet: the first change written through one syncs the folder
  // before it may begin, so an opening that saves nothing pays no sync.
  std::vector<int> keptJournalsNotSynced;
};

}  // namespace vwk
