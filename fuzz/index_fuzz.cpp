// .NDX files of arbitrary bytes beside a data file: loading the indexes of
// a form (rebuilding stale ones), scanning, updating and saving keys. Every
// loaded key array covers all records and scans stay inside them.
#include "fuzz/form_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  FuzzedDataProvider in(data, size);
  const std::string nameIndex = in.ConsumeRandomLengthString(2000);
  const std::string numIndex = in.ConsumeRandomLengthString(2000);
  const std::string linkedIndex = in.ConsumeRandomLengthString(500);
  const int scanValue = in.ConsumeIntegral<std::int16_t>();
  const int scanMode = in.ConsumeIntegralInRange<int>(-1, 1);
  const std::string formData = in.ConsumeRemainingBytesAsString();
  fuzz::WriteForms(formData, std::string(42, 'x'));
  fuzz::PutFile("NAMEIDX.NDX", nameIndex);
  fuzz::PutFile("NUMIDX.NDX", numIndex);
  fuzz::PutFile("LNAMEIDX.NDX", linkedIndex);

  test::FakeDevice device;
  device.idleLimit = 4;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  try {
    fuzz::OpenEveryTypeForm(db, true);
    for (int k = 1; k <= MaxFormSlots; ++k) {
      const auto& keys = db.IndexKeys[static_cast<std::size_t>(k)];
      const int field = db.IndexField[static_cast<std::size_t>(k)];
      if (field == 0) continue;
      // An own index covers every record (a linked form's index has its own
      // count).
      if (field <= FieldCount(db, 1) && keys.size() < static_cast<std::size_t>(db.RecordCount) + 1)
        abort();
      int p = 1;
      ScanIndex(db, p, 1, k, scanValue, scanMode, db.RecordCount);
      if (p < 0 || p > db.RecordCount) abort();
      p = db.RecordCount;
      ScanIndex(db, p, -1, k, scanValue, scanMode, db.RecordCount);
      if (p < 0 || p > db.RecordCount) abort();
    }
    if (db.RecordCount > 0) {
      ReadDataRecord(db, 1, 1);
      UpdateKey(db, 1, 1);
      UpdateKey(db, 3, 1);
    }
    SaveIndexes(db);
  } catch (const DosError&) {
  } catch (const InputClosed&) {
  }
  CloseAll(pc);
  return 0;
}
