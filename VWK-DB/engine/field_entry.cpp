#include "VWK-DB/engine/field_entry.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "VWK-DB/engine/form_display.h"
#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/engine/value_format.h"
#include "VWK-DB/files/field_table.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/vert_menu.h"

namespace vwk {

namespace {

constexpr int kEnter = 13, kEsc = 27;

// Sets the lowest and highest character code the editor takes, so it must come before Edit: 48 and
// 57 admit the digits 0 to 9.
void SetRange(FormEngine& e, int lowest, int highest) {
  e.FieldKeys(0, 0) = lowest;
  e.FieldKeys(0, 1) = highest;
}

void Edit(FormEngine& e, int row, int left, int right, int cursorColumn) {
  LOCATE(e.pc, row, cursorColumn);
  const EditResult r = EDITFLD(e.pc, left, right, e.FieldKeys, e.KeyText);
  e.KeyCode = r.keyCode;
  // Set but not cleared, because a field edited in several rounds must keep the change of an
  // earlier one.
  if (r.changed) e.FieldChanged = 1;
}

void EnterText(FormEngine& e, const FieldDescription& d) {
  switch (d.type) {
    case ftype::kUpper:
      // The range ends at 96, just below the code of "a", which leaves out the lower-case letters.
      SetRange(e, 32, 96);
      break;
    case ftype::kDigits:
      SetRange(e, 48, 57);
      break;
    default:
      SetRange(e, 32, 126);
      break;
  }
  Edit(e, d.row, d.firstColumn, d.lastColumn, d.firstColumn);
}

// Repeats the entry until the field is blank or holds a number that can be shown, so a bad number
// cannot be left behind, whatever key was pressed.
void EnterNumber(FormEngine& e, int k, const FieldDescription& d) {
  for (;;) {
    // Code 46 is the decimal point, which an integer field does not take.
    SetRange(e, d.type == ftype::kInteger ? 48 : 46, 57);
    Edit(e, d.row, d.firstColumn, d.lastColumn, d.firstColumn);
    const std::string t = NUMTEXT(e.pc, d.row, d.firstColumn, d.lastColumn);
    // A blank field means no value and is left blank instead of being shown as 0.
    if (TrimBlanks(t).empty()) return;
    const double v = NumberValue(t);
    if (d.type == ftype::kInteger && !RoundToInteger(v)) {
      PLAY(e.pc, kAlert);
      continue;
    }
    // ShowNumber writes the value back in the form of its type; when it reports false, the field
    // is entered again.
    if (ShowNumber(e, d.type, k, v)) return;
  }
}

bool IsLastSubField(std::size_t i, std::size_t count) {
  return i + 1 == count;
}

struct SubField {
  int start, end;  // offsets from the first column
};

// The gaps between the ranges are the separators, which the cursor jumps over. For a date starting
// in column 20, the month takes 20 to 21, the day 23 to 24 and the year 26 to 29.
std::vector<SubField> SubFields(int type) {
  switch (type) {
    case ftype::kDate:
      return {{0, 1}, {3, 4}, {6, 9}};
    case ftype::kPhone:
      return {{1, 3}, {6, 8}, {10, 13}};
    case ftype::kSsn:
      return {{0, 2}, {4, 5}, {7, 10}};
    default:
      return {{0, 4}, {6, 9}};
  }
}

bool IsDigit(std::string_view key) {
  return key.size() == 1 && key[0] >= '0' && key[0] <= '9';
}

// After the year sub-field (columns s..end) was edited. The editor blanks a
// numeric sub-field at the first key, so a year typed as two digits stands
// alone: it gets the century that puts the date within 80 years before today
// and 20 years after. A digit typed right after those two makes them the
// first half of a four-digit year, which is then kept as typed.
void CompleteYear(FormEngine& e, const FieldDescription& d, int s, int end) {
  const std::string year = FIELDTXT(e.pc, d.row, s, end);
  // Only two characters at the right end count as a short year: "  25" goes on, "1925" and " 925"
  // are kept as they are.
  if (year[0] != ' ' || year[1] != ' ' || year[2] == ' ' || year[3] == ' ') return;
  const std::string typed = year.substr(2);
  if (!IsDigit(typed.substr(0, 1)) || !IsDigit(typed.substr(1, 1))) {
    // Not a year in digits: the century shown before.
    LOCATE(e.pc, d.row, s);
    PRINTATR(e.pc, "19", kKeepAttr);
    LOCATE(e.pc, d.row, end);
    return;
  }
  const std::string md = FIELDTXT(e.pc, d.row, d.firstColumn, d.firstColumn + 4);
  const std::string today = DATETEXT(e.pc);  // MM-DD-YYYY
  // If today is in 2024, a typed 30 becomes 2030 and 60 becomes 1960. Month and day are passed
  // too, because they decide at the edges of the window.
  const int full = WindowYear(static_cast<int>(NumberValue(typed)),
                              static_cast<int>(NumberValue(md.substr(0, 2))),
                              static_cast<int>(NumberValue(md.substr(3, 2))),
                              static_cast<int>(NumberValue(today.substr(6, 4))),
                              static_cast<int>(NumberValue(today.substr(0, 2))),
                              static_cast<int>(NumberValue(today.substr(3, 2))));
  // The century below is cut from the first two of four digits, so a year of another length is
  // left alone.
  if (full < 1000 || full > 9999) return;
  LOCATE(e.pc, d.row, s);
  PRINTATR(e.pc, std::to_string(full).substr(0, 2), kKeepAttr);
  LOCATE(e.pc, d.row, end);
  // Only an entry ended by a digit can be the first half of a longer year; after Enter or an arrow
  // the two digits are final.
  if (e.KeyCode != 1 || !IsDigit(e.KeyText)) return;
  std::string next = WaitKey(e.pc);
  const bool more = IsDigit(next);
  // The key was read only to look ahead. It goes back so that the next reader, the editor below or
  // the form, gets it.
  UnreadKey(e.pc, std::move(next));
  if (!more) return;
  LOCATE(e.pc, d.row, s);
  // After 1 and 9, a following 8 turns the area into "19  " and editing goes on in its last two
  // columns, so that 8 and 5 complete 1985.
  PRINTATR(e.pc, typed + "  ", kKeepAttr);
  Edit(e, d.row, s + 2, end, s + 2);
}

// Walks through the sub-fields with i as the current one. Typing on or Right goes forwards, Left
// goes back, and any other key, or one that would go past either end, leaves the field.
void EnterGrouped(FormEngine& e, const FieldDescription& d) {
  const std::vector<SubField> subs = SubFields(d.type);
  const int f = d.firstColumn;
  const int last = static_cast<int>(subs.size()) - 1;
  const bool date = d.type == ftype::kDate;
  std::size_t i = 0;
  for (;;) {
    SetRange(e, date ? 48 : 47, 57);
    // Sub-fields that lie beyond the area are cut to it.
    const int s = std::min(f + subs[i].start, d.lastColumn);
    const int end = std::min(f + subs[i].end, d.lastColumn);
    e.KeyText = std::string(1, '\x06');
    // In a date the cursor starts on the last two columns: a year in 26 to 29 starts at 28, so two
    // typed digits stand at its right end, where CompleteYear expects them. For a month or day
    // this is the first column.
    Edit(e, d.row, s, end, date ? std::max(s, end - 1) : s);
    // The width test makes sure of four characters, which CompleteYear indexes without a check; a
    // year cut by the field's end is skipped.
    if (date && IsLastSubField(i, subs.size()) && end - s == 3) CompleteYear(e, d, s, end);
    const int index = static_cast<int>(i);
    // Backspace, code 8, and the codes below it do not move on; Tab, Enter and printable
    // characters do.
    const bool typedOn =
        e.KeyCode == 1 && !e.KeyText.empty() && static_cast<unsigned char>(e.KeyText[0]) > 8;
    const bool esc = e.KeyText == "\x1b";
    if (d.type == ftype::kZip && e.KeyCode == scan::kLeft) {
      if (index == 0) return;
      --i;
      continue;
    }
    if ((e.KeyCode == scan::kRight || typedOn) && index != last && !esc) {
      ++i;
      continue;
    }
    if (e.KeyCode == scan::kLeft && index != 0) {
      --i;
      continue;
    }
    // F5 blanks only this sub-field and stays in it, so the separators remain and the form's own
    // F5 is not reached.
    if (e.KeyCode == scan::kF5) {
      LOCATE(e.pc, d.row, s);
      PRINTATR(e.pc, std::string(static_cast<std::size_t>(end - s + 1), ' '), kKeepAttr);
      e.FormChanged = 0;
      if (e.EditMode == emode::kLookupActive) e.EditMode = emode::kLookupReady;
      continue;
    }
    if (!date) return;
    // The month and the day must be in range; blank parts count as 0.
    const std::string md = FIELDTXT(e.pc, d.row, f, std::min(f + 4, d.lastColumn));
    // A month of 13 beeps and goes back to sub-field 0, a day of 32 to sub-field 1. The test runs
    // whatever key ended the entry, Esc included.
    if (NumberValue(md.substr(0, 2)) > 12) {
      BEEP(e.pc);
      i = 0;
    } else if (md.size() >= 5 && NumberValue(md.substr(3, 2)) > 31) {
      BEEP(e.pc);
      i = 1;
    } else {
      return;
    }
  }
}

void EnterToggle(FormEngine& e, const FieldDescription& d, int k) {
  // A linked field takes its two letters from the field it is linked to, in that file's slot; an
  // unlinked one from its own description.
  const int slot = d.linked ? d.dataSlot : 1;
  const int field = d.linked ? d.linkedField : k;
  const char q = static_cast<char>(FieldWord(e.db, slot, field, fword::kToggleFirst));
  const char r = static_cast<char>(FieldWord(e.db, slot, field, fword::kToggleSecond));
  const int f = d.firstColumn;
  std::string x = FIELDTXT(e.pc, d.row, f, d.lastColumn);
  LOCATE(e.pc, d.row, f);
  CURSOR(e.pc, true);
  auto put = [&](char c) {
    LOCATE(e.pc, d.row, f);
    PRINTATR(e.pc, std::string(1, c), kKeepAttr);
  };
  // A blank field shows the first choice, except in query entry: there a
  // blank toggle is no criterion and stays blank until a key chooses.
  if (x == " " && e.EditMode != emode::kQueryEntry) put(q);
  for (;;) {
    const std::string key = WaitKey(e.pc);
    const int scanCode = ScanCode(key);
    if (scanCode >= 0) {
      e.KeyCode = scanCode;
      return;
    }
    if (key.empty()) continue;
    int code = static_cast<unsigned char>(key[0]);
    // Brings small letters to capitals before the comparison: "y", 121, becomes 89, "Y".
    if (code >= 'a') code -= 32;
    if (code != static_cast<unsigned char>(q) && code != static_cast<unsigned char>(r) &&
        code != ' ') {
      if (code == kEnter || code == kEsc) {
        e.KeyCode = 1;
        e.KeyText = key;
        return;
      }
      continue;
    }
    // A letter counts as a change even when it already stands in the field.
    e.FieldChanged = 1;
    if (code != ' ') {
      put(static_cast<char>(code));
      e.KeyCode = 1;
      e.KeyText = key;
      return;
    }
    // The space bar swaps the letters and stays in the field. When a blank field was given its
    // first letter above, x is still blank, so the first press rightly moves on to the second
    // letter.
    x = x != std::string(1, r) ? std::string(1, r) : std::string(1, q);
    put(x[0]);
  }
}

void EnterChoice(FormEngine& e, const FieldDescription& d, int k) {
  DbState& db = e.db;
  LOCATE(e.pc, d.row, d.firstColumn);
  CURSOR(e.pc, true);
  e.KeyText.clear();
  const std::string key = WaitKey(e.pc);
  const int scanCode = ScanCode(key);
  if (scanCode >= 0) {
    e.KeyCode = scanCode;
    return;
  }
  e.KeyCode = 1;
  e.KeyText = key;
  if (key == "\x1b") return;

  // The choice list of this field.
  int column = -1;
  for (int j = 0; j <= db.LookupList.hi2(); ++j) {
    if (db.LookupList(0, j).empty()) continue;
    if (NumberValue(db.LookupList(0, j)) == k) {
      column = j;
      break;
    }
  }
  const int slot = d.dataSlot;
  const int w = FieldWord(db, slot, d.linkedField, fword::kWidth);
  std::vector<std::string> items;
  int m = 0;
  if (column >= 0 && w > 0) {
    ReadLookupColumn(db, column);
    items.resize(static_cast<std::size_t>(db.LookupList.hi1()) + 1);
    for (int r = 1; r <= db.LookupList.hi1(); ++r) {
      const std::string_view text = db.LookupList(r, column);
      if (TrimBlanks(text).empty()) continue;
      items[static_cast<std::size_t>(r)] = text;
      m = r;
    }
  }
  if (m == 0) {
    PLAY(e.pc, kAlert);
    return;
  }
  int p = StoredInt16(db.FieldBuf(k, 1));
  if (p < 1 || p > m) p = 1;
  const int top = (m + d.row > 23 && d.row > 12) ? 12 : d.row;
  const int left = (w + d.lastColumn + 6 > 80) ? std::max(1, 75 - w) : d.lastColumn + 1;

  SAVESCRN(e.pc, e.SaveArea);
  PAINTBOX(e.pc, d.row, d.firstColumn, d.row, d.firstColumn, 248);
  LOCATE(e.pc, top, left);
  int choice = p;
  int bottom = 24;
  int mode = 0;
  std::string menuKey;
  VertMenuState menu;
  VERTMENU(e.pc, std::span<const std::string>(items.data(), static_cast<std::size_t>(m) + 1),
           choice, w, bottom, menuKey, mode, db.Colours, menu);
  const int chosen = menuKey == "\x1b" ? 0 : choice;
  RESTROWS(e.pc, top, 25, e.SaveArea);

  // Leaving the list without a choice changes nothing.
  if (chosen != 0 && chosen != p) e.FieldChanged = 1;
  if (chosen >= 1 && chosen <= m) {
    db.FieldBuf(k, 1) = FitStored(Int16Bytes(static_cast<std::int16_t>(chosen)), d.width);
    std::string text = items[static_cast<std::size_t>(chosen)];
    text.resize(static_cast<std::size_t>(d.lastColumn - d.firstColumn + 1), ' ');
    WriteInField(e, k, 0, text);
    if (e.EditMode == emode::kNormal) {
      const int n = FieldCount(db, 1);
      for (int j = k + 1; j <= n; ++j) {
        const FieldDescription dj = DescribeField(db, j);
        if (dj.type == ftype::kChoice) break;
        if (dj.linked && dj.dataSlot == slot) ShowRecord(e, chosen, j, slot);
      }
    } else if (e.EditMode == emode::kQueryEntry || e.EditMode == emode::kQueryResults) {
      OfField(e.QueryRange, k) = {static_cast<double>(chosen), static_cast<double>(chosen)};
      OfField(e.QueryText, k).assign(1, '#');
    }
  }
  e.KeyCode = 1;
  e.KeyText = key;
}

}  // namespace

bool HasEntryRule(FormEngine& e, int k) {
  const FieldDescription d = DescribeField(e.db, k);
  // A copied or referenced field whose linked form could not be opened has
  // no type to be typed by: the cursor passes over it.
  if ((d.ownType == ftype::kLinkCopy || d.ownType == ftype::kLinkRef) && d.linked == 0)
    return false;
  return IsFieldType(d.type) && d.type != ftype::kLinkCopy && d.type != ftype::kLinkRef;
}

// A type without a rule returns with KeyCode as it was, so callers ask HasEntryRule first;
// otherwise an old key would be acted on again.
void EnterField(FormEngine& e, int k) {
  const FieldDescription d = DescribeField(e.db, k);
  switch (d.type) {
    case ftype::kText:
    case ftype::kUpper:
    case ftype::kDigits:
      EnterText(e, d);
      break;
    case ftype::kInteger:
    case ftype::kSingle:
    case ftype::kDouble:
    case ftype::kMoney:
      EnterNumber(e, k, d);
      break;
    case ftype::kDate:
    case ftype::kPhone:
    case ftype::kSsn:
    case ftype::kZip:
      EnterGrouped(e, d);
      break;
    case ftype::kToggle:
      EnterToggle(e, d, k);
      break;
    case ftype::kChoice:
      EnterChoice(e, d, k);
      break;
    default:
      break;
  }
}

}  // namespace vwk
