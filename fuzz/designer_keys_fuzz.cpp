// Key and mouse streams into the form designer, on an application of two
// forms (a CHOICE link between them, records in the linked form): painting,
// blocks, lines, fields and their properties, undo, Save and trying the
// form. Whatever is typed, what Save wrote is one writer's bytes (its
// decompiled source builds the same files) and the data file stays whole.
#include <filesystem>

#include "VWK-DB/view/definition.h"
#include "Vform/model/application.h"
#include "Vform/ui/program.h"
#include "fuzz/fuzz_support.h"
#include "tools/vwkforms/authoring/decompile.h"

namespace {

using namespace vwk;

constexpr const char* kSource =
    "application FUZZAPP\n"
    "\n"
    "palette\n"
    "  b = white on blue\n"
    "end\n"
    "\n"
    "form PEOPLE fill=b\n"
    "  Name                 Town\n"
    "fields\n"
    "  Name  1  8-20  TEXT index=PNAME\n"
    "  Town  1  28-40  UPPER\n"
    "end\n"
    "\n"
    "form CALLS fill=b\n"
    "  Who                  When\n"
    "fields\n"
    "  Who   1  8-20  CHOICE link=PEOPLE.Name\n"
    "  When  1  28-37  DATE\n"
    "  Done  2  8-8  TOGGLE toggle=YN\n"
    "end\n";

void WriteApplication(FuzzedDataProvider& in) {
  for (const auto& e : std::filesystem::directory_iterator(fuzz::ScratchDir())) {
    std::error_code ec;
    std::filesystem::remove_all(e.path(), ec);
  }
  forms::Diagnostics diag;
  forms::Source src = forms::ParseSource(kSource, diag);
  for (auto& [name, bytes] : forms::CompileSource(src, diag))
    fuzz::PutFile(name, std::string(bytes.begin(), bytes.end()));
  if (diag.any()) abort();
  // PEOPLE's records: a status byte and 13 + 13 bytes each.
  std::string records;
  const int n = in.ConsumeIntegralInRange<int>(0, 4);
  for (int r = 0; r < n; ++r) {
    std::string rec = (in.ConsumeBool() ? "!" : " ") + in.ConsumeBytesAsString(26);
    rec.resize(27, ' ');
    records += rec;
  }
  fuzz::PutFile("PEOPLE.DAT", records);
}

// Control keys the designer acts on (undo, redo, rows) besides QueueKeys'.
void QueueDesignerKeys(test::FakeDevice& device, FuzzedDataProvider& in) {
  static constexpr char kControls[] = {14, 18, 25, 26, 9, 13, 27, 8};
  for (int i = 0; i < 400 && in.remaining_bytes() > 0; ++i) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
      device.keys({std::string(1, kControls[in.ConsumeIntegralInRange<int>(0, 7)])});
    } else {
      const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
      static constexpr int kScans[] = {
          59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71,  72,
          73, 75, 77, 79, 80, 81, 82, 83, 15, 46, 132, 118};  // Ctrl+PgUp/PgDn: the entry order
      if (b < 0x40) {
        device.ext(kScans[b % (sizeof kScans / sizeof kScans[0])]);
      } else if (b == 0xFF && in.remaining_bytes() >= 3) {
        device.mouseAt(in.ConsumeIntegralInRange<int>(0, 25), in.ConsumeIntegralInRange<int>(0, 80),
                       in.ConsumeIntegralInRange<int>(0, 3));
      } else {
        device.keys({std::string(1, static_cast<char>(b))});
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  WriteApplication(in);
  const std::string people = [] {
    std::ifstream f(fuzz::ScratchDir() + "PEOPLE.DAT", std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }();
  test::FakeDevice device;
  device.idleLimit = 8;
  HostFiles files;
  Pc pc(device, files);
  const bool calls = in.ConsumeBool();
  QueueDesignerKeys(device, in);
  try {
    designer::RunDesigner(pc, {fuzz::ScratchDir() + "FUZZAPP", calls ? "CALLS" : "PEOPLE"});
  } catch (const InputClosed&) {
  } catch (const DosError&) {
  }
  CloseAll(pc);
  // One writer: what is on disk decompiles to a source that builds it.
  const std::string vsl = fuzz::ScratchDir() + "FUZZAPP.VSL";
  forms::Diagnostics diag;
  const std::string text = forms::DecompileFile(vsl);
  forms::Source back = forms::ParseSource(text, diag);
  // ... and that source is the model's own: no raw words, no record length
  // of its own (the compiler derives both from the fields).
  if (!back.words.empty()) abort();
  for (const forms::FormSpec& f : back.forms)
    if (!f.words.empty() || f.recordLength) abort();
  for (const auto& [name, bytes] : forms::CompileSource(back, diag)) {
    std::ifstream f(fuzz::ScratchDir() + name, std::ios::binary);
    const std::string disk{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (disk != std::string(bytes.begin(), bytes.end())) abort();
  }
  if (diag.any()) abort();
  // The records stay whole: a whole number of PEOPLE's records, and the same
  // bytes unless a change of the form rewrote them (its backup then holds
  // them as they were).
  std::ifstream f(fuzz::ScratchDir() + "PEOPLE.DAT", std::ios::binary);
  const std::string after{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  const bool changed = std::filesystem::exists(fuzz::ScratchDir() + "PEOPLE.DBK");
  if (!changed && after != people) abort();
  // Whole records of the definition beside them.
  const forms::FormDef def = forms::ReadFormDefinition(fuzz::ScratchDir() + "PEOPLE.FRM", "PEOPLE");
  if (def.recordLength <= 0 || after.size() % static_cast<std::size_t>(def.recordLength) != 0)
    abort();
  return 0;
}
