// The form engine's searches at the largest record count: query by form over
// a 32,765-record data file without an index (a criterion that only the last
// record meets, and one that nothing meets) and with an index, and a lookup
// through a 32,765-record linked form.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/engine/search.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "services/files.h"
#include "tests/support/fake_device.h"

namespace vwk {
namespace {

constexpr int kRecords = kMaxRecords;

// Keys reach the program only when it waits (the "No match" message), so a
// walk that polls for a waiting key sees none.
using Typist = test::TypistDevice;

void PutField(DbState& db, int slot, int k, int type, int width, int link = 0) {
  auto w = [&](int word, int v) {
    db.FieldTable(20 * k + word, slot) = static_cast<std::int16_t>(v);
  };
  w(fword::kRow, k + 2);
  w(fword::kFirstColumn, 10);
  w(fword::kLastColumn, 9 + width);
  w(fword::kWidth, width);
  w(fword::kType, type);
  w(fword::kLinkField, link);
}

// One form of 32,765 records (TEXT name of 20, INTEGER), the last named
// "Zebra"; the same file serves as slot 1 and as the linked form in slot 2.
struct Fixture {
  Fixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "enginebenchXXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    db.DataPath = dir.string() + "/";
    for (int slot : {1, 2}) {
      db.FieldTable(0, slot) = 2;
      db.FieldTable(1, slot) = 23;
      PutField(db, slot, 1, ftcode::kText, 20);
      PutField(db, slot, 2, ftcode::kInteger, 2);
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(kRecords) * 23);
    for (int r = 1; r <= kRecords; ++r) {
      std::string name = r == kRecords ? "Zebra" : "Customer " + std::to_string(r);
      name.resize(20, ' ');
      data += " " + name + StoreInt16(static_cast<std::int16_t>(r % 1000));
    }
    std::ofstream(dir / "MAIN.DAT", std::ios::binary) << data;
    std::ofstream(dir / "LINK.DAT", std::ios::binary) << data;
    OpenDataFile(db, db.DataPath + "MAIN.DAT", 1);
    OpenDataFile(db, db.DataPath + "LINK.DAT", 2);
    db.RecordCount = CountRecords(db, 1);
    // The index of field 1 in memory.
    db.IndexKeys[1].assign(static_cast<std::size_t>(kRecords) + 501, 0);
    for (int r = 1; r <= kRecords; ++r) {
      LoadRecordBytes(db, 1, r);
      db.IndexKeys[1][static_cast<std::size_t>(r)] =
          static_cast<std::int16_t>(SaveKey(ftcode::kText, RecordField(db, 1, 1)));
    }
    db.IndexField[1] = 1;
  }
  ~Fixture() {
    CloseAll(pc);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A query on field 1 from record 1 forwards.
  void Query(const std::string& text, bool indexed) {
    db.FieldTable(20 + fword::kIndexed, 1) = indexed ? 1 : 0;
    e.ClearQuery();
    e.QueryText[1] = text;
    e.QueryRange[1] = {1, 0};
    db.CurrentRecord = 1;
  }

  std::filesystem::path dir;
  Typist device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
  FormEngine e{db};
};

void BM_QueryLastRecordNoIndex(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.Query("ZEB", false);
    SearchForm(f.e, 1);
  }
  if (f.db.CurrentRecord != kRecords) state.SkipWithError("not found");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QueryLastRecordNoIndex)->Unit(benchmark::kMillisecond);

void BM_QueryNothingNoIndex(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.Query("NOBODY", false);
    f.device.type("x");  // answers "No match was found"
    SearchForm(f.e, 1);
  }
  if (f.db.CurrentRecord != kRecords + 1) state.SkipWithError("found something");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QueryNothingNoIndex)->Unit(benchmark::kMillisecond);

void BM_QueryLastRecordIndexed(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.Query("ZEB", true);
    SearchForm(f.e, 1);
  }
  if (f.db.CurrentRecord != kRecords) state.SkipWithError("not found");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_QueryLastRecordIndexed)->Unit(benchmark::kMillisecond);

void BM_LookupLastLinkedRecord(benchmark::State& state) {
  Fixture f;
  // Field 1 of the current form: a LINKCOPY of field 1 of the form in slot 2.
  PutField(f.db, 1, 1, ftcode::kLinkCopy, 20, 1);
  f.db.FieldTable(20 + 10, kLinkColumn) = 2;
  for (auto _ : state) {
    f.e.ClearLookup();
    f.e.LookupText[1] = "ZEB";
    f.e.LookupField = 1;
    f.e.LookupDirection = 1;
    f.e.LookupPosition = 1;
    f.e.LookupCount = kRecords;
    LookupLinked(f.e);
  }
  if (f.e.LookupPosition != kRecords) state.SkipWithError("not found");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LookupLastLinkedRecord)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vwk
