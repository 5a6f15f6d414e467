// The data file of a form slot: fixed-length records bound to FieldBuf
// (element 0 = status byte, element i = field i), on the slot's channel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "VWK-DB/files/db_state.h"
#include "services/files.h"

namespace vwk {

inline constexpr char kDeletedMark = '!';

// Opens the file for reading and writing on channel `slot` (created when
// missing) with the record length of the slot's definition and binds
// FieldBuf(0..N, slot). The definition is checked first (CheckFormDefinition:
// 5 or 50, nothing opened). A channel still open is closed first. A file
// that may not be written fails with 70 naming it. The current form's file
// (slot 1) is locked for as long as it is open (32 when another program has
// it open) and a change a crash left unfinished is rolled back. In every
// slot a pack of the form that stopped half way is rolled back before the
// file is opened (see pack_plan.h); 32 when the pack is still at work.
void OpenDataFile(DbState& db, std::string_view fileName, int slot);

// Whole records in the slot's file (a partial tail is not counted).
// Error 6 when the count does not fit a record number.
int CountRecords(DbState& db, int slot);

// Reads record n (from 1) into FieldBuf(0..N, slot); past the end the
// record reads as zeros.
void ReadDataRecord(DbState& db, int slot, int n);

// Writes FieldBuf(0..N, slot) as record n with one write: each value padded
// with blanks or cut to its width; bytes after the fields keep what the last
// read or write of the slot left there. The write goes through the rollback
// journal and is on the disk when the call returns. A failed write throws
// and leaves the file as it was; callers put the call in WithRetry.
void WriteDataRecord(DbState& db, int slot, int n);

// Reads record n into the slot's record bytes only, without filling FieldBuf.
void LoadRecordBytes(DbState& db, int slot, int n);
// The bytes of field i (0 = status) in the slot's record bytes.
std::string_view RecordField(const DbState& db, int slot, int i);

// For walks through a data file without copying each record: where field i
// (0 = status) lies in a record of the slot, and record n's bytes as the file
// holds them (the slot's record bytes are left alone; past the end of the
// file record n is read into them as zeros and those are returned). Valid
// until the next read of the slot.
struct RecordPlace {
  std::size_t offset = 0;
  std::size_t width = 0;
  std::string_view in(std::span<const std::uint8_t> record) const {
    return {reinterpret_cast<const char*>(record.data()) + offset, width};
  }
};
RecordPlace PlaceInRecord(const DbState& db, int slot, int i);
std::span<const std::uint8_t> PeekRecordBytes(DbState& db, int slot, int n);
// The records around record n the slot's read window holds whole (count 0
// when record n reaches past the end of the file: PeekRecordBytes reads it).
RecordRun PeekRecordRun(DbState& db, int slot, int n);

// Copies the slot's record bytes into FieldBuf(0..N, slot).
void FillFieldBuf(DbState& db, int slot);

// ---- stored forms of numbers ----
std::string StoreInt16(std::int16_t v);
std::string StoreSingle(float v);
std::string StoreDouble(double v);
// Reads the number from the first bytes of a stored value; missing bytes
// read as zeros.
std::int16_t LoadInt16(std::string_view bytes);
float LoadSingle(std::string_view bytes);
double LoadDouble(std::string_view bytes);

}  // namespace vwk
