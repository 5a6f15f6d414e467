// Index files and the index key arrays: one 16-bit key per record of the
// form's data file, kept in a field's .NDX file while the form is closed and
// in IndexKeys[1..5] while it is open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "VWK-DB/files/db_state.h"

namespace vwk {

// Key of a text value from two characters c1, c2: each in upper case, a
// character below the blank or above "z" (or a missing one) as a blank;
// key = c2 * 256 + c1. With skipLeadingBlanks the characters are the first
// two after the leading blanks.
int TextKey(std::string_view value, bool skipLeadingBlanks);

// Whether a field of effective type `type` has text keys (two characters)
// rather than number keys.
bool IsTextKeyType(int type);

// The key rule for building an index from the data file: TEXT, UPPER,
// DIGITS and TOGGLE from the first two characters after leading blanks;
// every other type the first two bytes as a signed little-endian integer.
int BuildKey(int type, std::string_view stored);

// The key rule for a record being saved: TEXT, UPPER, DIGITS and TOGGLE from
// the first two characters as stored; other types as for building.
int SaveKey(int type, std::string_view stored);

// DataPath + the index name of field `field` of form slot `slot` + ".NDX";
// empty when the stored name cannot be a file name.
std::string IndexFileName(const DbState& db, int slot, int field);

// Bytes still free for index key arrays: the budget less what the five
// arrays hold.
std::int32_t FreeArrayMemory(const DbState& db);

// Most records an index file can hold: its image holds count + 1 words in
// at most 65,535 bytes.
inline constexpr int kMaxIndexRecords = 32766;

// Fills IndexKeys[1..5], IndexField and IndexCapacity for the current form
// (slot 1, data file open on channel 1, RecordCount set, linked forms open);
// builds missing own index files and rebuilds those that cannot be trusted
// (index_trust.h): a size other than the record count needs, or a key that
// does not fit its record. A linked form's index that fails the same test
// is never used as it stands: its keys are made from the linked data file in
// memory (the file is left alone). Temporary files a cut-short
// save left beside the form's own index files are removed first (the
// form's lock, held by the caller, is the one they are written under).
// Shows a notice on row 25 while it works and clears the screen at the end.
// A data file with more records than an index can hold opens without
// indexes, after a message naming the limit.
void LoadIndexes(DbState& db);

// Writes the index file `name` for field `field` of slot 1 from all records
// of channel 1, keys by the build rule for effective type `type`.
void BuildIndex(DbState& db, std::string_view name, int field, int type);

// Stores the key of FieldBuf(field, 1) (save rule) as element `record` of the
// first array serving the field; nothing when no array serves it. Error 9
// when the record is beyond the array.
void UpdateKey(DbState& db, int field, int record);

// Writes the own index files of the current form: elements 0..RecordCount
// of each array that serves a field of slot 1. Nothing with no records.
void SaveIndexes(DbState& db);

// Moves p to the first record from p on (step 1: p..last; any other step:
// p down to 1) whose key in array k matches value by the mode (0 equal, > 0
// key >= value, < 0 key <= value); p = 0 when none does. Elements beyond the
// array never match.
void ScanIndex(const DbState& db, int& p, int step, int k, int value, int mode, int last);

}  // namespace vwk
