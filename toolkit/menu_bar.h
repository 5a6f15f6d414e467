// The menu bar on row 1 with pull-down menus beneath it, run modally or
// polled one key at a time. Menu table and disabled flags are indexed (row,
// menu): row 0 the titles, rows 1.. the items up to the first empty one; an
// item "-" is a separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/array2d.h"
#include "services/pc.h"
#include "toolkit/colour_set.h"

namespace vwk {

// Menu modes shared with VERTMENU.
namespace menu_mode {
inline constexpr int kModal = 0;
inline constexpr int kOpen = 1;
inline constexpr int kRedraw = 2;
inline constexpr int kPoll = 3;
inline constexpr int kDone = 4;
inline constexpr int kClose = 5;
}  // namespace menu_mode

// What MENUBAR keeps between calls; owned by the caller, one per menu bar for
// the whole run.
struct MenuBarState {
  std::vector<std::int16_t> save;  // screen rows 1..savedRows, full width
  int savedRows = 0;
  int shownMenu = -1;
  int shownItem = 0;
  int titleLeft = 0;  // columns of the highlighted title (0 = none yet)
  int titleRight = 0;
  int itemCount = 0;  // items and widest item of the pull-down drawn last
  int widest = 0;
  int boxLeft = 0;        // left frame column of that pull-down
  bool altSeen = false;   // Alt was held at a read
  bool altArmed = false;  // a letter typed with Alt held matched an item
};

// One call of the menu bar (modes in menu_mode). menu is 0-based, item
// 1-based; key receives the key read ("" when none). Escape and Ctrl+C end
// it (key tells which).
void MENUBAR(Pc& pc, const Array2D<std::string>& menuText, const Array2D<std::int16_t>& menuOff,
             int& menu, int& item, std::string& key, int& mode, const ColourSet& colours,
             MenuBarState& state);

// Writes row 1: blanks with the titles from column 2, two columns apart.
void BARLINE(Pc& pc, const Array2D<std::string>& menuText, int attr);

// The menu whose title's first non-blank character is the letter or digit of
// an Alt+letter / Alt+digit key, or -1. codes is rebuilt from the titles when
// rebuild is set (which is then cleared).
int MENUKEY(std::string_view key, const Array2D<std::string>& menuText, bool& rebuild,
            std::string& codes);

}  // namespace vwk
