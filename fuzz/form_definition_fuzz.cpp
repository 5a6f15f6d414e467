// A .FRM image of arbitrary words (and a linked form's .FRM when the
// fuzzer names one "LINKA"): loading and checking it, describing every
// field, resolving the linked forms, the record layout of the data files and
// the choice lists. A definition that passes the check must lay every field
// inside the record.
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "fuzz/fuzz_forms.h"

namespace {

void CheckLayout(const vwk::DbState& db, int slot) {
  const vwk::RecordBinding& b = db.Binding[static_cast<std::size_t>(slot)];
  if (!b.open) return;
  if (b.offset.size() != b.width.size()) abort();
  if (static_cast<int>(b.record.size()) != b.length) abort();
  for (std::size_t i = 0; i < b.offset.size(); ++i)
    if (b.offset[i] < 0 || b.width[i] < 0 || b.offset[i] + b.width[i] > b.length) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  FuzzedDataProvider in(data, size);
  const std::string form = in.ConsumeRandomLengthString(8000);
  const std::string linked = in.ConsumeRandomLengthString(4000);
  const std::string formData = in.ConsumeRandomLengthString(2000);
  const std::string linkedData = in.ConsumeRemainingBytesAsString();
  fuzz::PutFile("FORM.FRM", fuzz::ImageFile(form));
  fuzz::PutFile("LINKA.FRM", fuzz::ImageFile(linked));
  fuzz::PutFile("FORM.DAT", formData);
  fuzz::PutFile("LINKA.DAT", linkedData);

  test::FakeDevice device;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  db.DataPath = fuzz::ScratchDir();
  try {
    if (!LoadFormDefinition(db, db.DataPath + "FORM.FRM", 1)) return 0;
    const auto column = db.FieldTable.column(1);
    const int verdict =
        CheckFormDefinition(std::span<const std::int16_t>(column.data(), column.size()));
    if (verdict != 0 && verdict != 5 && verdict != 50) abort();
    try {
      OpenDataFile(db, db.DataPath + "FORM.DAT", 1);
    } catch (const DosError& e) {
      if (verdict == 0) abort();  // a usable definition always opens
      CloseAll(pc);
      return 0;
    }
    if (verdict != 0) abort();
    CheckLayout(db, 1);
    OpenLinkedForms(db);
    for (int s = 2; s <= MaxFormSlots; ++s) CheckLayout(db, s);
    const int n = FieldCount(db, 1);
    for (int k = 1; k <= n; ++k) {
      const FieldDescription d = DescribeField(db, k);
      if (d.dataSlot < 1 || d.dataSlot > MaxFormSlots) abort();
      if (!IsFieldType(d.type)) abort();
    }
    BuildLookupLists(db);
    for (int j = 0; j <= db.LookupList.hi2(); ++j) ReadLookupColumn(db, j);
    const int records = CountRecords(db, 1);
    for (int r = 1; r <= records && r <= 20; ++r) {
      ReadDataRecord(db, 1, r);
      for (int i = 0; i <= n; ++i) RecordField(db, 1, i);
    }
  } catch (const DosError&) {
  }
  CloseAll(pc);
  return 0;
}
