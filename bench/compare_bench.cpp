// Side-by-side figures on the generated benchmark data (bench/generate; the
// directory is named by VWK_BENCH_DATA, default build-perf/bench-data):
//
//   BM_Cmp_QueryScan/quiet        query by form without an index over the
//                                 32,765 SCAN records (only the last one
//                                 matches "XYZ"), keys polled from a device
//                                 without system calls
//   BM_Cmp_QueryScan/terminal     the same with a device whose poll costs
//                                 what the terminal's does (two system calls)
//   BM_Cmp_ScanFloor              one read of the whole data file and a
//                                 memcmp per record
//   BM_Cmp_SqliteScan             SELECT rowid FROM t WHERE upper(name) LIKE
//                                 'XYZ%' LIMIT 1 on the same rows (table from
//                                 the CSV export, no index, connection warm)
//   BM_Cmp_QueryIndexed           the same criterion through the Name index
//   BM_Cmp_OpenForm/build         the whole program opening PEOPLE from the
//                                 command line with both index files missing
//                                 (built from scratch) and four 32,765-record
//                                 linked forms feeding the choice lists, then
//                                 Escape
//   BM_Cmp_OpenForm/load          the same with the index files present
//   BM_Cmp_FormBytes              bytes a terminal receives for the PEOPLE
//                                 form showing its last record, drawn from
//                                 scratch, and for one character typed into
//                                 the Name field afterwards
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "VWK-DB/control/program.h"
#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/engine/search.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/presenter.h"
#include "services/files.h"
#include "tests/support/fake_device.h"
#include "tests/support/run_words.h"

#ifdef VWK_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace vwk {
namespace {

namespace fs = std::filesystem;

constexpr int kRecords = kMaxRecords;

fs::path FormsDir() {
  const char* env = std::getenv("VWK_BENCH_DATA");
  const fs::path root =
      env != nullptr && *env != '\0' ? fs::path(env) : fs::path(VWK_BENCH_DEFAULT_DATA);
  return fs::absolute(root / "forms");
}

bool HaveData(benchmark::State& state) {
  if (fs::exists(FormsDir() / "SCAN.DAT") && fs::exists(FormsDir() / "PEOPLE.DAT")) return true;
  state.SkipWithError("no benchmark data: run bench/generate BUILD OUT and set VWK_BENCH_DATA=OUT");
  return false;
}

// Keys reach the program only when it waits, as a person types them while
// it shows a screen; a walk that polls for a waiting key sees none.
using Typist = test::TypistDevice;

// A poll with the terminal device's system calls: a drain of the signal
// pipe and a zero-timeout poll of the input descriptor.
class TerminalLike : public Typist {
 public:
  TerminalLike() {
    if (::pipe(signals_) != 0 || ::pipe(input_) != 0) std::abort();
    ::fcntl(signals_[0], F_SETFL, O_NONBLOCK);
  }
  ~TerminalLike() override {
    for (int fd : {signals_[0], signals_[1], input_[0], input_[1]}) ::close(fd);
  }
  std::optional<InputEvent> poll() override {
    char buf[64];
    while (::read(signals_[0], buf, sizeof buf) > 0) {
    }
    pollfd in{input_[0], POLLIN, 0};
    (void)::poll(&in, 1, 0);
    return Typist::poll();
  }

 private:
  int signals_[2] = {-1, -1};
  int input_[2] = {-1, -1};
};

// One form opened in process: its definition in slot 1 and its data file on
// channel 1, as Open Form leaves them.
template <typename DeviceT>
struct OpenedForm {
  explicit OpenedForm(const std::string& form) {
    db.DataPath = FormsDir().string() + "/";
    if (!LoadFormDefinition(db, db.DataPath + form + ".FRM", 1)) std::abort();
    db.FormName = form;
    OpenDataFile(db, db.DataPath + form + ".DAT", 1);
    db.FormOpen = 1;
    db.RecordCount = CountRecords(db, 1);
  }
  ~OpenedForm() {
    try {
      CloseAll(pc);
    } catch (const DosError&) {
    }
  }
  // A query of "XYZ" on field 1 (Name) from record 1 forwards.
  void Query() {
    e.ClearQuery();
    e.QueryText[1] = "XYZ";
    e.QueryRange[1] = {1, 0};
    db.CurrentRecord = 1;
  }
  DeviceT device;
  HostFiles files;
  Pc pc{device, files};
  DbState db{pc};
  FormEngine e{db};
};

template <typename DeviceT>
void BM_Cmp_QueryScan(benchmark::State& state) {
  if (!HaveData(state)) return;
  OpenedForm<DeviceT> f("SCAN");
  for (auto _ : state) {
    f.Query();
    SearchForm(f.e, 1);
  }
  if (f.db.CurrentRecord != kRecords) state.SkipWithError("not found at the last record");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Cmp_QueryScan<Typist>)->Name("BM_Cmp_QueryScan/quiet")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cmp_QueryScan<TerminalLike>)
    ->Name("BM_Cmp_QueryScan/terminal")
    ->Unit(benchmark::kMillisecond);

void BM_Cmp_ScanFloor(benchmark::State& state) {
  if (!HaveData(state)) return;
  const std::string path = (FormsDir() / "SCAN.DAT").string();
  constexpr std::size_t kLength = 202;
  std::vector<char> bytes(fs::file_size(path));
  long found = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("read failed");
      return;
    }
    ::close(fd);
    found = 0;
    for (std::size_t at = 0; at + kLength <= bytes.size(); at += kLength) {
      if (std::memcmp(bytes.data() + at + 1, "Xyz", 3) == 0) {
        found = static_cast<long>(at / kLength) + 1;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != kRecords) state.SkipWithError("not found at the last record");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Cmp_ScanFloor)->Unit(benchmark::kMillisecond);

#ifdef VWK_HAVE_SQLITE
void BM_Cmp_SqliteScan(benchmark::State& state) {
  if (!HaveData(state)) return;
  const std::string path = (FormsDir() / "bench.db").string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("bench.db cannot be opened");
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE upper(name) LIKE 'XYZ%' LIMIT 1", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  sqlite3_int64 row = 0;
  for (auto _ : state) {
    sqlite3_reset(stmt);
    row = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (row != kRecords) state.SkipWithError("not found at the last record");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Cmp_SqliteScan)->Unit(benchmark::kMillisecond);
#endif

void BM_Cmp_QueryIndexed(benchmark::State& state) {
  if (!HaveData(state)) return;
  OpenedForm<Typist> f("PEOPLE");
  OpenLinkedForms(f.db);
  f.db.IndexField.fill(0);
  LoadIndexes(f.db);  // builds the index files when missing
  for (auto _ : state) {
    f.Query();
    SearchForm(f.e, 1);
  }
  if (f.db.CurrentRecord != kRecords) state.SkipWithError("not found at the last record");
}
BENCHMARK(BM_Cmp_QueryIndexed)->Unit(benchmark::kMicrosecond);

// The whole program in process from its command line: start-up, the form
// opened from the command line, Escape.
void RunPeople(Typist& device) {
  HostFiles files;
  Pc pc(device, files, 25);
  device.keys({"\x1b"});
  try {
    RunForms(pc, "BENCH PEOPLE");
  } catch (const InputClosed&) {
  }
}

void BM_Cmp_OpenForm(benchmark::State& state) {
  if (!HaveData(state)) return;
  const bool build = state.range(0) != 0;
  const fs::path dir = FormsDir();
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  Typist device;
  RunPeople(device);  // the index files exist from here on
  for (auto _ : state) {
    if (build) {
      state.PauseTiming();
      fs::remove(dir / "PNAME.NDX");
      fs::remove(dir / "PNO.NDX");
      state.ResumeTiming();
    }
    RunPeople(device);
  }
  if (!fs::exists(dir / "PNAME.NDX") || !fs::exists(dir / "PNO.NDX"))
    state.SkipWithError("the index files were not built");
  fs::current_path(previous);
}
BENCHMARK(BM_Cmp_OpenForm)->ArgName("build")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Renders the screen at every wait for a key as the terminal device would:
// the bytes of the change since the last frame, and the bytes of the same
// screen drawn from scratch.
class Recorder : public Typist {
 public:
  Presenter presenter;
  std::vector<std::size_t> changeBytes;
  std::vector<std::size_t> fullBytes;
  void present(const CellGrid& screen) override {
    std::string out;
    presenter.render(screen, out);
  }
  void wait(const CellGrid& screen, std::optional<double> deadline) override {
    std::string out;
    presenter.render(screen, out);
    std::string full;
    Presenter fresh;
    fresh.render(screen, full);
    changeBytes.push_back(out.size());
    fullBytes.push_back(full.size());
    Typist::wait(screen, deadline);
  }
};

void BM_Cmp_FormBytes(benchmark::State& state) {
  if (!HaveData(state)) return;
  const fs::path previous = fs::current_path();
  fs::current_path(FormsDir());
  std::size_t formBytes = 0, typedBytes = 0;
  for (auto _ : state) {
    Recorder device;
    HostFiles files;
    Pc pc(device, files, 25);
    // PgUp from the new record shows the last record; then one character is
    // typed into the Name field.
    device.keys({std::string{'\0', 73}});
    device.type("q");
    device.keys({"\x1b", "\x1b"});
    try {
      RunForms(pc, "BENCH PEOPLE");
    } catch (const InputClosed&) {
    }
    // Waits: the blank form, the record, the typed character, ...
    if (device.changeBytes.size() < 3) {
      state.SkipWithError("fewer frames than expected");
      break;
    }
    formBytes = device.fullBytes[1];
    typedBytes = device.changeBytes[2];
  }
  state.counters["record_frame_bytes"] = static_cast<double>(formBytes);
  state.counters["typed_char_bytes"] = static_cast<double>(typedBytes);
  fs::current_path(previous);
}
BENCHMARK(BM_Cmp_FormBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vwk
