#include "toolkit/vert_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/cp437.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/clipped_draw.h"

namespace vwk {

namespace {

constexpr int kColumns = CellGrid::kColumns;
constexpr int kShadowAttr = 8;
constexpr double kRepeatDelay = 0.25;
constexpr double kRepeatEvery = 0.05;
constexpr double kDoubleClick = 0.5;
// Lets a wake-up that comes a rounding error before the due time still count as due.
constexpr double kClockSlack = 1e-6;
constexpr char kEsc = 27;
// The mouse driver's virtual screen: 8 pixels per text row and column.
constexpr int kCellPixels = 8;
// Mouse driver functions: save and restore the driver state.
constexpr int kSaveState = 22;
constexpr int kRestoreState = 23;

constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHorizontal = '\xCD', kVertical = '\xBA';
constexpr char kUpArrow = 24, kDownArrow = 25, kTrack = '\xB2', kThumb = 4;

using Drag = VertMenuState::Drag;

// Finds the highest filled index and ignores element 0. Empty items in between are allowed: with
// only 1 and 3 filled the result is 3.
int LastUsed(std::span<const std::string> items) {
  for (std::size_t i = items.size(); i > 1; --i) {
    if (!items[i - 1].empty()) return static_cast<int>(i - 1);
  }
  return 0;
}

// A frame line: one end character, count fill characters, the other end.
std::string FrameLine(char first, char fill, std::size_t count, char last) {
  std::string line(count + 2, fill);
  line.front() = first;
  line.back() = last;
  return line;
}

class VertMenu {
 public:
  VertMenu(Pc& pc, std::span<const std::string> items, int& choice, std::string& key, int& mode,
           const ColourSet& colours, VertMenuState& st)
      : pc_(pc),
        items_(items),
        choice_(choice),
        key_(key),
        mode_(mode),
        colours_(colours),
        st_(st) {}

  void Open(int width, int& bottomLimit) {
    const int rows = VIDINFO(pc_).rows;
    MOUSELIM(pc_, 1, 1, rows, kColumns);
    if (bottomLimit == 0 || bottomLimit > rows - 1) bottomLimit = rows - 1;

    const int n = LastUsed(items_);
    st_.count = n;
    st_.top = CSRLIN(pc_);
    st_.left = POS(pc_);
    st_.width = VertMenuWidth(width, st_.left);
    st_.right = st_.left + st_.width + 3;
    st_.firstRow = st_.top + 1;
    st_.lastRow = st_.firstRow + n - 1;
    st_.scrolling = st_.lastRow >= bottomLimit;
    if (st_.scrolling) st_.lastRow = std::max(bottomLimit - 1, st_.firstRow);
    st_.visible = st_.lastRow - st_.firstRow + 1;

    st_.saveBottom = std::min(st_.lastRow + 2, pc_.screen.rows());
    st_.saveRight = std::min(st_.right + 2, kColumns);
    st_.save.assign(
        static_cast<std::size_t>((st_.saveBottom - st_.top + 1) * (st_.saveRight - st_.left + 1)),
        0);
    SAVEBOX(pc_, st_.top, st_.left, st_.saveBottom, st_.saveRight, st_.save);
    st_.open = true;

    if (choice_ <= 0 || choice_ > n) {
      choice_ = 1;
      st_.offset = 0;
    }
    if (choice_ <= st_.visible) {
      st_.offset = 0;
    } else if (st_.offset == 0 || choice_ <= st_.offset || choice_ > st_.offset + st_.visible) {
      st_.offset = std::min(choice_ - 1, n - st_.visible);
    }
    st_.offset = std::clamp(st_.offset, 0, std::max(0, n - st_.visible));

    st_.barRow = 0;
    st_.thumbRow = 0;
    st_.drag = Drag::kNone;
    st_.confined = false;
    st_.repeating = false;
    st_.lastRelease = -1e9;
    st_.lastRightPress = -1e9;
    st_.ignorePress = false;
    const MousePos pos = MOUSEPOS(pc_);
    st_.lastX = pos.x;
    st_.lastY = pos.y;
    st_.lastButtons = pos.buttons;

    CURSOR(pc_, false);
    DrawBox();
    Highlight();
  }

  // Puts the saved area back, marks the list as closed and frees the pointer. With nothing saved
  // the screen is left alone.
  void Close() {
    if (!st_.save.empty()) {
      RESTBOX(pc_, st_.top, st_.left, st_.saveBottom, st_.saveRight, st_.save);
    }
    st_.save.clear();
    st_.save.shrink_to_fit();
    st_.open = false;
    FreePointer();
  }

  void RedrawTexts() {
    // PRINTWIN writes at the cursor, so the cursor is moved there and put back afterwards.
    const int curRow = CSRLIN(pc_);
    const int curCol = POS(pc_);
    LOCATE(pc_, st_.firstRow, st_.left + 2);
    PRINTWIN(pc_, items_, static_cast<std::size_t>(st_.offset + 1), st_.visible, 1, st_.width,
             kKeepAttr, -1);
    LOCATE(pc_, curRow, curCol);
  }

  // Takes the bar off its old row, paints the new one and moves the scroll thumb if its row
  // changed. The choice must already be inside the window: with firstRow = 5, offset 11 and choice
  // 25 the row is 5 + 24 - 11 = 18.
  void Highlight() {
    const int row = st_.firstRow + choice_ - 1 - st_.offset;
    if (st_.barRow != 0 && st_.barRow != row) {
      Paint(pc_, st_.barRow, st_.left + 1, st_.barRow, st_.left + st_.width + 1,
            colours_.MenuItemColour);
    }
    Paint(pc_, row, st_.left + 1, row, st_.left + st_.width + 1, colours_.MenuHiliteColour);
    st_.barRow = row;
    // Two arrows and a thumb need at least three rows.
    if (st_.scrolling && st_.visible >= 3) {
      const int thumb = ThumbRow();
      if (thumb != st_.thumbRow) {
        if (st_.thumbRow != 0) PutAt(pc_, st_.thumbRow, st_.right, {&kTrack, 1}, ScrollAttr());
        PutAt(pc_, thumb, st_.right, {&kThumb, 1}, ScrollAttr());
        st_.thumbRow = thumb;
      }
    }
  }

  // One turn: a key without waiting, then the mouse. Returns whether any input
  // arrived; ended_ tells whether the list ended.
  bool Turn() {
    bool activity = false;
    PumpInput(pc_);
    const std::string read = INKEY(pc_);
    if (!read.empty()) {
      activity = true;
      key_ = read;
      HandleKey(read);
      // Returns before the mouse is read, so a click that arrives with the ending key is not taken
      // here.
      if (ended_) return true;
    }
    if (Mouse()) activity = true;
    return activity;
  }

  // The next time an auto-repeat is due, if one is running.
  std::optional<double> Deadline() const {
    if (st_.repeating) return st_.nextRepeat;
    return std::nullopt;
  }

  bool ended() const { return ended_; }

 private:
  int ScrollAttr() const {
    const int f = colours_.MenuFrameColour;
    // Swaps foreground and background and drops the foreground's bright bit: 31 becomes 7 * 16 + 1
    // = 113.
    return (f & 7) * 16 + f / 16;
  }

  int ThumbRow() const {
    const double n1 = std::max(st_.count - 1, 1);
    // Spreads the choices over the rows between the arrows. With 30 items, 19 visible and firstRow
    // = 5, choice 1 gives row 6 and choice 30 gives row 22, just above the lower arrow.
    return static_cast<int>(std::trunc(choice_ / n1 * (st_.visible - 3))) + st_.firstRow + 1;
  }

  void DrawBox() {
    const int frame = colours_.MenuFrameColour;
    const auto inner = static_cast<std::size_t>(st_.width + 2);
    PutAt(pc_, st_.top, st_.left, FrameLine(kTopLeft, kHorizontal, inner, kTopRight), frame);
    for (int i = 0; i < st_.visible; ++i) {
      const int row = st_.firstRow + i;
      // With a fill count of 0 this is two characters: the frame and the blank beside it.
      PutAt(pc_, row, st_.left, FrameLine(kVertical, ' ', 0, ' '), frame);
      const auto index = static_cast<std::size_t>(st_.offset + i + 1);
      std::string text = index < items_.size() ? items_[index] : std::string();
      // One more than the text width, so that the blank before the right frame takes the item
      // colour and short items erase to the edge.
      text.resize(static_cast<std::size_t>(st_.width + 1), ' ');
      PutAt(pc_, row, st_.left + 2, text, colours_.MenuItemColour);
      if (st_.scrolling) {
        char c = kTrack;
        if (row == st_.firstRow) {
          c = kUpArrow;
        } else if (row == st_.lastRow) {
          c = kDownArrow;
        }
        PutAt(pc_, row, st_.right, {&c, 1}, ScrollAttr());
      } else {
        PutAt(pc_, row, st_.right, {&kVertical, 1}, frame);
      }
    }
    PutAt(pc_, st_.lastRow + 1, st_.left, FrameLine(kBottomLeft, kHorizontal, inner, kBottomRight),
          frame);
    Paint(pc_, st_.firstRow, st_.right + 1, st_.lastRow + 1, st_.right + 2, kShadowAttr);
    Paint(pc_, st_.lastRow + 2, st_.left + 2, st_.lastRow + 2, st_.right + 2, kShadowAttr);
  }

  // The one way a list ends by input. Modal lists restore the screen at once; a polled list keeps
  // its box and reports kDone.
  void End(const std::string& key) {
    key_ = key;
    ended_ = true;
    if (mode_ == menu_mode::kModal) {
      Close();
    } else {
      mode_ = menu_mode::kDone;
      FreePointer();
    }
    CURSOR(pc_, true);
  }

  // Redraws what moved after choice or offset changed.
  void Refresh(int oldOffset) {
    // If the window has not moved, only the bar needs repainting.
    if (st_.offset != oldOffset) RedrawTexts();
    Highlight();
  }

  // Moves one item, scrolling by one when the choice leaves the top of the window. At item 1 a
  // list that fits its box wraps to the end, while a scrolling one stays.
  void Up() {
    if (choice_ > 1) {
      --choice_;
      if (choice_ <= st_.offset) st_.offset = choice_ - 1;
    } else if (!st_.scrolling) {
      choice_ = st_.count;
    }
  }

  void Down() {
    if (choice_ < st_.count) {
      ++choice_;
      // Keeps the choice on the last visible row: with 19 visible, choice 20 gives offset 1.
      if (choice_ > st_.offset + st_.visible) st_.offset = choice_ - st_.visible;
    } else if (!st_.scrolling) {
      choice_ = 1;
    }
  }

  // Scrolls a window's height and keeps the bar on the same row. With 19 visible, offset 11 and
  // choice 25, the bar is on row 14 of the window; offset becomes 0 and choice 14.
  void PageUp() {
    if (st_.offset <= 0) return;
    const int barIndex = choice_ - st_.offset;
    st_.offset = std::max(st_.offset - st_.visible, 0);
    choice_ = barIndex + st_.offset;
  }

  void PageDown() {
    const int barIndex = choice_ - st_.offset;
    // A full page is taken only while items remain beyond the next window. With 50 items and 19
    // visible the offset goes 0, 19, then 31, the last window.
    if (st_.offset + 2 * st_.visible < st_.count) {
      st_.offset += st_.visible;
    } else {
      st_.offset = std::max(st_.count - st_.visible, 0);
    }
    choice_ = barIndex + st_.offset;
  }

  void HandleKey(const std::string& key) {
    const int scanCode = ScanCode(key);
    if (key == "\r" || key == "\x1b" || scanCode == scan::kF1) {
      End(key);
      return;
    }
    const int oldOffset = st_.offset;
    if (scanCode < 0) {
      const auto c = static_cast<unsigned char>(key[0]);
      if (c < 33 || c > 122) return;
      const char wanted = LowerAscii(key[0]);
      auto matches = [&](int i) {
        const std::string& item = items_[static_cast<std::size_t>(i)];
        return !item.empty() && LowerAscii(item[0]) == wanted;
      };
      int found = 0;
      for (int i = choice_ + 1; i <= st_.count && found == 0; ++i) {
        if (matches(i)) found = i;
      }
      for (int i = 1; i < choice_ && found == 0; ++i) {
        if (matches(i)) found = i;
      }
      if (found == 0) return;
      choice_ = found;
      if (choice_ > st_.offset + st_.visible) {
        st_.offset = choice_ - st_.visible;
      } else if (choice_ <= st_.offset) {
        st_.offset = choice_ - 1;
      }
      Refresh(oldOffset);
      return;
    }
    switch (scanCode) {
      case scan::kUp:
        Up();
        break;
      case scan::kDown:
        Down();
        break;
      case scan::kPgUp:
        PageUp();
        break;
      case scan::kPgDn:
        PageDown();
        break;
      case scan::kHome:
        choice_ = 1;
        st_.offset = 0;
        break;
      case scan::kEnd:
        choice_ = st_.count;
        st_.offset = std::max(st_.count - st_.visible, 0);
        break;
      default:
        break;
    }
    Refresh(oldOffset);
  }

  // ---- mouse ----

  void ConfineToBox() {
    MOUSELIM(pc_, st_.top, st_.left + 1, st_.lastRow + 1,
             st_.scrolling ? st_.right : st_.right - 1);
    st_.confined = true;
  }

  void FreePointer() {
    // Without this test every End would reset pointer limits that this list had not narrowed.
    if (!st_.confined) return;
    MOUSELIM(pc_, 1, 1, pc_.screen.rows(), kColumns);
    st_.confined = false;
  }

  bool InsideBox(int row, int col) const {
    return row >= st_.top && row <= st_.lastRow + 1 && col >= st_.left + 1 &&
           col <= (st_.scrolling ? st_.right : st_.right - 1);
  }

  bool InItemArea(int row, int col) const {
    return row >= st_.firstRow && row <= st_.lastRow && col >= st_.left + 1 && col <= st_.right - 1;
  }

  void ChoiceFromRow(int row) {
    const int oldOffset = st_.offset;
    // The inverse of the row formula in Highlight: row 7 with firstRow = 5 and offset 11 is item
    // 14.
    const int c = row - st_.firstRow + st_.offset + 1;
    if (c >= 1 && c <= st_.count && c != choice_) {
      choice_ = c;
      Refresh(oldOffset);
    }
  }

  // The bar first goes to the edge of the window, then each further step scrolls by one. With
  // offset 11 and choice 25, an up step sets 13 and Up makes it 12, the top row; the next step
  // gives choice 11 and offset 10.
  void ArrowStep(int direction) {
    const int oldOffset = st_.offset;
    if (direction < 0) {
      if (choice_ > st_.offset + 2) choice_ = st_.offset + 2;
      Up();
    } else {
      if (choice_ < st_.offset + st_.visible - 1) choice_ = st_.offset + st_.visible - 1;
      Down();
    }
    Refresh(oldOffset);
  }

  void Step(int direction) {
    const int oldOffset = st_.offset;
    if (direction < 0) {
      Up();
    } else {
      Down();
    }
    Refresh(oldOffset);
  }

  bool RepeatDue(double now) const { return now + kClockSlack >= st_.nextRepeat; }

  void StartRepeat(double now, int direction) {
    st_.repeating = true;
    st_.repeatDirection = direction;
    st_.nextRepeat = now + kRepeatDelay;
  }

  // Where the button goes down decides the kind of drag, and Hold and Release follow that kind
  // until the button is up, wherever the pointer goes.
  void Press(int row, int col, double now) {
    ConfineToBox();
    st_.repeating = false;
    st_.dragRow = row;
    if (st_.scrolling && col == st_.right) {
      if (row == st_.firstRow) {
        st_.drag = Drag::kUpArrow;
        ArrowStep(-1);
        StartRepeat(now, -1);
      } else if (row == st_.lastRow) {
        st_.drag = Drag::kDownArrow;
        ArrowStep(1);
        StartRepeat(now, 1);
      } else if (row > st_.firstRow && row < st_.lastRow) {
        if (row == st_.thumbRow) {
          st_.drag = Drag::kThumb;
          // The thumb can only be moved up and down between the two arrows.
          MOUSELIM(pc_, st_.firstRow + 1, st_.right, st_.lastRow - 1, st_.right);
        } else {
          // Nothing moves yet; Release turns the page.
          st_.drag = Drag::kTrack;
        }
      } else {
        st_.drag = Drag::kItems;
      }
      return;
    }
    st_.drag = Drag::kItems;
    Hold(row, col, now);
  }

  // Runs on each turn while the left button is down, so each case must do nothing when neither the
  // pointer moved nor a repeat is due.
  void Hold(int row, int col, double now) {
    switch (st_.drag) {
      case Drag::kItems:
        if (row >= st_.firstRow && row <= st_.lastRow) {
          st_.repeating = false;
          ChoiceFromRow(row);
        } else if (st_.scrolling) {
          const int direction = row < st_.firstRow ? -1 : 1;
          // The first step comes at once, the next after 0.25 seconds and the following ones every
          // 0.05. Crossing to the other side starts over.
          if (!st_.repeating || st_.repeatDirection != direction) {
            Step(direction);
            StartRepeat(now, direction);
          } else if (RepeatDue(now)) {
            Step(direction);
            // Counted from now and not from the missed time, so a late turn does not cause a burst
            // of steps.
            st_.nextRepeat = now + kRepeatEvery;
          }
        }
        break;
      case Drag::kUpArrow:
      case Drag::kDownArrow: {
        const int arrowRow = st_.drag == Drag::kUpArrow ? st_.firstRow : st_.lastRow;
        if (row == arrowRow && col == st_.right) {
          if (!st_.repeating) {
            StartRepeat(now, st_.repeatDirection);
          } else if (RepeatDue(now)) {
            ArrowStep(st_.repeatDirection);
            st_.nextRepeat = now + kRepeatEvery;
          }
        } else {
          st_.repeating = false;  // resumes when the pointer comes back
        }
        break;
      }
      case Drag::kThumb: {
        const int r = std::clamp(row, st_.firstRow + 1, st_.lastRow - 1);
        // A thumb held still leaves the choice alone; otherwise rounding could change it, since
        // several items share a row.
        if (r == st_.dragRow) break;
        st_.dragRow = r;
        const int oldOffset = st_.offset;
        const double track = std::max(st_.visible - 3, 1);
        choice_ =
            static_cast<int>(std::trunc((r - st_.firstRow - 1) / track * (st_.count - 1))) + 1;
        choice_ = std::clamp(choice_, 1, st_.count);
        st_.offset = std::min(choice_ - 1, st_.count - st_.visible);
        Refresh(oldOffset);
        break;
      }
      case Drag::kTrack:
      case Drag::kNone:
        break;
    }
  }

  // Clears the drag before acting, so a list that ends here leaves no drag or narrowed pointer
  // behind.
  void Release(int row, int col, double now) {
    const Drag drag = st_.drag;
    st_.drag = Drag::kNone;
    st_.repeating = false;
    FreePointer();
    // Pages only if the button is also let go on the track, towards the side of the thumb where
    // the pointer is.
    if (drag == Drag::kTrack && col == st_.right && row > st_.firstRow && row < st_.lastRow) {
      const int oldOffset = st_.offset;
      if (row > st_.thumbRow) {
        PageDown();
      } else if (row < st_.thumbRow) {
        PageUp();
      }
      Refresh(oldOffset);
    } else if (drag == Drag::kItems && InItemArea(row, col)) {
      if (now - st_.lastRelease < kDoubleClick) {
        st_.lastRelease = -1e9;
        const int oldOffset = st_.offset;
        // Takes the item of the first click, so a pointer that slips to a neighbouring row during
        // the second does not change the result.
        choice_ = st_.firstClickChoice;
        // The second press may have scrolled the list, so the window is moved if that item is no
        // longer in it.
        if (choice_ <= st_.offset || choice_ > st_.offset + st_.visible) {
          st_.offset = std::clamp(choice_ - 1, 0, std::max(st_.count - st_.visible, 0));
        }
        Refresh(oldOffset);
        End("\r");
        return;
      }
      st_.lastRelease = now;
      st_.firstClickChoice = choice_;
    }
  }

  // The wheel moves the choice one item a notch, the window following; it
  // stops at the ends of the list.
  bool Wheel() {
    const int notches = TakeWheel(pc_);
    if (notches == 0) return false;
    const int oldOffset = st_.offset;
    for (int i = 0; i < std::abs(notches); ++i) {
      // The tests on the choice are needed because Up and Down wrap in a list that does not
      // scroll.
      if (notches < 0 && choice_ > 1) Up();
      if (notches > 0 && choice_ < st_.count) Down();
    }
    Refresh(oldOffset);
    return true;
  }

  // Reads the mouse and acts on it; returns whether its state changed.
  bool Mouse() {
    if (!pc_.mouse.present) return false;
    bool activity = Wheel();
    const double now = Monotonic(pc_);

    // Read the left press with the driver state saved, and put the state
    // back, so that a press outside the box stays pending for the caller.
    int ax = kSaveState, bx = 0, cx = 0, dx = 0;
    MOUSECAL(pc_, ax, bx, cx, dx);
    const MousePress pending = MOUSEPRS(pc_, 1);
    ax = kRestoreState;
    MOUSECAL(pc_, ax, bx, cx, dx);
    if (pending.count > 0) {
      activity = true;
      const int pressRow = pending.y / kCellPixels + 1;
      const int pressCol = pending.x / kCellPixels + 1;
      if (st_.drag != Drag::kNone) {
        // The button went up and down again between two turns.
        Release(pressRow, pressCol, now);
        if (ended_) return true;
      }
      if (!InsideBox(pressRow, pressCol)) {
        // An outside press is left pending for one turn so that the caller can read it. If it is
        // still there on the next turn it is removed, or it would be reported without end.
        if (!st_.ignorePress) {
          st_.ignorePress = true;  // left for the caller
          return true;
        }
        MOUSEPRS(pc_, 1);  // handed back once already: drop it
        st_.ignorePress = false;
      } else {
        // The earlier read was undone by restoring the driver state; this one takes the press for
        // good.
        const MousePress press = MOUSEPRS(pc_, 1);
        st_.ignorePress = false;
        Press(pressRow, pressCol, now);
        if (press.count >= 2 && st_.drag == Drag::kItems && InItemArea(pressRow, pressCol)) {
          // Release compares with this time, so letting go soon afterwards picks the item.
          st_.lastRelease = now;  // two clicks in one turn: a double-click
          st_.firstClickChoice = choice_;
        }
      }
    } else {
      st_.ignorePress = false;
    }

    const MousePos pos = MOUSEPOS(pc_);
    const int row = pos.y / kCellPixels + 1;
    const int col = pos.x / kCellPixels + 1;
    if (pos.x != st_.lastX || pos.y != st_.lastY || pos.buttons != st_.lastButtons) {
      activity = true;
    }
    st_.lastX = pos.x;
    st_.lastY = pos.y;
    st_.lastButtons = pos.buttons;

    if (st_.drag != Drag::kNone) {
      if ((pos.buttons & 1) != 0) {
        Hold(row, col, now);
      } else {
        // Also reached in the turn of the press itself when the button is already up again, so a
        // quick click is completed at once.
        Release(row, col, now);
        if (ended_) return true;
      }
    }

    const MousePress right = MOUSEPRS(pc_, 2);
    if (right.count > 0) {
      activity = true;
      // Two right presses within half a second, or both in one turn, cancel the list. A single one
      // is only remembered.
      if (right.count >= 2 || now - st_.lastRightPress < kDoubleClick) {
        st_.lastRightPress = -1e9;
        End("\x1b");
        return true;
      }
      st_.lastRightPress = now;
    }
    return activity;
  }

  Pc& pc_;
  std::span<const std::string> items_;
  int& choice_;
  std::string& key_;
  int& mode_;
  const ColourSet& colours_;
  VertMenuState& st_;
  // Concerns this call only; later calls learn of the end through mode.
  bool ended_ = false;
};

}  // namespace

int VertMenuWidth(int width, int left) {
  return std::clamp(width, 1, std::max(1, kColumns - left - 5));
}

void VERTMENU(Pc& pc, std::span<const std::string> items, int& choice, int width, int& bottomLimit,
              std::string& key, int& mode, const ColourSet& colours, VertMenuState& state) {
  VertMenu list(pc, items, choice, key, mode, colours, state);
  if (mode == menu_mode::kDone) mode = menu_mode::kOpen;
  if (mode == menu_mode::kClose) {
    // Closing a list that is not open does nothing, so the call may be repeated.
    if (state.open) list.Close();
    return;
  }
  // A polled caller thus gets an empty key on turns without one.
  key.clear();
  if (mode == menu_mode::kModal || mode == menu_mode::kOpen) {
    if (LastUsed(items) == 0) {
      // Nothing to pick from: reported as cancelled.
      key.assign(1, kEsc);
      if (mode != menu_mode::kModal) mode = menu_mode::kDone;
      return;
    }
    list.Open(width, bottomLimit);
    if (mode == menu_mode::kOpen) mode = menu_mode::kPoll;
  } else if (!state.open) {
    return;
  } else if (mode == menu_mode::kRedraw) {
    // Shows changed item texts in the open box. The count and box size stay those found by Open,
    // so the array must not become shorter meanwhile.
    list.RedrawTexts();
    list.Highlight();
    mode = menu_mode::kPoll;
  }

  // Polled calls take one turn without waiting; End may have set mode to kDone by the time this
  // returns.
  if (mode != menu_mode::kModal) {
    list.Turn();
    return;
  }
  for (;;) {
    const bool activity = list.Turn();
    if (list.ended()) return;
    if (!activity) WaitForInput(pc, list.Deadline());
  }
}

// Shell sort of elements 1..n in place; element 0 is not touched. The gap is halved each round, so
// n = 10 uses 5, 2 and 1. Comparison is by character code, which puts capitals before small
// letters. Equal strings may change their order.
void SORTSTR(std::span<std::string> array, int n) {
  n = std::min(n, static_cast<int>(array.size()) - 1);
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap + 1; i <= n; ++i) {
      std::string value = std::move(array[static_cast<std::size_t>(i)]);
      int j = i;
      // The test on j comes first and keeps j - gap at 1 or more.
      while (j > gap && array[static_cast<std::size_t>(j - gap)] >= value) {
        array[static_cast<std::size_t>(j)] = std::move(array[static_cast<std::size_t>(j - gap)]);
        j -= gap;
      }
      array[static_cast<std::size_t>(j)] = std::move(value);
    }
  }
}

// Sorts the caller's array in place, so state.choice is an index into the sorted names and serves
// as the first highlight of the next call.
std::string PICKLIST(Pc& pc, std::span<std::string> names, const ColourSet& colours,
                     PickListState& state) {
  const int n = LastUsed(names);
  if (n == 0) return {};
  SORTSTR(names, n);
  LOCATE(pc, 4, 1);
  int bottom = 24;
  int mode = menu_mode::kModal;
  std::string key;
  // The first name after sorting sets the box width, which suits names padded to one length.
  VERTMENU(pc, names, state.choice, static_cast<int>(names[1].size()), bottom, key, mode, colours,
           state.menu);
  // Only Esc cancels; F1 ends the list too and returns the highlighted name just as Enter does.
  if (key == "\x1b" || state.choice < 1 || state.choice > n) return {};
  const std::string& picked = names[static_cast<std::size_t>(state.choice)];
  const auto first = picked.find_first_not_of(' ');
  // An item of blanks alone gives the same empty result as a cancelled list.
  if (first == std::string::npos) return {};
  return picked.substr(first, picked.find_last_not_of(' ') - first + 1);
}

}  // namespace vwk
