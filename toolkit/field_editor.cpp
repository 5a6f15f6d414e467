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

namespace {

// What a typed character becomes in a field whose exit table admits codes
// lowest..highest, and whether the field takes it.
struct Typed {
  int code;
  bool accepted;
};

// The marks of a number that every field takes, whatever its range: the
// blank (a number typed shorter than the field), the minus sign and the
// exponent letters of SINGLE and DOUBLE values (1E5, 1D5).
bool NumberMark(int code) {
  return code == ' ' || code == '-' || code == 'D' || code == 'E';
}

Typed TypedCode(int code, int lowest, int highest) {
  // A range that holds the blank and the capitals is a text range: it
  // takes every code page 437 character above ASCII too (the small
  // letters as capitals where the range stops below them).
  const bool text = lowest <= ' ' && highest >= 'Z';
  if (highest < 97) {
    if (code >= 97 && code <= 122) {
      code -= 32;
    } else if (text && code >= 128) {
      code = Cp437Upper(static_cast<std::uint8_t>(code));
    }
  }
  bool accepted = (code >= lowest && code <= highest) || (text && code >= 127);
  if (code == kBackspace) accepted = false;
  if (NumberMark(code)) accepted = true;
  return {code, accepted};
}

// After a character is typed: go on reading keys, end the edit (the field
// is full), or go on with the rest of a paste dropped.
enum class AfterChar { kGoOn, kEnd, kPasteFull };

// A typed character at (row, col) of the field: written over the cell or
// inserted, or Backspace.
AfterChar TypeCharacter(Pc& pc, const Typed& typed, int row, int col, int left, int right,
                        bool pasted, EditResult& result) {
  const std::string ch(1, static_cast<char>(typed.code));
  if (typed.accepted && !pc.insertMode) {
    PRINTATR(pc, ch, kKeepAttr);
    result.changed = 1;
    if (col == right) return pasted ? AfterChar::kPasteFull : AfterChar::kEnd;
    LOCATE(pc, row, col + 1);
  } else if (typed.accepted && col < right) {
    SCRTOSCR(pc, CellOffset(row, right - 1), CellOffset(row, right), right - col, true);
    PRINTATR(pc, ch, kKeepAttr);
    LOCATE(pc, row, col + 1);
    result.changed = 1;
  } else if (typed.code == kBackspace && col > left) {
    CURSOR(pc, false);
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
  return AfterChar::kGoOn;
}

// End: after the last character that is not a blank; a full field's last
// cell; the second cell of a blank field.
int EndColumn(Pc& pc, int row, int left, int right) {
  int c = right;
  while (c > left && CharAt(pc, row, c) == ' ') --c;
  if (c == right) return right;
  if (c == left && CharAt(pc, row, c) == ' ') return std::min(left + 1, right);
  return c + 1;
}

// An extended key at (row, col): moves and edits inside the field. True
// when the key leaves the field (the edit ends with it).
bool MoveOrEditKey(Pc& pc, int keyCode, int row, int col, int left, int right, EditResult& result) {
  switch (keyCode) {
    case scan::kAltC:
      BlankField(pc, row, left, right);
      LOCATE(pc, row, left);
      result.changed = 1;
      break;
    case scan::kLeft:
      if (col == left) return true;
      LOCATE(pc, row, col - 1);
      break;
    case scan::kRight:
      if (col == right) return true;
      LOCATE(pc, row, col + 1);
      break;
    case scan::kUp:
      return row != 1;
    case scan::kDown:
      return row < 24;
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
    case scan::kEnd:
      LOCATE(pc, row, EndColumn(pc, row, left, right));
      break;
    case scan::kHome:
      LOCATE(pc, row, left);
      break;
    case scan::kCtrlLeft: {
      int c = col - 2;
      while (c >= left && CharAt(pc, row, c) != ' ') --c;
      LOCATE(pc, row, std::max(c + 1, left));
      break;
    }
    case scan::kCtrlRight: {
      int c = col;
      while (c <= right && CharAt(pc, row, c) != ' ') ++c;
      LOCATE(pc, row, std::min(c + 1, right));
      break;
    }
    default:
      break;
  }
  return false;
}

// Whether the exit table ends the edit with this key: by its scan code or
// its character.
bool IsExitKey(const ExitKeys& exitKeys, int keyCode, int code) {
  for (int r = 1; r <= exitKeys.hi1(); ++r) {
    if (exitKeys(r, 1) == keyCode || exitKeys(r, 0) == code) return true;
  }
  return false;
}

}  // namespace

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
    if (!pasted) pasteFull = false;
    if (pasted && pasteFull) continue;
    const bool extended = key.size() >= 2 && key[0] == '\0';
    int code = 1;
    if (extended) {
      // A click inside the field moves the cursor there.
      if (static_cast<unsigned char>(key[1]) == scan::kClick && pc.clickRow == CSRLIN(pc) &&
          pc.clickCol >= left && pc.clickCol <= right) {
        LOCATE(pc, pc.clickRow, pc.clickCol);
        continue;
      }
      result.keyCode = static_cast<unsigned char>(key[1]);
      firstKey = false;
    } else {
      result.keyCode = 1;
      code = static_cast<unsigned char>(key[0]);
    }
    if (!pasted) {
      if (static_cast<unsigned char>(key[0]) >= 9) keyText = key;
      if (IsExitKey(exitKeys, result.keyCode, code)) return result;
    }

    const int row = CSRLIN(pc);
    const int col = POS(pc);
    if (col < left || col > right) {
      if (pasted) continue;
      return result;
    }
    if (extended) {
      if (MoveOrEditKey(pc, result.keyCode, row, col, left, right, result)) return result;
      continue;
    }
    const Typed typed = TypedCode(code, lowest, highest);
    // A number field (no letters in its range) starts afresh at the first key.
    if (highest < 65 && firstKey) {
      BlankField(pc, row, left, right);
      firstKey = false;
    }
    switch (TypeCharacter(pc, typed, row, col, left, right, pasted, result)) {
      case AfterChar::kEnd:
        return result;
      case AfterChar::kPasteFull:
        pasteFull = true;
        break;
      case AfterChar::kGoOn:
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
