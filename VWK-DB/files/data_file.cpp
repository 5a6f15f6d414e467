#include "VWK-DB/files/data_file.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>

#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"
#include "services/channel.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/journal.h"
#include "services/screen.h"

namespace vwk {

namespace {

RecordBinding& BindingOf(DbState& db, int slot) {
  if (slot < 1 || slot > MaxFormSlots) throw DosError(err::kBadFileNameOrNumber);
  RecordBinding& b = db.Binding[static_cast<std::size_t>(slot)];
  if (!b.open) throw DosError(err::kBadFileNameOrNumber);
  return b;
}

const RecordBinding& BindingOf(const DbState& db, int slot) {
  if (slot < 1 || slot > MaxFormSlots) throw DosError(err::kBadFileNameOrNumber);
  const RecordBinding& b = db.Binding[static_cast<std::size_t>(slot)];
  if (!b.open) throw DosError(err::kBadFileNameOrNumber);
  return b;
}

template <std::size_t N>
std::string Bytes(std::uint64_t v) {
  std::string out(N, '\0');
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

template <std::size_t N>
std::uint64_t Value(std::string_view bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < N && i < bytes.size(); ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return v;
}

}  // namespace

void OpenDataFile(DbState& db, std::string_view fileName, int slot) {
  if (slot < 1 || slot > MaxFormSlots) throw DosError(err::kBadFileNameOrNumber);
  RecordBinding& b = db.Binding[static_cast<std::size_t>(slot)];
  b.open = false;
  if (const int e = CheckFormDefinition(db.FieldTable.column(slot))) throw DosError(e);
  if (IsOpen(db.pc, slot)) CloseFile(db.pc, slot);
  const int n = FieldCount(db, slot);
  const int length = RecordLength(db, slot);
  // A pack that stopped half way is rolled back before the file is opened
  // (a linked form's too), so that a data file it moved aside is never
  // replaced by an empty one.
  RollBackPacks(db.pc.files, fileName);
  OpenFile(db.pc, slot, fileName, FileMode::kRandom, length);
  try {
    if (!ChannelWritable(db.pc, slot)) {
      throw DosError(err::kPermissionDenied, std::string(fileName) + ": permission denied");
    }
    if (slot == 1) {
      // The form's own file: no other program may change it while it is
      // open here, and a change a crash left half done is undone first.
      TakeWriterLock(db.pc.files, db.pc.channels[static_cast<std::size_t>(slot)]->handle);
      // A pack that began after the look above holds its files: this one
      // may be a file it is about to replace.
      if (!PendingPacks(db.pc.files, fileName).empty()) {
        throw DosError(err::kSharingViolation,
                       std::string(fileName) + ": in use by another program");
      }
      TellJournalSetAside(db, RecoverJournal(db.pc, fileName).setAside);
      // Its journal file stays while the form is open (and goes with the
      // lock), so that a save needs no folder sync. Where it cannot be made
      // now, each save makes its own, as safe and only slower.
      try {
        db.pc.channels[static_cast<std::size_t>(slot)]->keptJournal = KeepJournal(db.pc, fileName);
      } catch (const DosError&) {
      }
    }
  } catch (...) {
    try {
      CloseFile(db.pc, slot);
    } catch (const DosError&) {
    }
    throw;
  }
  b.length = length;
  b.offset.assign(static_cast<std::size_t>(n) + 1, 0);
  b.width.assign(static_cast<std::size_t>(n) + 1, 1);
  int offset = 1;
  for (int i = 1; i <= n; ++i) {
    const int width = FieldWord(db, slot, i, fword::kWidth);
    b.offset[static_cast<std::size_t>(i)] = offset;
    b.width[static_cast<std::size_t>(i)] = width;
    offset += width;
  }
  b.record.assign(static_cast<std::size_t>(length), 0);
  b.open = true;
  FillFieldBuf(db, slot);
}

void TellJournalSetAside(DbState& db, const std::string& notice) {
  if (notice.empty()) return;
  std::string text = notice + ".  Press a key.";
  text.resize(78, ' ');
  PLAY(db.pc, "L64O3AFA");
  LOCATE(db.pc, 25, 2);
  PRINTATR(db.pc, text, 0x70);
  WaitKey(db.pc);
}

int CountRecords(DbState& db, int slot) {
  const RecordBinding& b = BindingOf(db, slot);
  const std::int64_t count = FileLength(db.pc, slot) / b.length;
  if (count > 32767) throw DosError(err::kOverflow);
  return static_cast<int>(count);
}

void LoadRecordBytes(DbState& db, int slot, int n) {
  RecordBinding& b = BindingOf(db, slot);
  if (n < 1) throw DosError(err::kBadRecordNumber);
  GetRecord(db.pc, slot, n, b.record);
}

std::string_view RecordField(const DbState& db, int slot, int i) {
  const RecordBinding& b = BindingOf(db, slot);
  if (i < 0 || static_cast<std::size_t>(i) >= b.offset.size()) {
    throw DosError(err::kSubscriptOutOfRange);
  }
  const auto at = static_cast<std::size_t>(i);
  return {reinterpret_cast<const char*>(b.record.data()) + b.offset[at],
          static_cast<std::size_t>(b.width[at])};
}

RecordPlace PlaceInRecord(const DbState& db, int slot, int i) {
  const RecordBinding& b = BindingOf(db, slot);
  if (i < 0 || static_cast<std::size_t>(i) >= b.offset.size()) {
    throw DosError(err::kSubscriptOutOfRange);
  }
  const auto at = static_cast<std::size_t>(i);
  return {static_cast<std::size_t>(b.offset[at]), static_cast<std::size_t>(b.width[at])};
}

std::span<const std::uint8_t> PeekRecordBytes(DbState& db, int slot, int n) {
  RecordBinding& b = BindingOf(db, slot);
  if (n < 1) throw DosError(err::kBadRecordNumber);
  const std::span<const std::uint8_t> bytes = PeekRecord(db.pc, slot, n, b.record.size());
  if (!bytes.empty()) return bytes;
  GetRecord(db.pc, slot, n, b.record);
  return b.record;
}

RecordRun PeekRecordRun(DbState& db, int slot, int n) {
  RecordBinding& b = BindingOf(db, slot);
  if (n < 1) throw DosError(err::kBadRecordNumber);
  return PeekRecords(db.pc, slot, n, b.record.size());
}

void FillFieldBuf(DbState& db, int slot) {
  const RecordBinding& b = BindingOf(db, slot);
  for (std::size_t i = 0; i < b.offset.size(); ++i) {
    db.FieldBuf(static_cast<int>(i), slot) =
        std::string(RecordField(db, slot, static_cast<int>(i)));
  }
}

void ReadDataRecord(DbState& db, int slot, int n) {
  LoadRecordBytes(db, slot, n);
  FillFieldBuf(db, slot);
}

void WriteDataRecord(DbState& db, int slot, int n) {
  RecordBinding& b = BindingOf(db, slot);
  if (n < 1) throw DosError(err::kBadRecordNumber);
  for (std::size_t i = 0; i < b.offset.size(); ++i) {
    const std::string& value = db.FieldBuf(static_cast<int>(i), slot);
    const auto width = static_cast<std::size_t>(b.width[i]);
    auto* out = b.record.data() + b.offset[i];
    const std::size_t copied = std::min(width, value.size());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(value.data()), copied, out);
    std::fill(out + copied, out + width, static_cast<std::uint8_t>(' '));
  }
  // Rewritten in place, a record could be torn by a power cut; appended,
  // it could leave a partial record. The journal undoes either, and the
  // record counts as saved only once it is on the disk. It also holds the
  // new record, so the data file's sync is the commit point: two syncs a
  // save (journal, data) in the journal file kept while the form is open.
  const std::string& name = ChannelFileName(db.pc, slot);
  const std::int64_t offset = static_cast<std::int64_t>(n - 1) * b.length;
  const Channel& channel = *db.pc.channels[static_cast<std::size_t>(slot)];
  const int kept = channel.keptJournal;
  // The form's own file is read by other programs meanwhile: they wait for
  // the exclusive level, so none sees the record half written.
  std::optional<SaveLevel> level;
  if (slot == 1) level.emplace(db.pc.files, channel.handle);
  // After the wait, before the journal reads a byte: a data file deleted,
  // replaced (a backup moved over it) or cut by another program since the
  // form was opened would take the record into a file no one reads again,
  // or among bytes this program never wrote.
  CheckChannelFile(db.pc, slot);
  Journal journal = kept >= 0 ? Journal(db.pc, {name}, kept) : Journal(db.pc, {name});
  if (offset < FileLength(db.pc, slot)) journal.saveBytes(name, offset, b.record.size());
  journal.saveLength(name);
  journal.saveNewBytes(name, offset,
                       {reinterpret_cast<const char*>(b.record.data()), b.record.size()});
  journal.write();
  CheckChannelFile(db.pc, slot);  // and before the record's write
  PutRecord(db.pc, slot, n, b.record);
  journal.commit();
}

std::string StoreInt16(std::int16_t v) {
  return Bytes<2>(static_cast<std::uint16_t>(v));
}
std::string StoreSingle(float v) {
  return Bytes<4>(std::bit_cast<std::uint32_t>(v));
}
std::string StoreDouble(double v) {
  return Bytes<8>(std::bit_cast<std::uint64_t>(v));
}

std::int16_t LoadInt16(std::string_view bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(Value<2>(bytes)));
}
float LoadSingle(std::string_view bytes) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(Value<4>(bytes)));
}
double LoadDouble(std::string_view bytes) {
  return std::bit_cast<double>(Value<8>(bytes));
}

}  // namespace vwk
