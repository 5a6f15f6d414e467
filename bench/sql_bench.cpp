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
//   BM_Sql_Between101      SELECT count(name) FROM people WHERE no BETWEEN 1000
//                          AND 1100 (101 rows, both ends bound the index keys)
//   BM_Sql_NoAboveZero     ... WHERE no > 0 (every record: the walk is cheaper)
//   BM_Sql_NoEquals        ... WHERE no = 17000
//   BM_Sql_Native*         the same three on a native SQLite table of the same
//                          rows (name, no) with an index on no, in memory
//   BM_Sql_RangeIndex/X    ... WHERE no BETWEEN 1 AND X through the index
//                          whatever it costs, and BM_Sql_RangeWalk/X the same
//                          with +no (a walk): the crossing point of the two
//                          sets kHitCost (VWK-DB/view/form_view.h)
//   BM_Sql_Scattered*      name LIKE 'Ba%': 1,311 hits 25 records apart, through
//                          PEOPLE's index and as a walk of SCAN (no index)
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
  state.counters["reads"] = static_cast<double>(stats.reads);
  state.counters["records_kept"] = static_cast<double>(stats.recordsKept);
  state.counters["index_used"] = stats.index.empty() ? 0 : 1;
}

// The same rows as a native SQLite table (from bench.db, which
// bench/generate loads from SCAN's export), indexed on no, in memory.
void RunNative(benchmark::State& state, const char* sql, const std::string& expected) {
  const fs::path db = SqlFormsDir() / "bench.db";
  if (!fs::exists(db)) {
    state.SkipWithError("no bench.db: run bench/generate with sqlite3 installed");
    return;
  }
  sqlite3* conn = nullptr;
  sqlite3_open(":memory:", &conn);
  const std::string load = "ATTACH '" + db.string() +
                           "' AS src; CREATE TABLE native AS SELECT CAST(Record AS INTEGER) AS "
                           "record, Name AS name, CAST(No AS INTEGER) AS no FROM src.t; "
                           "CREATE INDEX native_no ON native(no); DETACH src;";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_exec(conn, load.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(conn));
    sqlite3_close(conn);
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
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
  if (got != expected) state.SkipWithError(("unexpected result " + got).c_str());
}

void BM_Sql_Between101(benchmark::State& state) {
  RunQuery(state, "SELECT count(name) FROM people WHERE no BETWEEN 1000 AND 1100", "101");
}
BENCHMARK(BM_Sql_Between101)->Unit(benchmark::kMicrosecond);

void BM_Sql_NativeBetween101(benchmark::State& state) {
  RunNative(state, "SELECT count(name) FROM native WHERE no BETWEEN 1000 AND 1100", "101");
}
BENCHMARK(BM_Sql_NativeBetween101)->Unit(benchmark::kMicrosecond);

void BM_Sql_NoAboveZero(benchmark::State& state) {
  RunQuery(state, "SELECT count(name) FROM people WHERE no > 0", "32765");
}
BENCHMARK(BM_Sql_NoAboveZero)->Unit(benchmark::kMicrosecond);

void BM_Sql_NoAboveZeroWalk(benchmark::State& state) {
  RunQuery(state, "SELECT count(name) FROM people WHERE +no > 0", "32765");
}
BENCHMARK(BM_Sql_NoAboveZeroWalk)->Unit(benchmark::kMicrosecond);

void BM_Sql_NativeNoAboveZero(benchmark::State& state) {
  RunNative(state, "SELECT count(name) FROM native WHERE no > 0", "32765");
}
BENCHMARK(BM_Sql_NativeNoAboveZero)->Unit(benchmark::kMicrosecond);

void BM_Sql_NoEquals(benchmark::State& state) {
  RunQuery(state, "SELECT count(name) FROM people WHERE no = 17000", "1");
}
BENCHMARK(BM_Sql_NoEquals)->Unit(benchmark::kMicrosecond);

void BM_Sql_NativeNoEquals(benchmark::State& state) {
  RunNative(state, "SELECT count(name) FROM native WHERE no = 17000", "1");
}
BENCHMARK(BM_Sql_NativeNoEquals)->Unit(benchmark::kMicrosecond);

void BM_Sql_RangeIndex(benchmark::State& state) {
  const std::string sql =
      "SELECT count(name) FROM people WHERE no BETWEEN 1 AND " + std::to_string(state.range(0));
  RunQuery(state, sql.c_str(), std::to_string(state.range(0)));
}
BENCHMARK(BM_Sql_RangeIndex)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32765)
    ->Unit(benchmark::kMicrosecond);

void BM_Sql_RangeWalk(benchmark::State& state) {
  const std::string sql =
      "SELECT count(name) FROM people WHERE +no BETWEEN 1 AND " + std::to_string(state.range(0));
  RunQuery(state, sql.c_str(), std::to_string(state.range(0)));
}
BENCHMARK(BM_Sql_RangeWalk)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32765)
    ->Unit(benchmark::kMicrosecond);

// Hits one in 25 records apart (every 25th name starts with "Ba"): each hit
// its own read. Through PNAME.NDX, and as a walk (+name).
void BM_Sql_ScatteredIndex(benchmark::State& state) {
  RunQuery(state, "SELECT count(name) FROM people WHERE name LIKE 'Ba%'", "1311");
}
BENCHMARK(BM_Sql_ScatteredIndex)->Unit(benchmark::kMicrosecond);

// The walk with the same test on the stored bytes: SCAN holds the same
// records without an index.
void BM_Sql_ScatteredWalk(benchmark::State& state) {
  RunQuery(state, "SELECT count(name) FROM scan WHERE name LIKE 'Ba%'", "1311");
}
BENCHMARK(BM_Sql_ScatteredWalk)->Unit(benchmark::kMicrosecond);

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
