// A data file of arbitrary bytes shown record by record through a form of
// every field type (with linked and choice fields over a fuzzed linked data
// file), each field on its own as well; writing a record back unchanged
// leaves its bytes as they were.
#include "VWK-DB/engine/form_display.h"
#include "fuzz/form_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  FuzzedDataProvider in(data, size);
  const std::string linkedData = in.ConsumeRandomLengthString(1000);
  const std::string formData = in.ConsumeRemainingBytesAsString();
  fuzz::WriteForms(formData, linkedData);

  test::FakeDevice device;
  device.idleLimit = 4;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  FormEngine e(db);
  try {
    fuzz::OpenEveryTypeForm(db, false);
    ShowForm(e);
    const int n = FieldCount(db, 1);
    const int length = RecordLength(db, 1);
    for (int r = 1; r <= db.RecordCount && r <= 16; ++r) {
      ShowRecord(e, r, 0, 1);
      for (int k = 1; k <= n; ++k) ShowRecord(e, r, k, 1);
      ReadDataRecord(db, 1, r);
      std::vector<std::uint8_t> before(static_cast<std::size_t>(length));
      ReadBytes(pc, 1, static_cast<std::int64_t>(r - 1) * length, before);
      WriteDataRecord(db, 1, r);
      std::vector<std::uint8_t> after(static_cast<std::size_t>(length));
      ReadBytes(pc, 1, static_cast<std::int64_t>(r - 1) * length, after);
      if (before != after) abort();
    }
    ShowBlankRecord(e);
  } catch (const DosError&) {
  } catch (const InputClosed&) {
  }
  CloseAll(pc);
  return 0;
}
