// vwkforms check and pack on an application at the largest record count: a
// form of 32,765 records (every tenth deleted) that two other forms of
// 32,765 records point into with a CHOICE and a LINKREF field.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VWK-DB/files/db_state.h"
#include "tools/vwkforms/commands.h"
#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;
constexpr int kRecords = kMaxRecords;

const char* const kSource = R"(application PACKB

palette
  b = white on blue
end

form TARGET fill=b
Name
No
fields
  Name  1 10-39 TEXT index=TNAME
  No    2 10-15 INTEGER index=TNO
end

form LINKA fill=b
Name
Target
fields
  Name    1 10-39 TEXT index=ANAME
  Target  2 10-39 CHOICE link=TARGET.Name index=ATARGET
end

form LINKB fill=b
Name
Target
fields
  Name    1 10-39 TEXT
  Target  2 10-15 LINKREF link=TARGET.No
end
)";

void Put16(std::string& s, std::size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string Text(const std::string& t, std::size_t width) {
  std::string s = t;
  s.resize(width, ' ');
  return s;
}

int Run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  return forms::RunCommand(args, out, err);
}

struct PackFixture {
  fs::path dir, pristine;
  PackFixture() {
    std::string templ = (fs::temp_directory_path() / "packbenchXXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = fs::path(templ) / "app";
    pristine = fs::path(templ) / "pristine";
    fs::create_directories(dir);
    std::ofstream(fs::path(templ) / "PACKB.src") << kSource;
    if (Run({"build", (fs::path(templ) / "PACKB.src").string(), "-o", dir.string()}) != 0)
      std::abort();
    // TARGET: 1 + 30 + 2 bytes; LINKA: 1 + 30 + 2; LINKB: 1 + 30 + 2.
    std::string target, a, b;
    for (int r = 1; r <= kRecords; ++r) {
      std::string rec = (r % 10 == 0 ? "!" : " ") + Text("Target " + std::to_string(r), 30) + "  ";
      Put16(rec, 31, r);
      target += rec;
      // Links point at live records only.
      int p = 1 + (r * 7) % kRecords;
      if (p % 10 == 0) --p;
      std::string ra = " " + Text("Linking A " + std::to_string(r), 30) + "  ";
      Put16(ra, 31, p);
      a += ra;
      std::string rb = " " + Text("Linking B " + std::to_string(r), 30) + "  ";
      Put16(rb, 31, p);
      b += rb;
    }
    std::ofstream(dir / "TARGET.DAT", std::ios::binary) << target;
    std::ofstream(dir / "LINKA.DAT", std::ios::binary) << a;
    std::ofstream(dir / "LINKB.DAT", std::ios::binary) << b;
    {
      forms::AppFiles app(App());
      std::vector<std::string> built;
      for (const char* form : {"TARGET", "LINKA"}) forms::BuildIndexes(app, form, built);
      if (built.size() != 4) std::abort();
    }
    fs::copy(dir, pristine);
  }
  ~PackFixture() {
    std::error_code ec;
    fs::remove_all(dir.parent_path(), ec);
  }
  std::string App() const { return (dir / "PACKB.VSL").string(); }
  void Restore() const {
    fs::remove_all(dir);
    fs::copy(pristine, dir);
  }
};

PackFixture& Fixture() {
  static PackFixture f;
  return f;
}

// check over the three forms (98,295 records) and their four index files.
void BM_CheckApplication(benchmark::State& state) {
  PackFixture& f = Fixture();
  for (auto _ : state) {
    if (Run({"check", f.App()}) != 0) state.SkipWithError("check found a problem");
  }
}
BENCHMARK(BM_CheckApplication)->Unit(benchmark::kMillisecond);

// The whole command as a user runs it: check, pack TARGET (3,276 deleted
// records), renumber LINKA and LINKB, build the indexes, check again.
void BM_PackWithTwoLinkingForms(benchmark::State& state) {
  PackFixture& f = Fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.Restore();
    state.ResumeTiming();
    if (Run({"pack", f.App(), "TARGET"}) != 0) state.SkipWithError("pack failed");
  }
}
BENCHMARK(BM_PackWithTwoLinkingForms)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vwk
