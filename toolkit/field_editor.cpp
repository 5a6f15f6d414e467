/*
 * Edits a one-line field in place on the text screen: the cells themselves hold the value while
 * keys are handled, and no separate buffer exists. The key loop tests each typed key against an
 * exit table, then changes cells or moves the cursor, and returns how the edit ended. The caller
 * puts the cursor inside the field first and reads the text back from the screen afterwards, as
 * the prompt routine at the end does. Insert mode lives in Pc, so it carries over from one field
 * to the next.
 */
#include "toolkit/field_editor.h"

#include <algorithm>

#include "platform/cp437.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

namespace {

constexpr int kBackspace = 8;

// Rows and columns count from 1 and a cell takes two bytes, so row 1, column 5 is at offset 8.
int CellOffset(int row, int col) {
  return (row - 1) * CellGrid::kRowBytes + (col - 1) * 2;
}

// Writes characters only at (row, col) of the active page; the cursor stays.
void PutChars(Pc& pc, int row, int col, std::string_view text) {
  const int curRow = CSRLIN(pc);
  const int curCol = POS(pc);
  LOCATE(pc, row, col);
  PRINTATR(pc, text, kKeepAttr);
  LOCATE(pc, curRow, curCol);
}

// Cells off the screen read as blanks, which ends the word scans there.
char CharAt(Pc& pc, int row, int col) {
  if (row < 1 || row > pc.screen.rows() || col < 1 || col > CellGrid::kColumns) return ' ';
  return static_cast<char>(pc.screen.charAt(0, row - 1, col - 1));
}

void BlankField(Pc& pc, int row, int left, int right) {
  if (right >= left)
    PutChars(pc, row, left, std::string(static_cast<std::size_t>(right - left + 1), ' '));
}

// While the field editor waits for keys it takes pasted text (every other
// reader drops it) and, when its exit table lists scan::kClick, left clicks
// as keys.
class EditorInput {
 public:
  // The old flags are saved rather than assumed false, and the destructor puts them back on
  // whichever return ends the edit.
  EditorInput(Pc& pc, bool clicks) : pc_(pc), paste_(pc.acceptPaste), clicks_(pc.clickKeys) {
    pc.acceptPaste = true;
    pc.clickKeys = clicks;
  }
  ~EditorInput() {
    pc_.acceptPaste = paste_;
    pc_.clickKeys = clicks_;
  }
  EditorInput(const EditorInput&) = delete;
  EditorInput& operator=(const EditorInput&) = delete;

 private:
  Pc& pc_;
  bool paste_, clicks_;
};

// Starts at row 1 because row 0 holds the character range, not an exit.
bool ListsClick(const ExitKeys& exitKeys) {
  for (int r = 1; r <= exitKeys.hi1(); ++r)
    if (exitKeys(r, 1) == scan::kClick) return true;
  return false;
}

}  // namespace

// Row 0 holds the accepted range and each later row one exit as character and scan code. With 32,
// 254 and {{13, 0}, {27, 0}}, row 0 is (32, 254), row 1 is (13, 0) and row 2 is (27, 0).
ExitKeys MakeExitKeys(int lowest, int highest, std::initializer_list<std::pair<int, int>> exits) {
  ExitKeys table(static_cast<int>(exits.size()), 1);
  table(0, 0) = lowest;
  table(0, 1) = highest;
  int row = 1;
  for (const auto& [character, scanCode] : exits) {
    table(row, 0) = character;
    table(row, 1) = scanCode;
    ++row;
  }
  return table;
}

CursorShape CURSHAPE(Pc& pc) {
  // The CRT controller port of a monochrome adapter (3B4h) shows in 0:463h.
  if (PEEKBYTE(pc, 0, 0x463) == 0xB4) return {0xB000, 13, 5};
  return {0xB800, 7, 3};
}

// Overwrite mode shows the bottom two scan lines; insert mode shows a block from insertStart down.
void SetCursorShape(Pc& pc, bool insert) {
  const CursorShape shape = CURSHAPE(pc);
  if (insert) {
    CURSOR(pc, true, shape.insertStart, shape.stopLine);
  } else {
    CURSOR(pc, true, shape.stopLine - 1, shape.stopLine);
  }
}

// Positions are screen columns, both ends included, and the row is wherever the cursor stands.
// keyText changes only for typed keys whose first byte is 9 or more, so extended keys and
// Backspace leave the caller's old text in it.
EditResult EDITFLD(Pc& pc, int left, int right, const ExitKeys& exitKeys, std::string& keyText) {
  EditResult result;
  CURSOR(pc, true);
  if (pc.insertMode) SetCursorShape(pc, true);
  bool firstKey = true;
  const int lowest = exitKeys(0, 0);
  const int highest = exitKeys(0, 1);
  const EditorInput input(pc, ListsClick(exitKeys));
  // Pasted text stops at the end of the field: what does not fit is dropped
  // instead of ending the edit.
  bool pasteFull = false;

  for (;;) {
    const std::string key = WaitKey(pc);
    if (key.empty()) continue;
    const bool pasted = KeyPasted(pc);
    // The first typed key ends the overflow state, so a later paste is taken again.
    if (!pasted) pasteFull = false;
    if (pasted && pasteFull) continue;
    const bool extended = key.size() >= 2 && key[0] == '\0';
    // An ordinary key has keyCode 1 and an extended key has code 1, as filler for the column that
    // doesn't apply. Enter thus compares as (13, 1) and matches an exit {13, 0} by its character;
    // an exit entry of 1 would match every key of the other kind.
    int code = 1;
    if (extended) {
      // A click inside the field moves the cursor there.
      if (static_cast<unsigned char>(key[1]) == scan::kClick && pc.clickRow == CSRLIN(pc) &&
          pc.clickCol >= left && pc.clickCol <= right) {
        // Handled before the exit table, so a click inside the field never ends the edit even
        // though clicks are listed there. firstKey is left alone too.
        LOCATE(pc, pc.clickRow, pc.clickCol);
        continue;
      }
      result.keyCode = static_cast<unsigned char>(key[1]);
      firstKey = false;
    } else {
      result.keyCode = 1;
      code = static_cast<unsigned char>(key[0]);
    }
    // Pasted characters skip the exit table, so a carriage return in pasted text can't end the
    // edit.
    if (!pasted) {
      if (static_cast<unsigned char>(key[0]) >= 9) keyText = key;
      for (int r = 1; r <= exitKeys.hi1(); ++r) {
        if (exitKeys(r, 1) == result.keyCode || exitKeys(r, 0) == code) return result;
      }
    }

    const int row = CSRLIN(pc);
    const int col = POS(pc);
    if (col < left || col > right) {
      if (pasted) continue;
      return result;
    }

    if (!extended) {
      // A range that holds the blank and the capitals is a text range: it
      // takes every code page 437 character above ASCII too (the small
      // letters as capitals where the range stops below them).
      const bool text = lowest <= ' ' && highest >= 'Z';
      // Folding comes before the range test: in a range of 48 to 57, a typed 'e' (101) becomes 'E'
      // (69), which is then let through as an exponent letter.
      if (highest < 97) {
        if (code >= 97 && code <= 122) {
          code -= 32;
        } else if (text && code >= 128) {
          code = Cp437Upper(static_cast<std::uint8_t>(code));
        }
      }
      bool accept = (code >= lowest && code <= highest) || (text && code >= 127);
      // Refused even if the range reaches down to 8, so that it gets to the erasing branch below.
      if (code == kBackspace) accept = false;
      if (code == ' ' || code == '-' || code == 'D' || code == 'E') accept = true;

      // In a range that stops below the letters, typing starts a new number over the old one. An
      // extended key before it clears firstKey, and the old number is then edited in place.
      if (highest < 65 && firstKey) {
        BlankField(pc, row, left, right);
        firstKey = false;
      }

      const std::string ch(1, static_cast<char>(code));
      if (accept && !pc.insertMode) {
        PRINTATR(pc, ch, kKeepAttr);
        result.changed = 1;
        // Typing into the last cell ends the edit; a paste stays in the loop and drops its
        // remaining characters.
        if (col == right) {
          if (!pasted) return result;
          pasteFull = true;
          continue;
        }
        LOCATE(pc, row, col + 1);
      } else if (accept && col < right) {
        // Copies from the right end backwards because source and target overlap. With col 5 and
        // right 10, cells 5 to 9 move to 6 to 10 and the old last character is lost; at the right
        // edge itself nothing is inserted.
        SCRTOSCR(pc, CellOffset(row, right - 1), CellOffset(row, right), right - col, true);
        PRINTATR(pc, ch, kKeepAttr);
        LOCATE(pc, row, col + 1);
        result.changed = 1;
      } else if (code == kBackspace && col > left) {
        CURSOR(pc, false);
        // Insert mode closes the gap: with col 6 and right 10, cells 6 to 10 move to 5 to 9 and
        // cell 10 is blanked. Overwrite mode only blanks the cell to the left.
        if (pc.insertMode) {
          SCRTOSCR(pc, CellOffset(row, col), CellOffset(row, col - 1), right - col + 1, false);
          PutChars(pc, row, right, " ");
        } else {
          PutChars(pc, row, col - 1, " ");
        }
        LOCATE(pc, row, col - 1);
        CURSOR(pc, true);
        result.changed = 1;
      }
      continue;
    }

    switch (result.keyCode) {
      case scan::kAltC:
        BlankField(pc, row, left, right);
        LOCATE(pc, row, left);
        result.changed = 1;
        break;
      case scan::kLeft:
        // At either edge the arrow goes back to the caller in keyCode instead of moving the
        // cursor.
        if (col == left) return result;
        LOCATE(pc, row, col - 1);
        break;
      case scan::kRight:
        if (col == right) return result;
        LOCATE(pc, row, col + 1);
        break;
      case scan::kUp:
        // Up is ignored on row 1, and Down from row 24 on; elsewhere they end the edit.
        if (row != 1) return result;
        break;
      case scan::kDown:
        if (row < 24) return result;
        break;
      case scan::kIns:
        pc.insertMode = !pc.insertMode;
        SetCursorShape(pc, pc.insertMode);
        break;
      case scan::kDel:
        CURSOR(pc, false);
        if (col < right) {
          SCRTOSCR(pc, CellOffset(row, col + 1), CellOffset(row, col), right - col, false);
        }
        PutChars(pc, row, right, " ");
        CURSOR(pc, true);
        result.changed = 1;
        break;
      case scan::kEnd: {
        int c = right;
        while (c > left && CharAt(pc, row, c) == ' ') --c;
        // One past the last character: "ABC" in columns 10 to 12 of a field ending at 20 gives 13.
        // A full field gives its last column.
        int target;
        if (c == right) {
          target = right;
        } else if (c == left && CharAt(pc, row, c) == ' ') {
          target = std::min(left + 1, right);  // blank field: inside the field
        } else {
          target = c + 1;
        }
        LOCATE(pc, row, target);
        break;
      }
      case scan::kHome:
        LOCATE(pc, row, left);
        break;
      case scan::kCtrlLeft: {
        // Starts two cells back to step over the blank before the current word. In "AB CD" from
        // column 1, the cursor goes from 'D' to 'C', and from 'C' to 'A'.
        int c = col - 2;
        while (c >= left && CharAt(pc, row, c) != ' ') --c;
        LOCATE(pc, row, std::max(c + 1, left));
        break;
      }
      case scan::kCtrlRight: {
        // Goes one past the next blank, or to the last column if there is none.
        int c = col;
        while (c <= right && CharAt(pc, row, c) != ' ') ++c;
        LOCATE(pc, row, std::min(c + 1, right));
        break;
      }
      default:
        break;
    }
  }
}

std::string FIELDTXT(Pc& pc, int row, int left, int right) {
  if (right < left) return {};
  std::string text(static_cast<std::size_t>(right - left + 1), ' ');
  READSCRN(pc, row, left, text);
  return text;
}

// "(1,234.50)" gives "-1234.50" and two blanks: an opening bracket counts as minus, other
// characters are dropped, and the field's length is kept.
std::string NUMTEXT(Pc& pc, int row, int left, int right) {
  const std::string text = FIELDTXT(pc, row, left, right);
  static constexpr std::string_view kKept = "0123456789+-.EeDd";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '(') c = '-';
    if (kKept.find(c) != std::string_view::npos) out.push_back(c);
  }
  out.resize(text.size(), ' ');
  return out;
}

// The field starts one blank after the prompt: a five-character prompt at column 1 with width 20
// gives columns 7 to 26.
void INPUTLN(Pc& pc, std::string_view prompt, std::string& value, int width) {
  const int row = CSRLIN(pc);
  const int col = POS(pc);
  const int left = col + static_cast<int>(prompt.size()) + 1;
  const int right = left + width - 1;
  std::string shown(prompt);
  shown.push_back(' ');
  PRINTATR(pc, shown, kKeepAttr);
  std::string padded = value;
  // A value longer than the field is cut to width here, before the edit.
  padded.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  LOCATE(pc, row, left);
  PRINTATR(pc, padded, 15);

  static const ExitKeys kTable = MakeExitKeys(32, 254, {{13, 0}, {27, 0}});
  std::string keyText;
  EDITFLD(pc, left, right, kTable, keyText);
  // Puts the overwrite shape back on the screen; pc.insertMode itself is unchanged.
  SetCursorShape(pc, false);
  // Escape empties the value instead of keeping the old one. Any other ending, such as an arrow at
  // the edge, accepts the text.
  if (keyText == "\x1b") {
    value.clear();
    return;
  }
  std::string text = FIELDTXT(pc, row, left, right);
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    value.clear();
  } else {
    // Trims both ends and keeps inner blanks.
    value = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
}

}  // namespace vwk
