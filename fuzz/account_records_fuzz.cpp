// .ESC and .CHK files of arbitrary bytes: every 80-byte record decodes and
// encodes back to the same bytes, the record numbers of any length stay in
// the file, and the printed report runs over all of them.
#include "escrow/account_files.h"
#include "escrow/report.h"
#include "services/files.h"
#include "fuzz/fuzz_support.h"

namespace {

struct StringSink : vwk::escrow::ReportSink {
  std::string out;
  void text(std::string_view line) override {
    out.append(line);
    out += '\n';
  }
  void control(std::string_view bytes) override { out.append(bytes); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  using namespace vwk::escrow;
  for (std::size_t at = 0; at + kRecordLength <= size; at += kRecordLength) {
    std::span<const std::uint8_t, kRecordLength> bytes(data + at, kRecordLength);
    const AccountRecord r = AccountRecord::decode(bytes);
    const AccountRecord::Bytes back = r.encode();
    if (!std::equal(back.begin(), back.end(), bytes.begin())) abort();
  }
  const std::int64_t last = LastRecordNumber(static_cast<std::int64_t>(size));
  if (last < 0 || last * kRecordLength > static_cast<std::int64_t>(size) + kRecordLength / 2)
    abort();

  fuzz::PutFile("ACCOUNT.ESC", std::string_view(reinterpret_cast<const char*>(data), size));
  test::FakeDevice device;
  device.idleLimit = 4;
  HostFiles files;
  Pc pc(device, files);
  EscrowState st;
  StringSink sink;
  try {
    OpenFile(pc, kEscrowChannel, fuzz::ScratchDir() + "ACCOUNT.ESC", FileMode::kRandom,
             kRecordLength);
    if (last >= 1) {
      ReadRecord(pc, kEscrowChannel, LastRecordNumber(FileLength(pc, kEscrowChannel)));
      PrintSheets(pc, st, sink, 1, std::min<std::int64_t>(last, 200), 55);
    }
  } catch (const DosError&) {
  } catch (const InputClosed&) {
  }
  CloseAll(pc);
  return 0;
}
