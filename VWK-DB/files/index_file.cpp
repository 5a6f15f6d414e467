#include "VWK-DB/files/index_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/index_proof.h"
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

// Calls each(block) for records 1..count of a slot, a run of the read
// window at a time (a record the window cannot hold alone, as read).
template <typename Each>
void ForEachRecordBlock(DbState& db, int slot, int count, const Each& each) {
  const std::size_t size =
      static_cast<std::size_t>(db.Binding[static_cast<std::size_t>(slot)].length);
  for (int r = 1; r <= count;) {
    const RecordRun run = PeekRecordRun(db, slot, r);
    RecordBlock block{r, 1, size, nullptr};
    if (run.holds(r)) {
      block.count = std::min(run.first + run.count, count + 1) - r;
      block.stride = run.stride;
      block.data = run.at(r, size).data();
    } else {
      block.data = PeekRecordBytes(db, slot, r).data();
    }
    if (!each(block)) return;
    r += block.count;
  }
}

KeySource SourceOf(const DbState& db, int slot, int field, int type) {
  const RecordPlace place = PlaceInRecord(db, slot, field);
  return {place.offset, place.width, IsTextKeyType(type)};
}

// The keys of field `field` of a slot's records by the build rule, into
// elements 1..count (the file on disk is left alone).
void KeysFromData(DbState& db, int slot, int field, int type, std::span<std::int16_t> keys,
                  int count) {
  const RecordPlace place = PlaceInRecord(db, slot, field);
  count = std::min(count, static_cast<int>(keys.size()) - 1);
  ForEachRecordBlock(db, slot, count, [&](const RecordBlock& block) {
    const std::uint8_t* record = block.data;
    for (int r = block.first; r < block.first + block.count; ++r, record += block.stride) {
      keys[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(
          BuildKey(type, {reinterpret_cast<const char*>(record) + place.offset, place.width}));
    }
    return true;
  });
}

// An index loaded from its file whose keys are yet to be checked against
// the records of its slot.
struct KeysToCheck {
  int number = 0;  // IndexKeys[number]
  int slot = 1;
  int field = 0;
  int type = 0;
  int count = 0;  // records of the slot
  std::string name;
  bool agrees = true;
};

// What a slot's files were before its indexes were read, for a proof of
// their check (index_proof.h): taken only while proofs are on.
struct SlotFiles {
  bool stamped = false;
  bool usable = false;  // every file stamped, the data file the one open
  CheckedFiles before;
};
using SlotsFiles = std::array<SlotFiles, MaxFormSlots + 1>;

// Stamps the slot's data file (the first time) and the index file `name`
// before its keys are loaded.
void StampBeforeLoading(DbState& db, SlotFiles& s, int slot, int count, const std::string& name,
                        const KeySource& source) {
  if (!db.Proofs.on()) return;
  const Channel* channel = db.pc.channels[static_cast<std::size_t>(slot)].get();
  if (!s.stamped) {
    s.stamped = true;
    if (channel == nullptr || channel->handle < 0) return;
    const std::optional<FileStamp> data = StampOf(channel->hostPath);
    if (!data) return;
    // The records are read through the open file: the name must lead to it.
    const FileIdentity open = db.pc.files.identity(channel->handle);
    if (open.device != data->device || open.inode != data->inode) return;
    s.usable = true;
    s.before.dataPath = channel->hostPath;
    s.before.data = *data;
    s.before.recordLength = db.Binding[static_cast<std::size_t>(slot)].length;
    s.before.recordCount = count;
  }
  if (!s.usable) return;
  std::optional<std::string> host;
  try {
    host = db.pc.files.existing(name);
  } catch (const DosError&) {
  }
  const std::optional<FileStamp> stamp = host ? StampOf(*host) : std::nullopt;
  if (!stamp) {
    s.usable = false;
    return;
  }
  s.before.indexes.push_back({*host, source, *stamp});
}

// Checks the loaded keys of every index in `checks` in one pass over each
// slot's records (IndexKeysAgree's rule, a window's records at a time),
// unless a proof shows the slot's files exactly as a check that passed
// found them; an index with a key that does not fit is made again from the
// records (the form's own file written again). A check that passes over
// files that did not change while it ran, and had not changed for a while
// before, is kept as a proof.
void CheckLoadedKeys(DbState& db, std::vector<KeysToCheck>& checks, const SlotsFiles& files,
                     std::int64_t startedNs) {
  for (int slot = 1; slot < static_cast<int>(db.Binding.size()); ++slot) {
    std::vector<KeysToCheck*> ofSlot;
    std::vector<KeySource> sources;
    for (KeysToCheck& c : checks) {
      if (c.slot != slot) continue;
      ofSlot.push_back(&c);
      sources.push_back(SourceOf(db, slot, c.field, c.type));
    }
    if (ofSlot.empty()) continue;
    const int count = ofSlot.front()->count;
    for (KeysToCheck* c : ofSlot) {
      c->agrees = db.IndexKeys[static_cast<std::size_t>(c->number)].size() >=
                  static_cast<std::size_t>(count) + 1;
    }
    const SlotFiles& f = files[static_cast<std::size_t>(slot)];
    const bool provable = f.usable && f.before.indexes.size() == ofSlot.size();
    if (provable) {
      const std::optional<CheckedFiles> now = StampAgain(f.before);
      if (now && Proven(db.Proofs, f.before, *now)) {
        ++db.Proofs.proven;
        continue;
      }
      // Every record read from here on, none from a window read before
      // the files were stamped.
      db.pc.channels[static_cast<std::size_t>(slot)]->cacheValid = false;
    }
    ForEachRecordBlock(db, slot, count, [&](const RecordBlock& block) {
      bool any = false;
      for (std::size_t j = 0; j < ofSlot.size(); ++j) {
        KeysToCheck& c = *ofSlot[j];
        if (!c.agrees) continue;
        c.agrees =
            BlockKeysAgree(db.IndexKeys[static_cast<std::size_t>(c.number)], sources[j], block);
        any = any || c.agrees;
      }
      return any;
    });
    const bool all =
        std::all_of(ofSlot.begin(), ofSlot.end(), [](const KeysToCheck* c) { return c->agrees; });
    if (provable && all) {
      if (const std::optional<CheckedFiles> after = StampAgain(f.before)) {
        RecordProof(db.Proofs, db.pc.files, f.before, *after, startedNs);
      }
    }
  }
  // Trusted by what it holds, not by when it was written.
  for (const KeysToCheck& c : checks) {
    if (c.agrees) continue;
    if (c.slot == 1) BuildIndex(db, c.name, c.field, c.type);
    auto& keys = db.IndexKeys[static_cast<std::size_t>(c.number)];
    std::fill(keys.begin(), keys.end(), 0);
    KeysFromData(db, c.slot, c.field, c.type, keys, c.count);
  }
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
  KeysFromData(db, 1, field, type, work, count);
  if (count > 0) {
    LoadRecordBytes(db, 1, count);  // the record buffers as a read of each leaves them
    FillFieldBuf(db, 1);
  }
  SaveKeys(db, std::string(name), work, count);
}

namespace {

// An index the form's fields call for, in the order they are loaded: for
// a linked field with an index, the linked form's index first, then the
// field's own.
struct IndexEntry {
  int code = 0;  // IndexField: the field (slot 1), N * slot + field (a linked form)
  int slot = 1;
  int field = 0;
  int type = 0;  // a linked field and its link share the effective type
};

std::vector<IndexEntry> IndexEntries(const DbState& db) {
  std::vector<IndexEntry> entries;
  const int n = FieldCount(db, 1);
  for (int i = 1; i <= n; ++i) {
    const FieldDescription d = DescribeField(db, i);
    if (d.linked && d.linkedIndexed != 0) {
      entries.push_back({n * d.dataSlot + d.linkedField, d.dataSlot, d.linkedField, d.type});
    }
    if (d.indexed != 0) entries.push_back({i, 1, i, d.type});
  }
  return entries;
}

// How many keys an index file is to be read as, for a file of `size`
// bytes: a linked index that does not fit its data file is never used as
// it stands; its keys are made again from that file, in memory only.
struct IndexExtent {
  std::int64_t records = -1;  // keys the array is to hold; -1: none
  int count = 0;              // records of the data file
  bool fromData = false;
};

IndexExtent ExtentOf(DbState& db, const IndexEntry& e, std::int64_t size) {
  IndexExtent x;
  // A file shorter than its header holds no keys.
  x.records = size >= 8 ? (size - 8) / 2 : -1;
  x.count = db.RecordCount;
  if (e.slot != 1) {
    x.count = CountRecords(db, e.slot);
    if (!IndexFileFits(size, x.count)) {
      x.records = x.count;
      x.fromData = true;
    }
  }
  return x;
}

// Loads one index into IndexKeys[number] (own index files missing or of the
// wrong size built first); keys read from a file wait in `checks`. False
// when the index does not take up its number after all (more records than
// an index can hold, or no room for its keys).
bool LoadIndex(DbState& db, const IndexEntry& e, int number, bool& limitShown,
               std::vector<KeysToCheck>& checks, SlotsFiles& files) {
  const std::string name = IndexFileName(db, e.slot, e.field);
  if (name.empty()) return true;
  if (e.slot == 1 && db.RecordCount > kMaxIndexRecords) {
    ClearIndexFlag(db, e.slot, e.field);
    if (!limitShown) ShowIndexLimit(db);
    limitShown = true;
    return false;
  }
  const std::int64_t half = FreeArrayMemory(db) / 2;
  if (!FEXISTS(db.pc, name)) {
    if (e.slot != 1 || db.RecordCount + 1 > half) return true;
    BuildIndex(db, name, e.field, e.type);
  }
  const std::int64_t size = FSIZE(db.pc, name);
  IndexExtent x = ExtentOf(db, e, size);
  if (x.records + 1 > half) {
    ClearIndexFlag(db, e.slot, e.field);
    return false;
  }
  std::int64_t capacity = std::max<std::int64_t>(x.records, 0);
  bool built = false;
  if (e.slot == 1) {
    if (x.records != db.RecordCount || !IndexFileFits(size, db.RecordCount)) {
      BuildIndex(db, name, e.field, e.type);
      x.records = db.RecordCount;
      built = true;
    }
    capacity = db.RecordCount + kSpare + 1 <= half ? x.records + kSpare : half;
    db.IndexCapacity = static_cast<int>(capacity);
  }
  if (number > 5) {
    ClearIndexFlag(db, e.slot, e.field);
    return true;
  }
  auto& keys = db.IndexKeys[static_cast<std::size_t>(number)];
  keys.assign(static_cast<std::size_t>(capacity) + 1, 0);
  if (x.fromData) {
    KeysFromData(db, e.slot, e.field, e.type, keys, static_cast<int>(x.records));
  } else {
    if (!built) {
      StampBeforeLoading(db, files[static_cast<std::size_t>(e.slot)], e.slot, x.count, name,
                         SourceOf(db, e.slot, e.field, e.type));
    }
    LOADIMG(db.pc, name, keys);
    // Trusted by what it holds, not by when it was written: checked
    // against the records once every index is loaded.
    if (!built) checks.push_back({number, e.slot, e.field, e.type, x.count, name});
  }
  db.IndexField[static_cast<std::size_t>(number)] = e.code;
  return true;
}

}  // namespace

void LoadIndexes(DbState& db) {
  // Read before any file is stamped: a proof needs files whose last change
  // is well before the check began.
  const std::int64_t startedNs = db.Proofs.on() ? db.Proofs.now() : 0;
  SlotsFiles files;
  RemoveLeftoverTemporaries(db);
  for (int k = 1; k <= 5; ++k) db.IndexKeys[k].assign(2, 0);
  db.IndexField.fill(0);
  int number = 0;
  bool limitShown = false;
  std::vector<KeysToCheck> checks;
  for (const IndexEntry& e : IndexEntries(db)) {
    LOCATE(db.pc, 25, 2);
    PRINTATR(db.pc, kLoadingNotice, 0x70);
    LOCATE(db.pc, 25, 65);
    ++number;
    if (!LoadIndex(db, e, number, limitShown, checks, files)) --number;
  }
  CheckLoadedKeys(db, checks, files, startedNs);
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
