#include "VWK-DB/files/field_table.h"

#include <algorithm>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"
#include "services/files.h"
#include "services/journal.h"

namespace vwk {

namespace {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// A form change that stopped half way swaps definitions too: its old files
// are put back before one of them is looked for or read, so that an old data
// file is never read through a new definition (see form_change.h). A plan
// still held by the change at work is refused (32); a name whose folder
// cannot be listed is left to the caller to refuse.
void PutBackCutShortChange(DbState& db, std::string_view fileName) {
  if (db.ReadsOnly) {
    bool pending = false;
    try {
      pending = !PendingChanges(db.pc.files, fileName).empty();
    } catch (const DosError&) {
    }
    if (pending) {
      throw DosError(err::kSharingViolation,
                     std::string(fileName) + ": a change of this form is at work or was cut short");
    }
    return;
  }
  try {
    RollBackPacks(db.pc.files, fileName);
  } catch (const DosError& e) {
    if (e.number() == err::kSharingViolation) throw;
  }
}

// The linked slot of field k when its link can be followed: the slot holds
// an open form and the linked field exists there. 0 otherwise.
int UsableLinkSlot(const DbState& db, int k, int ownType, int width) {
  // The same word means two things: in column 0 it is the slot found by OpenLinkedForms, in slot 1
  // the number of the linked field.
  const int s = FieldWord(db, kLinkColumn, k, fword::kLinkField);
  if (s < 2 || s > MaxFormSlots) return 0;
  const RecordBinding& b = db.Binding[static_cast<std::size_t>(s)];
  if (!b.open || !IsOpen(db.pc, s)) return 0;
  const int linkedField = FieldWord(db, 1, k, fword::kLinkField);
  if (linkedField < 1 || linkedField > FieldCount(db, s)) return 0;
  const int linkedType = FieldWord(db, s, linkedField, fword::kType);
  if (!IsFieldType(linkedType) || IsLinkType(linkedType)) return 0;
  if (ownType != ftcode::kChoice) {
    // The field keeps the linked field's value in its own record.
    const int storage = StorageWidth(linkedType);
    // A text type has storage 0 and fits any width. A linked DOUBLE needs 8 bytes, so a link field
    // 4 wide is refused here.
    if (storage > 0 && width != storage) return 0;
  }
  return s;
}

// A change a program left half done in a linked form's file is rolled back
// before the form is read, but only when no program has that form open: one
// that has it open owns its journal (its change may be in progress), and
// its file is then read as it stands. The lock is tried without waiting and
// let go at once.
void RecoverLinkedForm(DbState& db, const std::string& dataName) {
  Pc& pc = db.pc;
  if (!FEXISTS(pc, JournalName(dataName))) return;
  const int h = pc.files.open(dataName, OpenHow::kReadWrite);
  try {
    if (pc.files.writable(h) && pc.files.tryLock(h, true)) {
      TellJournalSetAside(db, RecoverJournal(pc, dataName).setAside);
    }
  } catch (...) {
    try {
      pc.files.close(h);
    } catch (const DosError&) {
    }
    throw;
  }
  pc.files.close(h);
}

}  // namespace

int FieldWord(const DbState& db, int slot, int k, int word) {
  return db.FieldTable(20 * k + word, slot);
}

bool IsFieldType(int type) {
  return (type >= 1 && type <= 14) || type == 16;
}

bool IsLinkType(int type) {
  return type == ftcode::kLinkCopy || type == ftcode::kLinkRef || type == ftcode::kChoice;
}

int StorageWidth(int type) {
  switch (type) {
    case ftcode::kInteger:
    case ftcode::kDate:
    case ftcode::kChoice:
      return 2;
    case ftcode::kSingle:
      return 4;
    case ftcode::kDouble:
    case ftcode::kMoney:
      return 8;
    case ftcode::kPhone:
      return 10;
    case ftcode::kSsn:
    case ftcode::kZip:
      return 9;
    case ftcode::kToggle:
      return 1;
    // LINKCOPY and LINKREF end here too, so CheckFormDefinition accepts any positive width for
    // them; UsableLinkSlot compares the width once the linked type is known.
    default:
      return 0;
  }
}

std::string EntryName(const DbState& db, int slot, int k, int firstWord) {
  std::string name;
  name.reserve(8);
  for (int w = 0; w < 4; ++w) {
    // Without the unsigned cast a word with its top bit set would be negative, and the shift would
    // not give a byte. Word 0x4241 gives "AB".
    const auto word = static_cast<std::uint16_t>(FieldWord(db, slot, k, firstWord + w));
    for (const int byte : {word & 0xFF, word >> 8}) {
      name += byte == 0 ? ' ' : static_cast<char>(byte);
    }
  }
  return name;
}

std::string NameForFile(std::string_view name8) {
  std::string name(name8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (const char c : name) {
    // The unsigned value lets bytes from 0x80 up pass. Blanks left inside the name are refused:
    // "ORDERS  " becomes "ORDERS", but "MY FORM" gives an empty name.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || c == '*' || c == '?' || c == '/' || c == '\\' || c == ':') return {};
  }
  if (name.find("..") != std::string::npos) return {};
  return name;
}

bool LoadFormDefinition(DbState& db, std::string_view fileName, int slot) {
  PutBackCutShortChange(db, fileName);
  return LOADIMG(db.pc, fileName, db.FieldTable.column(slot));
}

int CheckFormDefinition(std::span<const std::int16_t> w) {
  if (w.size() < static_cast<std::size_t>(kFieldTableWords)) return err::kSubscriptOutOfRange;
  // The count is checked before any entry is read; with at most 149 fields the last entry ends at
  // word 2999, inside the slot.
  const int n = w[0];
  if (n < 1 || n > kMaxFieldNumber) return err::kIllegalFunctionCall;
  std::int64_t used = 1;  // the status byte
  for (int k = 1; k <= n; ++k) {
    const auto e = w.subspan(static_cast<std::size_t>(20 * k), 20);
    const int row = e[fword::kRow];
    const int first = e[fword::kFirstColumn];
    const int last = e[fword::kLastColumn];
    const int type = e[fword::kType];
    const int width = e[fword::kWidth];
    if (row < 1 || row > kScreenRows || first < 1 || first > kScreenColumns || last < first ||
        last > kScreenColumns || !IsFieldType(type)) {
      return err::kIllegalFunctionCall;
    }
    if (IsLinkType(type)) {
      const int linkedField = e[fword::kLinkField];
      if (linkedField < 1 || linkedField > kMaxFieldNumber) return err::kIllegalFunctionCall;
    }
    const int storage = StorageWidth(type);
    if (width < 1 || (storage > 0 && width != storage)) return err::kFieldOverflow;
    used += width;
  }
  // The record may be longer than its fields but not shorter: an INTEGER and a TEXT of 10 need 1 +
  // 2 + 10 = 13 bytes.
  if (used > w[1]) return err::kFieldOverflow;
  return 0;
}

FieldDescription DescribeField(const DbState& db, int k) {
  FieldDescription d;
  d.row = FieldWord(db, 1, k, fword::kRow);
  d.firstColumn = FieldWord(db, 1, k, fword::kFirstColumn);
  d.lastColumn = FieldWord(db, 1, k, fword::kLastColumn);
  d.width = FieldWord(db, 1, k, fword::kWidth);
  d.indexed = FieldWord(db, 1, k, fword::kIndexed);
  d.ownType = FieldWord(db, 1, k, fword::kType);
  d.type = d.ownType;
  if (!IsLinkType(d.ownType)) return d;
  const int s = UsableLinkSlot(db, k, d.ownType, d.width);
  // dataSlot stays 1 here, so the value is shown from the form's own record and callers need no
  // error path.
  if (s == 0) {
    d.type = ftcode::kText;
    return d;
  }
  d.dataSlot = s;
  d.linkedField = FieldWord(db, 1, k, fword::kLinkField);
  // A CHOICE leaves with linked still 0 but dataSlot and linkedField set, which is what
  // BuildLookupLists uses.
  if (d.ownType == ftcode::kChoice) return d;
  d.linked = 1;
  d.type = FieldWord(db, s, d.linkedField, fword::kType);
  d.linkedIndexed = FieldWord(db, s, d.linkedField, fword::kIndexed);
  return d;
}

void OpenLinkedForms(DbState& db) {
  for (auto& name : db.SlotFormName) name.clear();
  for (int s = 2; s <= MaxFormSlots; ++s) {
    db.Binding[static_cast<std::size_t>(s)].open = false;
    if (IsOpen(db.pc, s)) CloseFile(db.pc, s);
  }
  int used = 1;
  const int n = FieldCount(db, 1);
  for (int k = 1; k <= n; ++k) {
    if (!IsLinkType(FieldWord(db, 1, k, fword::kType))) continue;
    const std::string name = EntryName(db, 1, k, fword::kLinkName);
    int slot = 0;
    for (int s = 1; s <= MaxFormSlots; ++s) {
      if (db.SlotFormName[static_cast<std::size_t>(s)] == name) {
        slot = s;
        break;
      }
    }
    if (slot == 0 && used < MaxFormSlots) {
      slot = ++used;
      db.SlotFormName[static_cast<std::size_t>(slot)] = name;
    }
    if (slot != 0)
      db.FieldTable(20 * k + fword::kLinkField, kLinkColumn) = static_cast<std::int16_t>(slot);
  }
  for (int s = 2; s <= used; ++s) {
    auto& name = db.SlotFormName[static_cast<std::size_t>(s)];
    const std::string base = NameForFile(name);
    const std::string definition = db.DataPath + base + ".FRM";
    if (!base.empty()) PutBackCutShortChange(db, definition);
    if (base.empty() || !FEXISTS(db.pc, definition) || !LoadFormDefinition(db, definition, s)) {
      name.clear();
      continue;
    }
    const std::string data = db.DataPath + base + ".DAT";
    RecoverLinkedForm(db, data);
    OpenDataFile(db, data, s);
  }
  for (auto& name : db.SlotFormName) name.clear();
}

void BuildLookupLists(DbState& db) {
  const int n = FieldCount(db, 1);
  struct Choice {
    int field;
    int slot;
    int linkedField;
  };
  std::vector<Choice> choices;
  // Starts at 1 so that the table keeps a row even when the linked files are empty.
  int rows = 1;
  for (int k = 1; k <= n; ++k) {
    if (FieldWord(db, 1, k, fword::kType) != ftcode::kChoice) continue;
    const FieldDescription d = DescribeField(db, k);
    Choice c{k, 0, 0};
    if (d.dataSlot != 1) {
      c.slot = d.dataSlot;
      c.linkedField = d.linkedField;
      // The division rounds to the nearest count: 250 bytes in records of 100 give (500 + 100) /
      // 200 = 3 rows, although only 2 records are whole.
      const std::int64_t length = FileLength(db.pc, c.slot);
      const int recordLength = db.Binding[static_cast<std::size_t>(c.slot)].length;
      // The table is sized by the rounded count; only whole records are read.
      rows = static_cast<int>(std::min<std::int64_t>(
          std::max<std::int64_t>(rows, (2 * length + recordLength) / (2 * recordLength)),
          kMaxRecords + 2));
      CountRecords(db, c.slot);  // a file too long for record numbers fails here
    }
    choices.push_back(c);
  }
  if (choices.empty()) return;
  const auto columns = static_cast<std::int64_t>(choices.size());
  // Row 0 and column 0 count too. With 32767 rows, 31 columns give 32768 * 32 cells, exactly the
  // limit; one more column fails.
  if ((rows + 1) * (columns + 1) > kLookupListCells) throw DosError(err::kOutOfMemory);
  db.LookupList.resize(rows, static_cast<int>(columns));
  for (int j = 0; j < static_cast<int>(columns); ++j) {
    const Choice& c = choices[static_cast<std::size_t>(j)];
    db.LookupList.set(0, j, " " + std::to_string(c.field));
    if (c.slot != 0) db.LookupList.setSource(j, {c.slot, c.linkedField});
  }
}

void ReadLookupColumn(DbState& db, int column) {
  const LookupTable::Source* source = db.LookupList.pendingSource(column);
  if (source == nullptr) return;
  const int slot = source->slot;
  if (!IsOpen(db.pc, slot)) return;
  // Counted afresh, since another program may have added records after the table was sized;
  // records beyond the last row are left out.
  const int last = std::min(CountRecords(db, slot), db.LookupList.hi1());
  const RecordPlace status = PlaceInRecord(db, slot, 0);
  const RecordPlace value = PlaceInRecord(db, slot, source->field);
  if (last > 0) db.LookupList.reserveMore(static_cast<std::size_t>(last) * value.width);
  for (int r = 1; r <= last; ++r) {
    const std::span<const std::uint8_t> record = PeekRecordBytes(db, slot, r);
    // A deleted record leaves its row unset instead of moving later ones up, so the row number
    // stays the record number.
    if (status.in(record)[0] == kDeletedMark) continue;
    db.LookupList.set(r, column, value.in(record));
  }
  // Marked as read only after the whole loop, so a read that throws leaves the column pending and
  // the next call starts it again.
  db.LookupList.sourceRead(column);
}

}  // namespace vwk
