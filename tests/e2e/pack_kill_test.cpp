// `vwkforms pack` killed at each rename and at each removal it makes (strace
// injects SIGKILL at that system call); then the program, started headless,
// opens the form and saves a record; then `vwkforms repair` runs. Every
// record saved before and the one saved after the kill are there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "tests/e2e/killed_at_call.h"
#include "tests/e2e/one_form.h"
#include "tests/e2e/program_in_dir.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

std::string Bin(const std::string& name) {
  return std::string(VWK_BINARY_DIR) + "/bin/" + name;
}

std::string Record(char status, const std::string& name, int number) {
  std::string r(1, status);
  r += name;
  r.resize(21, ' ');
  r += static_cast<char>(number & 0xFF);
  r += static_cast<char>((number >> 8) & 0xFF);
  return r;
}

// The live records of the data file: name -> number.
std::map<std::string, int> Live(const std::string& data) {
  std::map<std::string, int> live;
  for (std::size_t at = 0; at + kLength <= data.size(); at += kLength) {
    if (data[at] != ' ') continue;
    std::string name = data.substr(at + 1, 20);
    name.erase(name.find_last_not_of(' ') + 1);
    live[name] =
        static_cast<std::uint8_t>(data[at + 21]) | (static_cast<std::uint8_t>(data[at + 22]) << 8);
  }
  return live;
}

TEST(PackKill, ARecordSavedAfterAKilledPackSurvivesRepair) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  ASSERT_TRUE(fs::exists(Bin("VWK-DB")) && fs::exists(Bin("vwkforms")));
  ScratchDir d("vwk-packkill");
  std::string data;
  for (int i = 1; i <= 6; ++i)
    data += Record(i == 2 || i == 5 ? '!' : ' ', "A" + std::to_string(i), i);
  std::map<std::string, int> expected = Live(data);
  expected["Zed"] = 123;
  const std::string saveZed = "<F6><C-Home>Zed<Tab>123   <F2><Esc>\n";
  int kills = 0;
  for (const std::string calls : {"rename,renameat,renameat2", "unlink,unlinkat"}) {
    for (int n = 1; n < 50; ++n) {
      SCOPED_TRACE(calls + " #" + std::to_string(n));
      for (const auto& e : fs::directory_iterator(d.dir)) fs::remove(e.path());
      PutOneFormApp(d.dir);
      d.Put("FORM.DAT", data);
      const int ws =
          RunIn(d.dir, KilledAtCall(calls, n, {Bin("vwkforms"), "pack", "DEMO", "FORM"}), "pack");
      const bool packed = WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
      if (!packed) ++kills;
      EXPECT_TRUE(WIFEXITED(RunIn(d.dir, {Bin("VWK-DB"), "DEMO", "FORM"}, "program", saveZed)));
      const int repaired = RunIn(d.dir, {Bin("vwkforms"), "repair", "DEMO"}, "repair");
      EXPECT_TRUE(WIFEXITED(repaired) && WEXITSTATUS(repaired) == 0) << d.Get("repair.out");
      EXPECT_EQ(Live(d.Get("FORM.DAT")), expected);
      if (packed) break;  // this call came no more often than n - 1 times
    }
  }
  EXPECT_GE(kills, 4);  // the two renames and at least two removals of the pack
}

}  // namespace
}  // namespace vwk::test
