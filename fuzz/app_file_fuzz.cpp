// An application file of arbitrary bytes: loading it, the form list, and
// drawing every listed form (and its help screen) from the loaded image.
#include "VWK-DB/engine/form_display.h"
#include "VWK-DB/files/app_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vwk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Half the inputs as they come (header and all), half as a well-formed
  // header around the bytes, so the fuzzer reaches the directory quickly.
  const bool raw = size > 0 && (data[0] & 1) != 0;
  fuzz::PutFile("APP.VSL", raw ? std::string(bytes) : fuzz::ImageFile(bytes.substr(size ? 1 : 0)));

  test::FakeDevice device;
  device.idleLimit = 4;
  HostFiles files;
  Pc pc(device, files);
  DbState db(pc);
  FormEngine e(db);
  try {
    LoadApplication(db, fuzz::ScratchDir() + "APP.VSL");
  } catch (const DosError&) {
    return 0;
  }
  const std::vector<std::string> list = FormList(db);
  const int n = db.AppImage.empty() ? 0 : db.AppImage[0];
  if (n > 0 && list.size() < static_cast<std::size_t>(n) + 1) abort();
  for (std::size_t i = 1; i < list.size() && i < 40; ++i) {
    if (list[i].empty()) continue;
    db.FormName = list[i];
    ShowForm(e);
    db.FormName[0] = '!';
    ShowForm(e);
  }
  return 0;
}
