// The field editor: edits the characters of one screen row between two
// columns in place, in insert or overtype mode, until an exit key arrives.
// The value lives only on the screen; FIELDTXT and NUMTEXT read it back.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "services/array2d.h"
#include "services/pc.h"

namespace vwk {

// Exit-key table: row 0 = lowest and highest code that may be typed; rows
// 1..n = (character code, scan code) of keys that end the edit (0 = none).
// A range from the blank through "Z" at least is a text range: it also takes
// the code page 437 characters 127-255 (é ü ñ ß £ ...); one that stops below
// the small letters (UPPER) takes them as capitals where the code page has
// one (é as É).
using ExitKeys = Array2D<int>;

// Builds an exit-key table from a typing range and (character, scan) rows.
ExitKeys MakeExitKeys(int lowest, int highest, std::initializer_list<std::pair<int, int>> exits);

struct EditResult {
  int keyCode = 1;  // scan code of the last key if extended, else 1
  int changed = 0;  // 1 once the field was modified
};

// Edits columns left..right of the cursor row. keyText receives the last key
// only when its first character is CHR$(9) or higher; otherwise it keeps its
// value. The cursor stays where it was when the ending key arrived.
// Pasted text (bracketed paste) is typed into the field as far as it fits and
// never ends the edit: characters outside the range are dropped, and so is
// what follows once the last column is written. When the table lists
// scan::kClick, left clicks are keys while the editor waits (Pc::clickKeys):
// one inside the field moves the cursor to the cell clicked, one elsewhere
// ends the edit with key code scan::kClick.
EditResult EDITFLD(Pc& pc, int left, int right, const ExitKeys& exitKeys, std::string& keyText);

// Shows prompt and value at the cursor and edits the value (width columns).
// value becomes the trimmed text, or empty after Esc.
void INPUTLN(Pc& pc, std::string_view prompt, std::string& value, int width);

// The right - left + 1 characters of a row of page 0, untrimmed.
std::string FIELDTXT(Pc& pc, int row, int left, int right);

// The field's characters reduced to a number's text: "(" becomes "-", every
// character outside "0123456789+-.EeDd" is dropped; blank-padded to length.
std::string NUMTEXT(Pc& pc, int row, int left, int right);

struct CursorShape {
  int segment = 0xB800;
  int stopLine = 7;
  int insertStart = 3;
};
CursorShape CURSHAPE(Pc& pc);

// Shows the cursor in the overtype (underline) or insert (block) shape.
void SetCursorShape(Pc& pc, bool insert);

}  // namespace vwk
