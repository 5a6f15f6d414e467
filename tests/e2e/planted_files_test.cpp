// The forms program, headless and in-process, on a folder someone else
// changed behind its back: a backup of the data file restored with its
// times under a newer index, a journal planted beside the form, the data
// file deleted or replaced while the form is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VWK-DB/control/program.h"
#include "VWK-DB/files/index_file.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/journal_image.h"
#include "tests/e2e/one_form.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/fake_device.h"
#include "tests/support/run_words.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

std::string FormRecord(const std::string& name, std::int16_t number) {
  std::string r = " " + name;
  r.resize(21, ' ');
  r += static_cast<char>(number & 0xFF);
  r += static_cast<char>((number >> 8) & 0xFF);
  return r;
}

std::vector<std::int16_t> NameKeys(const std::vector<std::string>& names) {
  std::vector<std::int16_t> keys{0};
  for (const auto& n : names) keys.push_back(static_cast<std::int16_t>(TextKey(n, true)));
  return keys;
}

// Keeps rows 3 (field 1) and 25 as they were at each key read, and runs
// `onKey` when the key `trigger` is read.
class WatchingDevice : public FakeDevice {
 public:
  const Pc* pc = nullptr;
  std::string trigger;
  std::function<void()> onKey;
  std::vector<std::string> rows3, rows25;
  std::optional<InputEvent> poll() override {
    auto e = FakeDevice::poll();
    if (e && pc != nullptr) {
      rows3.push_back(Row(2));
      rows25.push_back(Row(24));
    }
    if (e && onKey && e->kind == InputEvent::Kind::kKey && e->key == trigger) onKey();
    return e;
  }
  bool Showed(const std::vector<std::string>& rows, const std::string& text) const {
    for (const auto& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::string Row(int row) const {
    std::string out;
    for (int c = 0; c < 80; ++c) out += static_cast<char>(pc->screen.charAt(0, row, c));
    return out;
  }
};

class PlantedFiles : public ::testing::Test {
 protected:
  void SetUp() override { PutOneFormApp(dir.dir); }
  // Runs "VWK-DB DEMO FORM" in the folder over the device's keys until they
  // run out or the program ends.
  void Run(WatchingDevice& device) {
    const fs::path old = fs::current_path();
    fs::current_path(dir.dir);
    HostFiles files;
    Pc pc(device, files);
    device.pc = &pc;
    device.idleLimit = 20;
    Session s(pc);
    try {
      RunForms(s, "DEMO FORM");
    } catch (const InputClosed&) {
    }
    CloseAll(pc);
    fs::current_path(old);
  }
  ScratchDir dir{"vwk-planted"};
};

// A backup of FORM.DAT restored with its times (as cp -p does) under the
// index saved since: the index holds the key of "Zeta" for record 2, the
// record is "Beta" again. A query for Beta finds it.
TEST_F(PlantedFiles, ARestoredDataFileIsFoundByQueryUnderANewerIndex) {
  const std::string backup =
      FormRecord("Alpha", 1) + FormRecord("Beta", 2) + FormRecord("Gamma", 3);
  dir.Put("FORM.DAT", backup);
  const auto backupTime = fs::last_write_time(dir / "FORM.DAT") - std::chrono::hours(48);
  fs::last_write_time(dir / "FORM.DAT", backupTime);
  dir.Put("NAMEIDX.NDX", ImageFile(NameKeys({"Alpha", "Zeta", "Gamma"})));
  WatchingDevice device;
  device.ext(scan::kF9);
  device.type("Beta");
  device.ext(scan::kShiftF4);
  device.keys({"\x1b"});
  Run(device);
  ASSERT_GE(device.rows3.size(), 4u);
  EXPECT_EQ(device.rows3[device.rows3.size() - 1].substr(9, 20), "Beta                ")
      << device.rows3.back() << "\n"
      << device.rows25.back();
  EXPECT_EQ(dir.Get("FORM.DAT"), backup);
}

// A journal planted beside the form, naming a file outside the folder and
// carrying a right checksum: the program writes nothing, sets it aside and
// says so on row 25; the form then opens as usual.
TEST_F(PlantedFiles, APlantedJournalIsSetAsideAndTold) {
  using Kind = JournalEntry::Kind;
  const std::string data = FormRecord("Alpha", 1);
  dir.Put("FORM.DAT", data);
  dir.Put("victim.txt", "victim");
  const std::string victim = (dir / "victim.txt").string();
  const std::string journal = WriteJournalImage(
      {{Kind::kOldBytes, victim, 0, 0, "owned"}, {Kind::kLength, "C:" + victim, -1, -1, {}}});
  dir.Put("FORM.DA$", journal);
  WatchingDevice device;
  device.keys({"x", "\x1b"});
  Run(device);
  EXPECT_TRUE(device.Showed(device.rows25, "FORM.DA$ set aside as FORM.DA$.bad: names a file"))
      << device.rows25.front();
  EXPECT_EQ(dir.Get("victim.txt"), "victim");
  EXPECT_EQ(dir.Get("FORM.DAT"), data);
  EXPECT_EQ(dir.Get("FORM.DA$.bad"), journal);
}

// The data file deleted, or replaced, while the form is open: the save
// after it goes through the error handler with error 75 and the file's
// name, and writes nowhere.
TEST_F(PlantedFiles, ASaveAfterTheDataFileWentIsAnErrorNamingIt) {
  for (const bool replaced : {false, true}) {
    dir.Put("FORM.DAT", FormRecord("Alpha", 1));
    fs::remove(dir / "FORM.DA$");
    WatchingDevice device;
    device.type("Delta");
    device.trigger = ExtendedKey(scan::kF2);
    device.onKey = [&] {
      fs::remove(dir / "FORM.DAT");
      if (replaced) dir.Put("FORM.DAT", "someone else's");
    };
    device.ext(scan::kF2);
    device.keys({"x"});
    Run(device);
    EXPECT_TRUE(device.Showed(device.rows25, "A system Error Occurred, # 75"))
        << replaced << ": " << device.rows25.back();
    EXPECT_TRUE(device.Showed(device.rows25, "FORM.DAT")) << replaced;
    EXPECT_EQ(fs::exists(dir / "FORM.DAT"), replaced);
    if (replaced) {
      EXPECT_EQ(dir.Get("FORM.DAT"), "someone else's");
    }
  }
}

}  // namespace
}  // namespace vwk::test
