#include "toolkit/menu_bar.h"

#include <algorithm>

#include "platform/cp437.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/clipped_draw.h"

namespace vwk {

namespace {

// The position in the table gives the scan code: index + 16. Q at index 0 is 16, A at index 14 is
// 30 and Z at index 28 is 44. The blanks stand for codes between the letter rows, so their number
// must not change.
constexpr std::string_view kLetterTable = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
// Index + 120 is the scan code, so 1 is 120 and 0, at index 9, is 129.
constexpr std::string_view kDigitTable = "1234567890";
constexpr int kShadowAttr = 8;
constexpr int kColumns = CellGrid::kColumns;

constexpr char kTopLeft = '\xD5', kTopRight = '\xB8', kDouble = '\xCD';
constexpr char kVertical = '\xB3', kSingle = '\xC4';
constexpr char kTeeLeft = '\xC3', kTeeRight = '\xB4';
constexpr char kBottomLeft = '\xC0', kBottomRight = '\xD9';

// A frame line: one end character, count fill characters, the other end.
std::string FrameLine(char first, char fill, std::size_t count, char last) {
  std::string line(count + 2, fill);
  line.front() = first;
  line.back() = last;
  return line;
}

// Titles end at the first empty one or at the table's last column, whichever comes first.
int TitleCount(const Array2D<std::string>& menuText) {
  int count = 0;
  while (count <= menuText.hi2() && !menuText(0, count).empty()) ++count;
  return count;
}

// Row 0 holds the title, so item k is in row k and the count can reach hi1 without reading past
// the table.
int ItemCount(const Array2D<std::string>& menuText, int menu) {
  int count = 0;
  while (count < menuText.hi1() && !menuText(count + 1, menu).empty()) ++count;
  return count;
}

// A position outside the flag table counts as enabled, so menuOff may be smaller than the text
// table.
bool Disabled(const Array2D<std::int16_t>& menuOff, int item, int menu) {
  if (item < 0 || item > menuOff.hi1() || menu < 0 || menu > menuOff.hi2()) return false;
  return menuOff(item, menu) != 0;
}

struct MenuBar {
  Pc& pc;
  const Array2D<std::string>& text;
  const Array2D<std::int16_t>& off;
  const ColourSet& colours;
  MenuBarState& st;

  // Puts back full-width rows from the saved copy. Row 1 is at word 0 and row 2 at word 80, hence
  // the offset (first - 1) * 80. Rows beyond savedRows are left out, and without a saved copy
  // nothing happens.
  void RestoreRows(int first, int last) {
    last = std::min(last, st.savedRows);
    if (st.save.empty() || first > last) return;
    const auto from = static_cast<std::size_t>((first - 1) * kColumns);
    RESTBOX(pc, first, 1, last, kColumns, std::span<const std::int16_t>(st.save).subspan(from));
  }

  void DrawPullDown(int menu, int mode) {
    // The old box covers rows 2 to itemCount + 3 and its shadow one more, so it has to be erased
    // with the old itemCount before the new one is stored below. Redrawing the same menu simply
    // writes over it.
    if (menu != st.shownMenu || mode < menu_mode::kRedraw) {
      RestoreRows(2, st.itemCount + 4);
      if (st.titleRight > 0) Paint(pc, 1, st.titleLeft, 1, st.titleRight, colours.MenuBarColour);
    }
    int left = 1;
    // Each title owns its text plus a blank on either side. With "File" and "Edit", menu 1 starts
    // at 1 + 6 = 7 and ends at 12, while BARLINE wrote its text in columns 8 to 11.
    for (int k = 0; k < menu; ++k) left += static_cast<int>(text(0, k).size()) + 2;
    const int right = left + static_cast<int>(text(0, menu).size()) + 1;
    // The bar's background becomes a bright foreground on black: 112 gives 7 + 8 = 15.
    Paint(pc, 1, left, 1, right, colours.MenuBarColour / 16 + 8);
    st.titleLeft = left;
    st.titleRight = right;

    const int n = ItemCount(text, menu);
    int w = 0;
    for (int k = 1; k <= n; ++k) w = std::max(w, static_cast<int>(text(k, menu).size()));
    w = std::min(w, kColumns - 4);  // the widest box that fits the row
    st.itemCount = n;
    st.widest = w;
    // A menu without items gets no box. The zero in st.widest tells Highlight and Click that there
    // is none.
    if (w == 0) return;
    // The right frame column is left + w + 3. If that reaches column 80 or beyond, the box is
    // moved so that it ends there: w = 20 gives left = 57 and a right frame at 80.
    if (left + w + 3 >= kColumns) left = kColumns - w - 3;
    st.boxLeft = left;

    const auto span = static_cast<std::size_t>(w + 2);
    PutAt(pc, 2, left, FrameLine(kTopLeft, kDouble, span, kTopRight), colours.MenuFrameColour);
    for (int k = 1; k <= n; ++k) {
      const std::string& entry = text(k, menu);
      if (entry == "-") {
        PutAt(pc, k + 2, left, FrameLine(kTeeLeft, kSingle, span, kTeeRight),
              colours.MenuFrameColour);
      } else {
        PutAt(pc, k + 2, left, FrameLine(kVertical, ' ', span, kVertical), colours.MenuFrameColour);
        PutAt(pc, k + 2, left + 2, std::string_view(entry).substr(0, static_cast<std::size_t>(w)),
              Disabled(off, k, menu) ? colours.MenuItemOffColour : colours.MenuItemColour);
      }
    }
    PutAt(pc, n + 3, left, FrameLine(kBottomLeft, kSingle, span, kBottomRight),
          colours.MenuFrameColour);
    // The shadow stops at column 80 when the box was pulled back.
    Paint(pc, 3, left + w + 4, n + 3, left + w + 5, kShadowAttr);
    Paint(pc, n + 4, left + 2, n + 4, left + w + 5, kShadowAttr);
  }

  // Repaints the row of st.shownItem in its normal colour, then colours the new item's row. It
  // leaves st.shownItem alone, so the caller stores the new item afterwards. An item outside
  // 1..itemCount gets no bar.
  void Highlight(int menu, int item) {
    if (st.widest == 0) return;
    const int first = st.boxLeft + 1;
    const int last = st.boxLeft + st.widest + 2;
    const int prev = st.shownItem;
    if (prev >= 1 && prev <= st.itemCount) {
      Paint(pc, prev + 2, first, prev + 2, last,
            Disabled(off, prev, menu) ? colours.MenuItemOffColour : colours.MenuItemColour);
    }
    if (item >= 1 && item <= st.itemCount) {
      Paint(pc, item + 2, first, item + 2, last,
            Disabled(off, item, menu) ? colours.MenuHiliteOffColour : colours.MenuHiliteColour);
    }
  }

  // Brings the screen up to date with menu and item.
  void Follow(int menu, int item, int mode) {
    if (menu != st.shownMenu) {
      DrawPullDown(menu, mode);
      st.shownMenu = menu;
      // Set before Highlight, so that the item number left over from the previous menu does not
      // repaint a row in the new box.
      st.shownItem = item;
      Highlight(menu, item);
    } else if (item != st.shownItem) {
      Highlight(menu, item);
    }
    st.shownItem = item;
  }

  // A left click: on a title it opens that menu (on the open title of a menu
  // without items it chooses it), on an item it chooses that item. Gives the
  // key the click stands for ("\r", "\x1b") or "" when it only moved the
  // highlight or did nothing. A click elsewhere closes a modal menu; a polled
  // menu leaves it alone, since its caller takes Esc as a choice.
  std::string Click(int row, int col, int& menu, int& item, int mode) {
    // The title zones adjoin without gaps, using the same widths as DrawPullDown. A click to the
    // right of the last title falls through and counts as a click elsewhere.
    if (row == 1) {
      const int titles = TitleCount(text);
      int left = 1;
      for (int k = 0; k < titles; ++k) {
        const int right = left + static_cast<int>(text(0, k).size()) + 1;
        if (col >= left && col <= right) {
          if (k == menu && ItemCount(text, menu) == 0) return "\r";
          if (k != menu) {
            menu = k;
            item = 1;
          }
          return {};
        }
        left = right + 1;
      }
    }
    const int n = st.widest > 0 ? st.itemCount : 0;
    if (n > 0 && row >= 2 && row <= n + 3 && col >= st.boxLeft &&
        col <= st.boxLeft + st.widest + 3) {
      // Row 2 is the top frame, so row 3 is item 1; k = 0 and k = n + 1 are the two frame rows.
      const int k = row - 2;
      if (k < 1 || k > n || col == st.boxLeft || col == st.boxLeft + st.widest + 3 ||
          text(k, menu) == "-")
        return {};  // the frame or a separator
      // Set even for a disabled item: the highlight moves there, but no Enter is reported.
      item = k;
      return Disabled(off, item, menu) ? std::string() : std::string("\r");
    }
    return mode == menu_mode::kModal ? "\x1b" : "";
  }

  // Restores row 1 as well as the box. The emptied save vector also marks the bar as closed, so a
  // second kClose does nothing.
  void Close() {
    RestoreRows(1, st.savedRows);
    st.save.clear();
    st.save.shrink_to_fit();
    st.savedRows = 0;
  }
};

// The letter or digit of an Alt+letter / Alt+digit scan code, or 0.
char AltKeyChar(int scanCode) {
  const int letter = scanCode - 15;
  if (letter >= 1 && letter <= static_cast<int>(kLetterTable.size()) &&
      kLetterTable[static_cast<std::size_t>(letter - 1)] != ' ') {
    return kLetterTable[static_cast<std::size_t>(letter - 1)];
  }
  const int digit = scanCode - 119;
  if (digit >= 1 && digit <= static_cast<int>(kDigitTable.size())) {
    return kDigitTable[static_cast<std::size_t>(digit - 1)];
  }
  return 0;
}

}  // namespace

void BARLINE(Pc& pc, const Array2D<std::string>& menuText, int attr) {
  std::string line(kColumns, ' ');
  std::size_t pos = 1;  // column 2
  const int titles = TitleCount(menuText);
  for (int k = 0; k < titles && pos < line.size(); ++k) {
    const std::string& title = menuText(0, k);
    // Replaces as many blanks as it inserts, so the line keeps its 80 characters and a title at
    // the right edge is cut off.
    line.replace(pos, std::min(title.size(), line.size() - pos), title, 0,
                 std::min(title.size(), line.size() - pos));
    pos += title.size() + 2;
  }
  PutAt(pc, 1, 1, line, attr);
}

int MENUKEY(std::string_view key, const Array2D<std::string>& menuText, bool& rebuild,
            std::string& codes) {
  if (rebuild) {
    codes.clear();
    const int titles = TitleCount(menuText);
    for (int k = 0; k < titles; ++k) {
      const std::string& title = menuText(0, k);
      const auto at = title.find_first_not_of(' ');
      char code = 0;
      if (at != std::string::npos) {
        const char c = UpperAscii(title[at]);
        if (const auto p = kLetterTable.find(c); c != ' ' && p != std::string_view::npos) {
          code = static_cast<char>(p + 1 + 15);
        } else if (const auto d = kDigitTable.find(c); d != std::string_view::npos) {
          code = static_cast<char>(d + 1 + 119);
        }
      }
      codes.push_back(code);
    }
    rebuild = false;
  }
  if (key.size() != 2 || key[0] != '\0' || key[1] == '\0') return -1;
  const auto p = codes.find(key[1]);
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

namespace {

// The next key for the menu bar, "" when none is waiting: a key typed (with
// whether Alt was held for it; an Alt letter that matched an item chooses
// it, as Enter, when Alt is let go), else what a click on the bar or a
// pull-down means.
std::string NextMenuKey(Pc& pc, MenuBar& bar, MenuBarState& state, int& menu, int& item, int& mode,
                        bool& altNow) {
  PumpInput(pc);
  std::string read = INKEY(pc);
  altNow = !read.empty() && AltHeld(pc);
  if (altNow) {
    state.altSeen = true;
  } else if (state.altSeen) {
    if (state.altArmed) read = "\r";
    state.altSeen = false;
    state.altArmed = false;
  }
  if (read.empty()) {
    if (const MousePress press = MOUSEPRS(pc, 1); press.count > 0) {
      read = bar.Click(press.y / 8 + 1, press.x / 8 + 1, menu, item, mode);
      if (read.empty()) bar.Follow(menu, item, mode);
    }
  }
  return read;
}

// The first of the menu's `n` items after `item` (round to the first) whose
// text begins with `wanted`; 0 when none does.
int ItemByLetter(const Array2D<std::string>& menuText, int menu, int n, int item, char wanted) {
  for (int step = 1; step <= n; ++step) {
    const int k = (item - 1 + step) % n + 1;
    if (!menuText(k, menu).empty() && menuText(k, menu)[0] == wanted) return k;
  }
  return 0;
}

// Left and Right go to the next menu round (at its first item); Up and
// Down to the next item round, over the separators ("-"); Home and End to
// the first and last item.
void MoveByScanCode(const Array2D<std::string>& menuText, int titles, int n, int scanCode,
                    int& menu, int& item) {
  if (scanCode == scan::kLeft) {
    menu = menu == 0 ? titles - 1 : menu - 1;
    item = 1;
    return;
  }
  if (scanCode == scan::kRight) {
    menu = menu == titles - 1 ? 0 : menu + 1;
    item = 1;
    return;
  }
  if (n <= 0) return;
  const int start = std::clamp(item, 1, n);
  if (scanCode == scan::kUp || scanCode == scan::kDown) {
    const int delta = scanCode == scan::kUp ? -1 : 1;
    int k = start;
    do {
      k += delta;
      if (k < 1) k = n;
      if (k > n) k = 1;
    } while (menuText(k, menu) == "-" && k != start);
    item = k;
  } else if (scanCode == scan::kHome) {
    item = 1;
  } else if (scanCode == scan::kEnd) {
    item = n;
  }
}

}  // namespace

void MENUBAR(Pc& pc, const Array2D<std::string>& menuText, const Array2D<std::int16_t>& menuOff,
             int& menu, int& item, std::string& key, int& mode, const ColourSet& colours,
             MenuBarState& state) {
  MenuBar bar{pc, menuText, menuOff, colours, state};
  CURSOR(pc, false);
  if (mode == menu_mode::kDone) mode = menu_mode::kOpen;
  if (mode == menu_mode::kClose) {
    if (!state.save.empty()) bar.Close();
    return;
  }
  const int titles = TitleCount(menuText);
  if (titles == 0) {
    key.clear();
    if (mode != menu_mode::kModal) mode = menu_mode::kDone;
    return;
  }
  menu = std::clamp(menu, 0, titles - 1);

  if (mode == menu_mode::kModal || mode == menu_mode::kOpen) {
    state.savedRows = std::min(menuText.hi1() + 4, pc.screen.rows());
    state.save.assign(static_cast<std::size_t>(state.savedRows * kColumns), 0);
    SAVEBOX(pc, 1, 1, state.savedRows, kColumns, state.save);
    BARLINE(pc, menuText, colours.MenuBarColour);
  }
  if (mode <= menu_mode::kRedraw) {
    bar.DrawPullDown(menu, mode);
    if (mode != menu_mode::kModal) mode = menu_mode::kPoll;
    state.shownMenu = menu;
    state.shownItem = item;
    bar.Highlight(menu, item);
  } else {
    bar.Follow(menu, item, mode);
  }

  for (;;) {
    bool altNow = false;
    std::string read = NextMenuKey(pc, bar, state, menu, item, mode, altNow);
    key = read;
    if (read.empty()) {
      if (mode != menu_mode::kModal) return;
      WaitForInput(pc);
      continue;
    }

    const int n = ItemCount(menuText, menu);
    int scanCode = ScanCode(read);
    if (altNow && scanCode > 0) {
      if (const char c = AltKeyChar(scanCode); c != 0) {
        read = std::string(1, c);
        scanCode = -1;
      }
    }

    bool ends = false;
    if (read == "\x1b" || read == kCtrlCKey) {
      ends = true;
    } else if (read == "\r") {
      ends = !Disabled(menuOff, item, menu);
    } else if (scanCode < 0 && n > 0) {
      if (const int k = ItemByLetter(menuText, menu, n, item, UpperAscii(read[0])); k != 0) {
        item = k;
        if (altNow) state.altArmed = true;
      }
    } else if (scanCode >= 0) {
      MoveByScanCode(menuText, titles, n, scanCode, menu, item);
    }

    if (ends) {
      if (mode == menu_mode::kModal) {
        bar.Close();
      } else {
        mode = menu_mode::kDone;
      }
      return;
    }
    bar.Follow(menu, item, mode);
    if (mode != menu_mode::kModal) return;
  }
}

}  // namespace vwk
