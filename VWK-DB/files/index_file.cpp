#include "VWK-DB/files/index_file.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/index_trust.h"
#include "platform/error.h"
#include "services/channel.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "toolkit/screen_library.h"

namespace vwk {

namespace {

constexpr std::string_view kLoadingNotice =
    "                 Loading Index Files.  Please Stand By...                     ";
constexpr int kSpare = 500;

int KeyChar(std::string_view v, std::size_t at) {
  if (at >= v.size()) return ' ';
  int c = static_cast<unsigned char>(v[at]);
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return (c < ' ' || c > 'z') ? ' ' : c;
}

int NumberKey(std::string_view stored) {
  return LoadInt16(stored);
}

// Saves elements 0..count of keys (zeros beyond the array) as an image file.
// A failure carries its real cause (a full disk is only one of them).
void SaveKeys(DbState& db, const std::string& name, std::span<const std::int16_t> keys, int count) {
  std::vector<std::int16_t> block(static_cast<std::size_t>(count) + 1, 0);
  std::copy_n(keys.begin(), std::min(keys.size(), block.size()), block.begin());
  WithRetry(db, [&] { SaveImage(db.pc, name, block, 2 * count + 2); });
}

// Shown once per opening when the data file has more records than an index
// file can hold; the form opens without its indexes.
void ShowIndexLimit(DbState& db) {
  std::string text = ChannelFileName(db.pc, 1) + ": more than " + std::to_string(kMaxIndexRecords) +
                     " records, indexes not used.  Press a key to continue.";
  if (text.size() < 78) text.resize(78, ' ');
  PLAY(db.pc, "L64O3AFA");
  LOCATE(db.pc, 25, 2);
  PRINTATR(db.pc, text.substr(0, 78), 0x70);
  WaitKey(db.pc);
}

void ClearIndexFlag(DbState& db, int slot, int field) {
  db.FieldTable(20 * field + fword::kIndexed, slot) = 0;
}

// The keys of field `field` of a slot's records by the build rule, into
// elements 1..count (the file on disk is left alone).
void KeysFromData(DbState& db, int slot, int field, int type, std::span<std::int16_t> keys,
                  int count) {
  const RecordPlace place = PlaceInRecord(db, slot, field);
  for (int r = 1; r <= count && static_cast<std::size_t>(r) < keys.size(); ++r) {
    keys[static_cast<std::size_t>(r)] =
        static_cast<std::int16_t>(BuildKey(type, place.in(PeekRecordBytes(db, slot, r))));
  }
}

// Whether the keys loaded for field `field` of a slot agree with its
// `count` records (IndexKeysAgree).
bool KeysAgree(DbState& db, int slot, int field, int type, std::span<const std::int16_t> keys,
               int count) {
  const RecordPlace place = PlaceInRecord(db, slot, field);
  return IndexKeysAgree(keys, 1, count, type,
                        [&](int r) { return place.in(PeekRecordBytes(db, slot, r)); });
}

// Temporary files a save cut short left beside the form's own index files.
// They are written only under the lock of the form's data file, which this
// program holds, so none of them belongs to a save in progress.
void RemoveLeftoverTemporaries(DbState& db) {
  const int n = FieldCount(db, 1);
  for (int i = 1; i <= n; ++i) {
    if (FieldWord(db, 1, i, fword::kIndexed) == 0) continue;
    const std::string name = IndexFileName(db, 1, i);
    if (name.empty()) continue;
    // Tidying only: what cannot be listed or removed now is left for the
    // next opening.
    try {
      for (const std::string& temporary : db.pc.files.temporariesOf(name)) {
        try {
          db.pc.files.remove(temporary);
        } catch (const DosError&) {
        }
      }
    } catch (const DosError&) {
    }
  }
}

}  // namespace

bool IsTextKeyType(int type) {
  return type == ftcode::kText || type == ftcode::kUpper || type == ftcode::kDigits ||
         type == ftcode::kToggle;
}

int TextKey(std::string_view value, bool skipLeadingBlanks) {
  std::size_t at = 0;
  if (skipLeadingBlanks) {
    while (at < value.size() && value[at] == ' ') ++at;
  }
  return KeyChar(value, at + 1) * 256 + KeyChar(value, at);
}

int BuildKey(int type, std::string_view stored) {
  return IsTextKeyType(type) ? TextKey(stored, true) : NumberKey(stored);
}

int SaveKey(int type, std::string_view stored) {
  return IsTextKeyType(type) ? TextKey(stored, false) : NumberKey(stored);
}

std::string IndexFileName(const DbState& db, int slot, int field) {
  const std::string base = NameForFile(EntryName(db, slot, field, fword::kIndexName));
  if (base.empty()) return {};
  return db.DataPath + base + ".NDX";
}

std::int32_t FreeArrayMemory(const DbState& db) {
  std::int64_t used = 0;
  for (int k = 1; k <= 5; ++k) used += 2 * static_cast<std::int64_t>(db.IndexKeys[k].size());
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, db.ArrayMemory - used));
}

void BuildIndex(DbState& db, std::string_view name, int field, int type) {
  const int count = db.RecordCount;
  std::vector<std::int16_t> work(static_cast<std::size_t>(count) + 2, 0);
  if (count > 2) {
    std::string screen = "STAND-BY";
    SHOWSCRN(db.pc, screen, db.ScreenLib);
  }
  // Keys built where the read window holds the records, a window at a time.
  const RecordPlace place = PlaceInRecord(db, 1, field);
  const std::size_t size = static_cast<std::size_t>(db.Binding[1].length);
  RecordRun run;
  for (int r = 1; r <= count; ++r) {
    if (!run.holds(r)) run = PeekRecordRun(db, 1, r);
    const std::string_view value =
        place.in(run.holds(r) ? run.at(r, size) : PeekRecordBytes(db, 1, r));
    work[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(BuildKey(type, value));
  }
  if (count > 0) {
    LoadRecordBytes(db, 1, count);  // the record buffers as a read of each leaves them
    FillFieldBuf(db, 1);
  }
  SaveKeys(db, std::string(name), work, count);
}

void LoadIndexes(DbState& db) {
  RemoveLeftoverTemporaries(db);
  for (int k = 1; k <= 5; ++k) db.IndexKeys[k].assign(2, 0);
  db.IndexField.fill(0);
  const int n = FieldCount(db, 1);
  int number = 0;
  bool pending = false;
  bool limitShown = false;
  for (int i = 1; i <= n;) {
    const FieldDescription d = DescribeField(db, i);
    const int own = d.indexed;
    const int linkedFlag = d.linked ? d.linkedIndexed : 0;
    if (own == 0 && (pending || linkedFlag == 0)) {
      pending = false;
      ++i;
      continue;
    }
    LOCATE(db.pc, 25, 2);
    PRINTATR(db.pc, kLoadingNotice, 0x70);
    LOCATE(db.pc, 25, 65);
    ++number;
    int slot = 1;
    int field = i;
    if (!pending && linkedFlag != 0) {
      slot = d.dataSlot;
      field = d.linkedField;
      pending = true;
    } else {
      pending = false;
    }
    const int type = d.type;  // a linked field and its link share the effective type
    const std::string name = IndexFileName(db, slot, field);
    [&] {
      if (name.empty()) return;
      if (slot == 1 && db.RecordCount > kMaxIndexRecords) {
        ClearIndexFlag(db, slot, field);
        --number;
        if (!limitShown) ShowIndexLimit(db);
        limitShown = true;
        return;
      }
      const std::int64_t half = FreeArrayMemory(db) / 2;
      if (!FEXISTS(db.pc, name)) {
        if (slot != 1 || db.RecordCount + 1 > half) return;
        BuildIndex(db, name, field, type);
      }
      const std::int64_t size = FSIZE(db.pc, name);
      // A file shorter than its header holds no keys.
      std::int64_t records = size >= 8 ? (size - 8) / 2 : -1;
      // A linked index that does not fit its data file is never used as it
      // stands: its keys are made again from that file, in memory only.
      bool fromData = false;
      int count = db.RecordCount;
      if (slot != 1) {
        count = CountRecords(db, slot);
        if (!IndexFileFits(size, count)) {
          records = count;
          fromData = true;
        }
      }
      if (records + 1 > half) {
        ClearIndexFlag(db, slot, field);
        --number;
        return;
      }
      std::int64_t capacity = 0;
      int code = 0;
      bool built = false;
      if (slot == 1) {
        if (records != db.RecordCount || !IndexFileFits(size, db.RecordCount)) {
          BuildIndex(db, name, field, type);
          records = db.RecordCount;
          built = true;
        }
        capacity = db.RecordCount + kSpare + 1 <= half ? records + kSpare : half;
        db.IndexCapacity = static_cast<int>(capacity);
        code = i;
      } else {
        capacity = std::max<std::int64_t>(records, 0);
        code = n * slot + field;
      }
      if (number <= 5) {
        auto& keys = db.IndexKeys[static_cast<std::size_t>(number)];
        keys.assign(static_cast<std::size_t>(capacity) + 1, 0);
        if (fromData) {
          KeysFromData(db, slot, field, type, keys, static_cast<int>(records));
        } else {
          LOADIMG(db.pc, name, keys);
          // Trusted by what it holds, not by when it was written: keys that
          // do not fit the records are made again (and the form's own file
          // written again).
          if (!built && !KeysAgree(db, slot, field, type, keys, count)) {
            if (slot == 1) BuildIndex(db, name, field, type);
            std::fill(keys.begin(), keys.end(), 0);
            KeysFromData(db, slot, field, type, keys, count);
          }
        }
        db.IndexField[static_cast<std::size_t>(number)] = code;
      } else {
        ClearIndexFlag(db, slot, field);
      }
    }();
    if (!pending) ++i;
  }
  CLS(db.pc);
}

void UpdateKey(DbState& db, int field, int record) {
  for (int k = 1; k <= 5; ++k) {
    if (db.IndexField[static_cast<std::size_t>(k)] != field) continue;
    auto& keys = db.IndexKeys[static_cast<std::size_t>(k)];
    if (record < 0 || static_cast<std::size_t>(record) >= keys.size()) {
      throw DosError(err::kSubscriptOutOfRange);
    }
    const int type = DescribeField(db, field).type;
    keys[static_cast<std::size_t>(record)] =
        static_cast<std::int16_t>(SaveKey(type, db.FieldBuf(field, 1)));
    return;
  }
}

void SaveIndexes(DbState& db) {
  const int n = FieldCount(db, 1);
  const int count = db.RecordCount;
  if (count < 1) return;
  // Read passes that use an index see all of them saved or none.
  std::optional<SaveLevel> level;
  if (db.pc.channels[1]) level.emplace(db.pc.files, db.pc.channels[1]->handle);
  for (int k = 1; k <= 5; ++k) {
    const int field = db.IndexField[static_cast<std::size_t>(k)];
    if (field < 1 || field > n) continue;
    const std::string name = IndexFileName(db, 1, field);
    if (name.empty()) continue;
    SaveKeys(db, name, db.IndexKeys[static_cast<std::size_t>(k)], count);
  }
}

void ScanIndex(const DbState& db, int& p, int step, int k, int value, int mode, int last) {
  if (k < 1 || k > 5) throw DosError(err::kSubscriptOutOfRange);
  const auto& keys = db.IndexKeys[static_cast<std::size_t>(k)];
  const int hi = static_cast<int>(keys.size()) - 1;
  if (step == 1) {
    const int start = std::max(p, 1);
    const int end = std::min(last, hi);
    if (start > end) {
      p = 0;
      return;
    }
    const int j =
        SRCHINT(keys, static_cast<std::size_t>(start), end - start + 1, value, false, mode);
    p = j >= 0 ? start + j : 0;
    return;
  }
  const int start = std::min(p, hi);
  if (start < 1) {
    p = 0;
    return;
  }
  const int j = SRCHINT(keys, static_cast<std::size_t>(start), start, value, true, mode);
  p = j >= 0 ? start - j : 0;
}

}  // namespace vwk
