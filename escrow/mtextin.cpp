// The masked one-line editor: overtype and insert, word moves, delete to the
// end, clear (Alt-C) and restore (Alt-R), upper-casing and a digits mask.
#include <algorithm>

#include "escrow/support.h"
#include "platform/cp437.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk::escrow {

namespace {

constexpr char kDigitsOnlyError[] = "L16O3EC";

// State of one field during editing. w_ is kept padded with blanks to width_, n_ is the length of
// the text in it, and p_ is the cursor position counted from 1. p_ may lie beyond the text, and
// the field begins where the cursor stood at construction.
class FieldEditor {
 public:
  FieldEditor(Pc& pc, int width, int attr)
      : pc_(pc), width_(width), attr_(attr), row_(CSRLIN(pc)), col_(POS(pc)) {
    // The colour flag: the video port's low byte is B4h on a monochrome display.
    colour_ = PEEKBYTE(pc, 0, 0x463) != 0xB4;
  }

  // Returns false when the text does not fit (nothing shown).
  bool start(const std::string& text) {
    // Also used to clear and to restore the field, so it resets the mode, position and length each
    // time.
    insert_ = false;
    p_ = 1;
    n_ = static_cast<int>(text.size());
    if (n_ > width_) return false;
    w_ = text;
    w_.resize(static_cast<std::size_t>(width_), ' ');
    moveCursor();
    write(1, width_);
    overtypeShape();
    return true;
  }

  void overtypeShape() { CURSOR(pc_, true, colour_ ? 6 : 12, colour_ ? 7 : 13); }
  void insertShape() { CURSOR(pc_, true, 0, colour_ ? 7 : 13); }

  // Writes field positions from..to (1-based) without moving the cursor.
  void write(int from, int to) {
    if (from > to) return;
    const CursorPos keep = pc_.screen.cursor();
    placeAt(from);
    PRINTPG(pc_,
            std::string_view(w_).substr(static_cast<std::size_t>(from - 1),
                                        static_cast<std::size_t>(to - from + 1)),
            attr_, -1);
    pc_.screen.cursor() = keep;
  }

  // The position after a field that ends in column 80 would be column 81, so it is held at 80.
  void placeAt(int position) { LOCATE(pc_, row_, std::min(col_ + position - 1, 80)); }
  void moveCursor() { placeAt(p_); }

  void deleteAt() {
    if (p_ > n_) return;
    w_.erase(static_cast<std::size_t>(p_ - 1), 1);
    w_.push_back(' ');
    // Redraws to the full width, because the blank moved in at the end must wipe the last
    // character off the screen.
    write(p_, width_);
    --n_;
  }

  Pc& pc_;
  int width_;
  int attr_;
  int row_, col_;
  bool colour_ = true;
  std::string w_;
  int n_ = 0;
  int p_ = 1;
  bool insert_ = false;
};

bool IsBlank(char c) {
  return c == ' ';
}

// What the editor does after a key: read the next one, end the edit (the
// text as it stands), or leave at once (the restored text no longer fits).
enum class Step { kGoOn, kEnd, kLeave };

// Ctrl+Left: to the start of this word, or of the one before.
void WordLeft(FieldEditor& e) {
  if (e.p_ <= 1) return;
  while (e.p_ > 1 && IsBlank(e.w_[static_cast<std::size_t>(e.p_ - 2)])) --e.p_;
  while (e.p_ > 1 && !IsBlank(e.w_[static_cast<std::size_t>(e.p_ - 2)])) --e.p_;
  e.moveCursor();
}

// Ctrl+Right: to the start of the next word; nowhere after the last.
void WordRight(FieldEditor& e) {
  int q = e.p_;
  while (q <= e.n_ && !IsBlank(e.w_[static_cast<std::size_t>(q - 1)])) ++q;
  if (q > e.n_) return;
  while (q <= e.n_ && IsBlank(e.w_[static_cast<std::size_t>(q - 1)])) ++q;
  if (q > e.n_) return;
  e.p_ = q;
  e.moveCursor();
}

// Ins: insert mode only inside the text and while it has room.
void ToggleInsert(FieldEditor& e, int width) {
  if (e.insert_) {
    e.insert_ = false;
    e.overtypeShape();
  } else if (e.p_ <= e.n_ && e.n_ < width) {
    e.insert_ = true;
    e.insertShape();
  }
}

// A key with a scan code: moves, edits and the ways out.
Step ScanKey(FieldEditor& e, int scan, int width, const std::string& original, int& exitCode) {
  switch (scan) {
    case scan::kShiftTab:
    case scan::kUp:
      exitCode = kBack;
      return Step::kEnd;
    case scan::kAltC:
      e.overtypeShape();
      e.p_ = 1;
      e.moveCursor();
      e.start(std::string());
      exitCode = kAccepted;
      break;
    case 19:  // Alt-R: back to the text given at entry
      e.p_ = 1;
      e.moveCursor();
      exitCode = kAccepted;
      if (!e.start(original)) return Step::kLeave;
      break;
    case scan::kHome:
      e.p_ = 1;
      e.moveCursor();
      break;
    case scan::kLeft:
      if (e.p_ == 1) {
        exitCode = kBack;
        return Step::kEnd;
      }
      --e.p_;
      e.moveCursor();
      break;
    case scan::kRight:
      ++e.p_;
      e.moveCursor();
      break;
    case scan::kEnd:
      e.p_ = e.n_ + 1;
      e.moveCursor();
      break;
    case scan::kDown:
      return Step::kEnd;
    case scan::kIns:
      ToggleInsert(e, width);
      break;
    case scan::kDel:
      e.deleteAt();
      break;
    case scan::kCtrlLeft:
      WordLeft(e);
      break;
    case scan::kCtrlRight:
      WordRight(e);
      break;
    case scan::kCtrlEnd:  // delete to the end of the text
      if (e.p_ <= e.n_) {
        std::fill(e.w_.begin() + (e.p_ - 1), e.w_.begin() + e.n_, ' ');
        e.write(e.p_, e.n_);
        e.n_ = e.p_ - 1;
      }
      break;
    default:
      break;
  }
  return Step::kGoOn;
}

// A control character: Backspace, Tab and Enter (the text as it is), Esc.
Step ControlKey(FieldEditor& e, unsigned char c, int& exitCode) {
  if (c == 8) {
    if (e.p_ > 1) {
      --e.p_;
      e.moveCursor();
      e.deleteAt();
    }
  } else if (c == 9 || c == 13) {
    return Step::kEnd;
  } else if (c == 27) {
    exitCode = kCancelled;
    return Step::kEnd;
  }
  return Step::kGoOn;
}

// A character typed at the cursor, over the text or inserted; the edit ends
// when it fills the field.
Step TypeCharacter(Pc& pc, FieldEditor& e, char ch, int width, int attr) {
  const std::size_t at = static_cast<std::size_t>(e.p_ - 1);
  PRINTPG(pc, std::string(1, ch), attr, -1);
  ++e.p_;
  e.moveCursor();
  if (!e.insert_) {
    e.w_[at] = ch;
    if (e.p_ - 1 > e.n_) e.n_ = e.p_ - 1;
    return e.n_ == width && e.p_ > e.n_ ? Step::kEnd : Step::kGoOn;
  }
  ++e.n_;
  e.w_.insert(at, 1, ch);
  e.w_.resize(static_cast<std::size_t>(width));
  e.write(e.p_, e.n_);
  return e.n_ == width ? Step::kEnd : Step::kGoOn;
}

}  // namespace

void MTEXTIN(Pc& pc, std::string& text, int width, int digitsOnly, int upperCase, int& exitCode,
             int attr) {
  const std::string original = text;
  FieldEditor e(pc, width, attr);
  exitCode = kAccepted;
  if (!e.start(original)) return;

  for (;;) {
    if (e.p_ > e.n_ && e.insert_) {
      e.insert_ = false;
      e.overtypeShape();
    }
    if (e.p_ > width) break;
    const std::string key = ReadKeyOrClick(pc, false, true);
    if (key.empty()) {
      WaitForInput(pc);
      continue;
    }
    Step step = Step::kGoOn;
    if (const int scan = ScanCode(key); scan >= 0) {
      step = ScanKey(e, scan, width, original, exitCode);
    } else if (key.size() == 1) {
      auto c = static_cast<unsigned char>(key[0]);
      if (c < 32) {
        step = ControlKey(e, c, exitCode);
      } else {
        if (upperCase != 0) c = Cp437Upper(c);
        if (digitsOnly != 0 && (c < '0' || c > '9')) {
          PLAY(pc, kDigitsOnlyError);
          continue;
        }
        step = TypeCharacter(pc, e, static_cast<char>(c), width, attr);
      }
    }
    if (step == Step::kLeave) return;
    if (step == Step::kEnd) break;
  }
  e.overtypeShape();
  text = e.w_.substr(0, static_cast<std::size_t>(e.n_));
  CURSOR(pc, false);
}

}  // namespace vwk::escrow
