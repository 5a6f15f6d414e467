// Data and index files of the forms database at the largest record count:
// building the indexes of a 32,765-record data file, reading every record,
// scanning 32,765 keys; the cost of one save (journaled and synced).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/index_trust.h"
#include "services/files.h"
#include "tests/support/fake_device.h"

namespace vwk {
namespace {

constexpr int kRecords = kMaxRecords;

// Field entry words of a form: TEXT(20) NAMEIX, INTEGER QTYIX, DATE DATEIX,
// MONEY(8) not indexed. Record length 1 + 20 + 2 + 2 + 8 = 33.
void PutField(DbState& db, int k, int type, int width, const char* index) {
  auto w = [&](int word, int v) { db.FieldTable(20 * k + word, 1) = static_cast<std::int16_t>(v); };
  w(fword::kRow, k + 2);
  w(fword::kFirstColumn, 10);
  w(fword::kLastColumn, 9 + width);
  w(fword::kWidth, width);
  w(fword::kType, type);
  if (index != nullptr) {
    w(fword::kIndexed, 1);
    std::string name(index);
    name.resize(8, ' ');
    for (int i = 0; i < 4; ++i) {
      w(fword::kIndexName + i,
        static_cast<unsigned char>(name[2 * i]) | static_cast<unsigned char>(name[2 * i + 1]) << 8);
    }
  }
}

struct Fixture {
  Fixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "dbbenchXXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    db.DataPath = dir.string() + "/";
    // These figures are of the key check itself: no proof of an earlier one.
    db.Proofs.folder.clear();
    db.FieldTable(0, 1) = 4;
    db.FieldTable(1, 1) = 33;
    PutField(db, 1, ftcode::kText, 20, "NAMEIX");
    PutField(db, 2, ftcode::kInteger, 2, "QTYIX");
    PutField(db, 3, ftcode::kDate, 2, "DATEIX");
    PutField(db, 4, ftcode::kMoney, 8, nullptr);
    std::string data;
    data.reserve(static_cast<std::size_t>(kRecords) * 33);
    for (int r = 1; r <= kRecords; ++r) {
      std::string name = "  Customer " + std::to_string(r);
      name.resize(20, ' ');
      data += r % 17 == 0 ? "!" : " ";
      data += name + StoreInt16(static_cast<std::int16_t>(r % 1000 - 500)) +
              StoreInt16(static_cast<std::int16_t>(r)) + StoreDouble(r * 1.25);
    }
    std::ofstream(dir / "MAIN.DAT", std::ios::binary) << data;
    OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
    db.RecordCount = CountRecords(db, 1);
  }
  ~Fixture() {
    CloseAll(t.pc);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void RemoveIndexes() {
    for (const char* name : {"NAMEIX.NDX", "QTYIX.NDX", "DATEIX.NDX"}) {
      std::filesystem::remove(dir / name);
    }
  }

  std::filesystem::path dir;
  test::TestPc t;
  DbState db{t.pc};
};

void BM_BuildIndexes32765(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    f.RemoveIndexes();
    state.ResumeTiming();
    LoadIndexes(f.db);  // three indexes built from the data file and loaded
    benchmark::DoNotOptimize(f.db.IndexKeys[3].data());
  }
  if (f.db.IndexField[3] != 3 || f.db.IndexKeys[3][kRecords] != kRecords) {
    state.SkipWithError("indexes not built");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildIndexes32765)->Unit(benchmark::kMillisecond);

// Opening a form whose three index files are there and fit: each file is
// loaded and its keys checked against the records (the indexes are trusted
// by their keys, not by the files' times); nothing is rebuilt.
void BM_LoadCheckedIndexes32765(benchmark::State& state) {
  Fixture f;
  f.RemoveIndexes();
  LoadIndexes(f.db);  // built once
  const auto built = std::filesystem::last_write_time(f.dir / "NAMEIX.NDX");
  for (auto _ : state) {
    LoadIndexes(f.db);
    benchmark::DoNotOptimize(f.db.IndexKeys[3].data());
  }
  if (f.db.IndexField[3] != 3 || f.db.IndexKeys[3][kRecords] != kRecords ||
      std::filesystem::last_write_time(f.dir / "NAMEIX.NDX") != built) {
    state.SkipWithError("indexes rebuilt");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadCheckedIndexes32765)->Unit(benchmark::kMillisecond);

// The check alone: the keys of one index against 32,765 records.
void BM_CheckIndexKeys32765(benchmark::State& state) {
  Fixture f;
  f.RemoveIndexes();
  LoadIndexes(f.db);
  const RecordPlace place = PlaceInRecord(f.db, 1, 1);
  for (auto _ : state) {
    const bool agree = IndexKeysAgree(f.db.IndexKeys[1], 1, kRecords, ftcode::kText,
                                      [&](int r) { return place.in(PeekRecordBytes(f.db, 1, r)); });
    if (!agree) state.SkipWithError("keys do not agree");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CheckIndexKeys32765)->Unit(benchmark::kMillisecond);

void BM_ReadEveryRecord32765(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (int r = 1; r <= kRecords; ++r) ReadDataRecord(f.db, 1, r);
    benchmark::DoNotOptimize(f.db.FieldBuf(1, 1).data());
  }
  if (LoadInt16(f.db.FieldBuf(3, 1)) != kRecords) state.SkipWithError("wrong record");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadEveryRecord32765)->Unit(benchmark::kMillisecond);

void BM_ScanIndex32765(benchmark::State& state) {
  test::TestPc t;
  DbState db{t.pc};
  db.IndexKeys[1].assign(static_cast<std::size_t>(kRecords) + 501, 0);
  for (int r = 1; r <= kRecords; ++r) db.IndexKeys[1][static_cast<std::size_t>(r)] = 100;
  db.IndexKeys[1][kRecords] = 7;  // the only match is the last key
  for (auto _ : state) {
    int p = 1;
    ScanIndex(db, p, 1, 1, 7, 0, kRecords);
    benchmark::DoNotOptimize(p);
    if (p != kRecords) state.SkipWithError("no match");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ScanIndex32765);

// One record saved as F2 saves it: through the rollback journal the form
// keeps while it is open, synced to the disk. Argument 0: a new record
// appended; 1: a record changed in place. Second argument 1: syncing on (the
// default), 0: VWK_SYNC=0. The counter "syncs" counts the file syncs (fdatasync) per save.
void BM_SaveRecord(benchmark::State& state) {
  Fixture f;
  f.t.files.setSyncEnabled(state.range(1) != 0);
  const bool append = state.range(0) == 0;
  int next = f.db.RecordCount + 1;
  for (auto _ : state) {
    const int record = append ? next++ : 100;
    f.db.FieldBuf(0, 1) = " ";
    f.db.FieldBuf(1, 1) = "  Saved " + std::to_string(record);
    WriteDataRecord(f.db, 1, record);
  }
  const long syncs = f.t.files.counters().syncs;
  if (f.t.files.syncEnabled() && syncs < state.iterations()) state.SkipWithError("not synced");
  state.counters["syncs"] =
      static_cast<double>(syncs) /
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_SaveRecord)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vwk
