// The form designer's work per key: a character typed (the change through
// the undo history, stored into the application, the screen drawn), and a
// field's properties checked by compiling the application, on the demo
// application and on a form of 149 fields.
#include <benchmark/benchmark.h>

#include <string>

#include "Vform/model/field_rules.h"
#include "Vform/ui/canvas_screen.h"
#include "Vform/ui/session.h"
#include "platform/device.h"
#include "tests/support/fake_device.h"

namespace vwk::designer {
namespace {

const std::string kDemo = std::string(VWK_BENCH_DEMO) + "/CONTACTS.VSL";

void BM_DesignerTypeAndDraw(benchmark::State& state) {
  test::FakeDevice device;
  HostFiles files;
  Pc pc(device, files);
  Session s(pc);
  s.app = OpenApplication(kDemo);
  OpenScreen(s, "COMPANY", false);
  int i = 0;
  for (auto _ : state) {
    Document after = s.doc;
    TypeChar(after, 22, 4 + i % 70, static_cast<std::uint8_t>('a' + i % 26), false);
    Change(s, std::move(after));
    DrawCanvas(s);
    ++i;
  }
}
BENCHMARK(BM_DesignerTypeAndDraw)->Unit(benchmark::kMicrosecond);

void BM_DesignerCheckField(benchmark::State& state) {
  Application app = OpenApplication(kDemo);
  Document d = LoadForm(app, "COMPANY");
  d.fields[4].row = 9;
  for (auto _ : state) benchmark::DoNotOptimize(CheckForm(app, "COMPANY", d));
}
BENCHMARK(BM_DesignerCheckField)->Unit(benchmark::kMicrosecond);

void BM_DesignerCheckFieldOf149(benchmark::State& state) {
  Application app = OpenApplication(kDemo);
  AddForm(app, "WIDE");
  Document d;
  for (int i = 0; i < forms::kMaxFields; ++i) {
    FieldSpec f;
    f.name = "F" + std::to_string(i);
    f.row = 1 + i / 8;
    f.first = 1 + (i % 8) * 10;
    f.last = f.first + 8;
    f.type = forms::kText;
    d.fields.push_back(f);
  }
  for (auto _ : state) benchmark::DoNotOptimize(CheckForm(app, "WIDE", d));
}
BENCHMARK(BM_DesignerCheckFieldOf149)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vwk::designer
