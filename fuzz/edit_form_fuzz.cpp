// Key and mouse streams into the record editing loop of a form of every
// field type (links, choices, indexes), over a fuzz-chosen start of records.
// Whatever is typed, every record in the data file stays whole: the file is
// a whole number of records and each status byte is a blank or the deletion
// mark.
#include "VWK-DB/engine/edit_form.h"
#include "fuzz/form_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  FuzzedDataProvider in(data, size);
  const int records = in.ConsumeIntegralInRange<int>(0, 6);
  const int length = fuzz::Definition(fuzz::EveryType())[1];
  std::string formData;
  for (int r = 0; r < records; ++r) {
    std::string rec = " " + in.ConsumeBytesAsString(static_cast<std::size_t>(length - 1));
    rec.resize(static_cast<std::size_t>(length), ' ');
    formData += rec;
  }
  std::string linked;
  for (const char* name : {"Acme", "Beta", "Gamma"}) {
    std::string rec = std::string(" ") + name;
    rec.resize(21, ' ');
    rec += std::string("\x05\x00", 2);
    linked += rec;
  }
  fuzz::WriteForms(formData, linked);
  fuzz::RemoveFile("NAMEIDX.NDX");
  fuzz::RemoveFile("NUMIDX.NDX");

  test::FakeDevice device;
  device.idleLimit = 8;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  FormEngine e(db);
  fuzz::QueueKeys(device, in, 3000);
  try {
    fuzz::OpenEveryTypeForm(db, true);
    EditForm(e);
    if (db.IndexDirty) SaveIndexes(db);
  } catch (const InputClosed&) {
  } catch (const DosError&) {
  }
  CloseAll(pc);
  std::ifstream f(fuzz::ScratchDir() + "FORM.DAT", std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (after.size() % static_cast<std::size_t>(length) != 0) abort();
  for (std::size_t at = 0; at < after.size(); at += static_cast<std::size_t>(length))
    if (after[at] != ' ' && after[at] != kDeletedMark) abort();
  return 0;
}
