// The colour record handed to the menu bar and the pick-list: the display
// type and seven attribute roles. escrow fills the same words and adds its
// screen row count.
#pragma once

namespace vwk {

struct ColourSet {
  int DisplayKind = 3;
  int MenuBarColour = 0x30;
  int MenuFrameColour = 0x31;
  int MenuItemColour = 0x30;
  int MenuItemOffColour = 0x38;
  int MenuHiliteColour = 0x1F;
  int MenuHiliteOffColour = 0x40;
  int TextColour = 0x1E;
  int ScreenRows = 25;  // escrow only
};

// The forms program's two sets.
inline ColourSet ColourDisplaySet(int displayKind) {
  return {displayKind, 0x30, 0x31, 0x30, 0x38, 0x1F, 0x40, 0x1E, 25};
}
inline ColourSet MonochromeSet(int displayKind) {
  return {displayKind, 0x70, 0x02, 0x0A, 0x04, 0x70, 0x50, 0x07, 25};
}

}  // namespace vwk
