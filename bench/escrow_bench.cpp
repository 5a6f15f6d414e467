// escrow at 10,000 records: the report of the escrow file into a disk file,
// and one transfer between account files of 10,000 records each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "escrow/account_files.h"
#include "escrow/escrow_state.h"
#include "escrow/report.h"
#include "escrow/transfer.h"
#include "services/files.h"
#include "tests/support/fake_device.h"

namespace vwk::escrow {
namespace {

constexpr int kRecords = 10000;

// Record 1 is an opening record with a blank mark and no amount; the other 9,999 carry the given
// mark and amount. Each balance is the running total, so with an amount of 10 the last record
// holds 99,990.
std::string Journal(std::uint8_t mark, double amount) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(kRecords) * kRecordLength);
  double balance = 0;
  for (int n = 1; n <= kRecords; ++n) {
    AccountRecord r;
    r.mark = n == 1 ? ' ' : mark;
    // The remainder keeps the dates between 3000 and 3799, well inside 16 bits; they start again
    // at 3000 with record 800.
    r.date = static_cast<std::int16_t>(3000 + n % 800);
    r.amount = n == 1 ? 0 : amount;
    balance += r.amount;
    r.balance = balance;
    r.description = " Deposit to escrow ";
    r.secondText = " withdraw from checking ";
    const AccountRecord::Bytes b = r.encode();
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

struct Account {
  Account() {
    std::string templ = (std::filesystem::temp_directory_path() / "escrowbenchXXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    st.DataPath1 = dir.string() + "/";
    st.AccountName = "HOME";
    std::ofstream(dir / "HOME.ESC", std::ios::binary) << Journal('+', 10);
    std::ofstream(dir / "HOME.CHK", std::ios::binary) << Journal(251, 25);
    std::ofstream(dir / "HOME.bal", std::ios::binary) << "100000,1,\"bench\"\r\n";
    // The streams above are temporaries that close at the end of their statements, so their bytes
    // are in the files before the channels open them.
    OpenFile(t.pc, kEscrowChannel, st.DataPath() + "HOME.ESC", FileMode::kRandom, kRecordLength);
    OpenFile(t.pc, kCheckChannel, st.DataPath() + "HOME.CHK", FileMode::kRandom, kRecordLength);
  }
  ~Account() {
    // Closes the channels before their directory goes; the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    CloseAll(t.pc);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  test::TestPc t;
  EscrowState st;
};

void BM_ReportToDiskFile(benchmark::State& state) {
  Account a;
  const std::string out = a.st.DataPath() + "OUT.RPT";
  std::int64_t bytes = 0;
  for (auto _ : state) {
    OpenFile(a.t.pc, 3, out, FileMode::kOutput);
    ChannelSink sink(a.t.pc, 3, false);
    PrintSheets(a.t.pc, a.st, sink, 1, kRecords, 55);
    sink.flush();
    // Measured after the flush and before the close, because the length is asked of the open
    // channel.
    bytes = FileLength(a.t.pc, 3);
    CloseFile(a.t.pc, 3);
  }
  state.counters["records"] = kRecords;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportToDiskFile)->Unit(benchmark::kMillisecond);

// Argument 1: synced to the disk before the transfer counts as done (the
// default); 0: VWK_SYNC=0.
void BM_TransferOn10000Records(benchmark::State& state) {
  // Built once for the whole loop, so later iterations work on the files as earlier transfers left
  // them.
  Account a;
  a.t.files.setSyncEnabled(state.range(0) != 0);
  for (auto _ : state) {
    a.t.device.type("100\rY");
    TransferFunds(a.t.pc, a.st, TransferKind::kDepositToEscrow);
  }
  state.counters["records"] = kRecords;
  // kAvgIterations divides the total by the iterations: the figure is syncs per transfer.
  state.counters["syncs"] = benchmark::Counter(static_cast<double>(a.t.files.counters().syncs),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TransferOn10000Records)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vwk::escrow
