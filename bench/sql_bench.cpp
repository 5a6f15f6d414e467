// SQL over the generated benchmark data (bench/generate) through the vwkdb
// module, to set beside BM_Cmp_QueryScan (the program's own query by form of
// the same 32,765 SCAN records):
//
//   BM_Sql_ScanLike        SELECT rowid FROM scan WHERE name LIKE 'XYZ%' LIMIT 1
//                          (the query by form's criterion; only the last
//                          record matches, no index)
//   BM_Sql_ScanUnpushed    the same with upper(name): SQLite tests every
//                          decoded name itself
//   BM_Sql_CountAll        SELECT count(*) FROM scan
//   BM_Sql_SumAmount       SELECT count(amount) FROM scan WHERE amount >= 0 (a
//                          MONEY column tested and decoded per record)
//   BM_Sql_IndexedName     SELECT rowid FROM people WHERE name LIKE 'XYZ%'
//                          through PNAME.NDX
//   BM_Sql_IndexedNumber   SELECT name FROM people WHERE no = 32765 through
//                          PNO.NDX
//
// Each iteration runs a prepared statement on a warm connection; every run
// reads the live files again.
#ifdef VWK_HAVE_SQLITE
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tools/sqlite/sql_command.h"
#include "tools/sqlite/vwkdb_module.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

fs::path SqlFormsDir() {
  const char* env = std::getenv("VWK_BENCH_DATA");
  const fs::path root =
      env != nullptr && *env != '\0' ? fs::path(env) : fs::path(VWK_BENCH_DEFAULT_DATA);
  return fs::absolute(root / "forms");
}

// PEOPLE's index files as the program builds them when it opens the form.
void EnsureIndexes() {
  const fs::path dir = SqlFormsDir();
  if (fs::exists(dir / "PNAME.NDX") && fs::exists(dir / "PNO.NDX")) return;
  test::TypistDevice device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
  db.DataPath = dir.string() + "/";
  if (!LoadFormDefinition(db, db.DataPath + "PEOPLE.FRM", 1)) return;
  OpenDataFile(db, db.DataPath + "PEOPLE.DAT", 1);
  db.FormOpen = 1;
  db.RecordCount = CountRecords(db, 1);
  OpenLinkedForms(db);
  db.IndexField.fill(0);
  LoadIndexes(db);
  CloseAll(pc);
}

void RunQuery(benchmark::State& state, const char* sql, const std::string& expected) {
  const fs::path dir = SqlFormsDir();
  if (!fs::exists(dir / "SCAN.DAT") || !fs::exists(dir / "PEOPLE.DAT")) {
    state.SkipWithError(
        "no benchmark data: run bench/generate BUILD OUT and set VWK_BENCH_DATA=OUT");
    return;
  }
  EnsureIndexes();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  try {
    forms::DeclareApplication(db, (dir / "BENCH.VSL").string());
  } catch (const forms::ToolError& e) {
    state.SkipWithError(e.message.c_str());
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  std::string got;
  for (auto _ : state) {
    sqlite3_reset(stmt);
    got.clear();
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      got = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    benchmark::DoNotOptimize(got);
  }
  const forms::ScanStats stats = forms::LastScanStats();
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (got != expected) state.SkipWithError(("unexpected result " + got).c_str());
  state.counters["records_read"] = static_cast<double>(stats.recordsRead);
  state.counters["index_used"] = stats.index.empty() ? 0 : 1;
}

void BM_Sql_ScanLike(benchmark::State& state) {
  RunQuery(state, "SELECT rowid FROM scan WHERE name LIKE 'XYZ%' LIMIT 1", "32765");
}
BENCHMARK(BM_Sql_ScanLike)->Unit(benchmark::kMillisecond);

void BM_Sql_ScanUnpushed(benchmark::State& state) {
  RunQuery(state, "SELECT rowid FROM scan WHERE upper(name) LIKE 'XYZ%' LIMIT 1", "32765");
}
BENCHMARK(BM_Sql_ScanUnpushed)->Unit(benchmark::kMillisecond);

void BM_Sql_CountAll(benchmark::State& state) {
  RunQuery(state, "SELECT count(*) FROM scan", "32765");
}
BENCHMARK(BM_Sql_CountAll)->Unit(benchmark::kMillisecond);

void BM_Sql_SumAmount(benchmark::State& state) {
  RunQuery(state, "SELECT count(amount) FROM scan WHERE amount >= 0", "32765");
}
BENCHMARK(BM_Sql_SumAmount)->Unit(benchmark::kMillisecond);

void BM_Sql_IndexedName(benchmark::State& state) {
  RunQuery(state, "SELECT rowid FROM people WHERE name LIKE 'XYZ%'", "32765");
}
BENCHMARK(BM_Sql_IndexedName)->Unit(benchmark::kMicrosecond);

void BM_Sql_IndexedNumber(benchmark::State& state) {
  RunQuery(state, "SELECT name FROM people WHERE no = 32765", "Xyzzy Widgets");
}
BENCHMARK(BM_Sql_IndexedNumber)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vwk
#endif  // VWK_HAVE_SQLITE
