// A pack seen from the program: the linking form shows, record after record,
// exactly the screens it showed before its linked form was packed.
#include <gtest/gtest.h>

#include "VWK-DB/control/program.h"
#include "services/devices.h"
#include "tests/support/fake_device.h"
#include "tests/support/run_words.h"
#include "tests/tools/shop_fixture.h"

namespace vwk::test {
namespace {

// Keeps the form's rows (1 to 7) each time the program takes a key.
class ScreenTaker : public FakeDevice {
 public:
  const Pc* pc = nullptr;
  std::vector<std::string> screens;
  std::optional<InputEvent> poll() override {
    auto e = FakeDevice::poll();
    if (e && pc != nullptr) {
      std::string rows;
      for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 80; ++c) rows += static_cast<char>(pc->screen.charAt(0, r, c));
        rows += '\n';
      }
      screens.push_back(rows);
    }
    return e;
  }
};

class PackScreens : public ShopDir {
 protected:
  // Opens PEOPLE from the command line and steps back from the new record
  // through every live record (F3), then leaves with Escape.
  std::vector<std::string> WalkPeople() {
    const fs::path old = fs::current_path();
    fs::current_path(root_ / "shop");
    ScreenTaker device;
    HostFiles files;
    Pc pc(device, files);
    device.pc = &pc;
    for (int i = 0; i < 5; ++i) device.ext(scan::kF3);
    device.type("\x1b");
    try {
      RunForms(pc, "SHOP PEOPLE");
    } catch (const InputClosed&) {
    }
    fs::current_path(old);
    return device.screens;
  }
};

TEST_F(PackScreens, TheLinkingFormShowsTheSameRecordsAfterThePack) {
  const auto before = WalkPeople();
  ASSERT_EQ(before.size(), 6u);
  // The walk: the new record, then Ed, Di, Bob and Ann, each with the town
  // it links to (Ann's TownNo shows the No of the town record it names).
  EXPECT_NE(before[2].find("Di"), std::string::npos) << before[2];
  EXPECT_NE(before[2].find("North Haverbrook"), std::string::npos) << before[2];
  EXPECT_NE(before[3].find("Bob"), std::string::npos) << before[3];
  EXPECT_NE(before[3].find("Springfield"), std::string::npos) << before[3];
  EXPECT_NE(before[4].find("Ann"), std::string::npos) << before[4];
  EXPECT_NE(before[4].find("Town     Ogdenville"), std::string::npos) << before[4];
  EXPECT_NE(before[4].find("TownNo       3"), std::string::npos) << before[4];
  ASSERT_EQ(Vwkforms({"pack", App(), "TOWNS"}).status, 0);
  EXPECT_EQ(Read("shop/TOWNS.DAT").size(), 3u * kTownLength);
  EXPECT_EQ(WalkPeople(), before);
}

}  // namespace
}  // namespace vwk::test
