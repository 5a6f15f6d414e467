// The vertical pick-list: a list of strings in a double-lined box with a drop
// shadow, scrolling inside the box with a scroll bar in the right frame, run
// modally or polled one event at a time, driven by keyboard and mouse.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/menu_bar.h"

namespace vwk {

// What VERTMENU keeps while a list is open (and its scroll offset between
// openings); owned by the caller.
struct VertMenuState {
  bool open = false;
  // Geometry fixed at opening.
  int top = 0, left = 0, right = 0;
  int firstRow = 0, lastRow = 0, visible = 0;
  int count = 0;  // n
  int width = 0;
  bool scrolling = false;
  int offset = 0;  // items scrolled off the top
  std::vector<std::int16_t> save;
  int saveBottom = 0, saveRight = 0;
  int barRow = 0;    // highlighted row (0 = none)
  int thumbRow = 0;  // row of the thumb (0 = none)

  // Mouse gesture state.
  enum class Drag { kNone, kItems, kUpArrow, kDownArrow, kThumb, kTrack };
  Drag drag = Drag::kNone;
  bool confined = false;
  bool repeating = false;  // auto-repeat of a held arrow or a drag beyond the list
  int repeatDirection = 0;
  double nextRepeat = 0;
  int dragRow = 0;
  double lastRelease = -1e9;
  int firstClickChoice = 0;
  double lastRightPress = -1e9;
  bool ignorePress = false;  // the outside press handed back last turn
  int lastX = -1, lastY = -1, lastButtons = 0;
};

// The characters per item a list opening at column left shows when asked
// for width: its box (frame and a blank each side) and the two-column shadow
// stay on the screen, and at least one character is shown.
int VertMenuWidth(int width, int left);

// Shows items[1..n] (n = last non-empty element). choice is 1-based; width is
// the characters shown per item; bottomLimit the lowest row of the bottom
// frame (0 = rows - 1). On Enter, Esc or F1 key holds that key; in polled use
// mode becomes 4. Modes as for MENUBAR.
void VERTMENU(Pc& pc, std::span<const std::string> items, int& choice, int width, int& bottomLimit,
              std::string& key, int& mode, const ColourSet& colours, VertMenuState& state);

// The pick-list's choice, kept for the run.
struct PickListState {
  int choice = 0;
  VertMenuState menu;
};

// Sorts names[1..n], lets the user pick one at row 4; returns it trimmed, or
// "" after Esc.
std::string PICKLIST(Pc& pc, std::span<std::string> names, const ColourSet& colours,
                     PickListState& state);

// Sorts elements 1..n ascending by character codes (Shell sort).
void SORTSTR(std::span<std::string> array, int n);

}  // namespace vwk
