// Form definitions in the field table: loading a definition file into a form
// slot, checking it, describing a field, resolving the linked forms and
// building the choice lists of CHOICE fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "VWK-DB/files/db_state.h"

namespace vwk {

// Field type codes (word 20k+5 of a field entry).
namespace ftcode {
inline constexpr int kText = 1, kUpper = 2, kInteger = 3, kSingle = 4, kDouble = 5, kDate = 6,
                     kPhone = 7, kSsn = 8, kZip = 9, kMoney = 10, kLinkCopy = 11, kLinkRef = 12,
                     kChoice = 13, kToggle = 14, kDigits = 16;
}  // namespace ftcode

// Word offsets within a field entry (field k starts at word 20k).
namespace fword {
inline constexpr int kRow = 1, kFirstColumn = 2, kLastColumn = 3, kWidth = 4, kType = 5,
                     kLinkName = 6, kToggleFirst = 6, kToggleSecond = 7, kLinkField = 10,
                     kIndexed = 11, kIndexName = 12, kDecimals = 16, kNoEntry = 18;
}  // namespace fword

inline constexpr int kMaxFieldNumber = 149;  // the last entry that ends inside a slot

// The value of field k in a table kept per field of a form: entry k is field
// k (1..FieldCount, as the field table numbers its entries) and entry 0 goes
// unused. The one place a field number becomes an index.
template <class PerField>
decltype(auto) OfField(PerField& values, int k) {
  return values[static_cast<std::size_t>(k)];
}
inline constexpr int kLinkColumn = 0;  // form slot 0: linked slot of each field

// Word 20k + word of a form slot.
int FieldWord(const DbState& db, int slot, int k, int word);
inline int FieldCount(const DbState& db, int slot) {
  return db.FieldTable(0, slot);
}
inline int RecordLength(const DbState& db, int slot) {
  return db.FieldTable(1, slot);
}

// True for the codes 1..14 and 16.
bool IsFieldType(int type);
// True for LINKCOPY, LINKREF and CHOICE.
bool IsLinkType(int type);
// Bytes a value of the type takes in a record; 0 for the text types, whose
// width is the field's own.
int StorageWidth(int type);

// The 8 characters of four words (two per word, low byte first) from word
// `firstWord` of field k; a zero byte reads as a blank.
std::string EntryName(const DbState& db, int slot, int k, int firstWord);
// A stored 8-character name as the base of a file name: without trailing
// blanks; empty when the name cannot be a plain file name (wildcards,
// controls, a separator, a drive or "..").
std::string NameForFile(std::string_view name8);

// Loads the definition file into form slot `slot` from word 0 (LOADIMG); the
// rest of the slot keeps its words. False when the file could not be read.
// A form change of the form cut short is rolled back first (32 while the
// change is at work); with db.ReadsOnly it is refused with 32 instead.
bool LoadFormDefinition(DbState& db, std::string_view fileName, int slot);

// Checks a form slot's words: 0 when the definition is usable, else the error
// number: 5 for a field count outside 1..149 or an entry with a row, column,
// type or linked field number out of range; 50 for a stored width that does
// not match the type's storage or a record length shorter than the fields.
int CheckFormDefinition(std::span<const std::int16_t> slotWords);

struct FieldDescription {
  int row = 0;
  int firstColumn = 0;
  int lastColumn = 0;
  int type = 0;           // effective type
  int linked = 0;         // 1 for LINKCOPY and LINKREF
  int dataSlot = 1;       // slot whose FieldBuf holds the value
  int indexed = 0;        // word 20k+11 of slot 1
  int linkedIndexed = 0;  // index flag of the linked field (LINKCOPY, LINKREF)
  int linkedField = 0;    // L, the field of the linked form (link types)
  int width = 0;          // stored width in slot 1's record
  int ownType = 0;        // word 20k+5 of slot 1
};

// Describes field k of the current form (slot 1). LINKCOPY and LINKREF take
// the type of the linked field in the linked slot; CHOICE keeps its type and
// reads its values from the linked slot. A link field whose linked form is
// not open, whose linked field is outside that form or is itself a link, or
// whose width does not hold the linked field's value is described as a
// plain TEXT field of slot 1.
FieldDescription DescribeField(const DbState& db, int k);

// Resolves the linked forms of slot 1 into slots 2..5 (one slot per distinct
// name, at most four), fills the link column, loads their definitions and
// opens their data files on their slot's channel. Linked forms are only
// read and take no lock while open, so another program may have them open
// and change them meanwhile. A change a crash left unfinished in a linked
// form's file is rolled back first when no other program has that form
// open (its lock is tried without waiting and let go at once); when one
// has, the journal is its own and the file is read as it stands.
void OpenLinkedForms(DbState& db);

// Sets up LookupList for the CHOICE fields: column j for the j-th CHOICE
// field, row 0 its field number as text, rows 1.. for the records of its
// linked form, sized by the largest linked file. No record is read here:
// ReadLookupColumn reads a column's values when its list is first shown.
// Error 7 when the table would exceed kLookupListCells.
inline constexpr std::int64_t kLookupListCells = 1 << 20;
void BuildLookupLists(DbState& db);

// Reads column j of LookupList the first time it is asked for: row r the
// stored bytes of the linked field in record r of the linked form as the
// file holds it now (empty when deleted or missing); later calls read
// nothing. The linked slot's record buffers are left alone.
void ReadLookupColumn(DbState& db, int column);

}  // namespace vwk
