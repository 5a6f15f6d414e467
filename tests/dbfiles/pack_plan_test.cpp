// Rolling back a plan that a cut-short pack or form change left behind: the
// files it names come back, and a power cut in the middle of the roll-back
// reaches the caller as one (the plan stays for the next start to finish).
#include "VWK-DB/files/pack_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/host_files.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A folder where a form change of PEOPLE was cut short: the new definition
// is in place, the old one moved aside, and the plan names both.
class PackPlanRollBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(scratch_.dir) / "app";
    fs::create_directory(root_);
    WriteFile(root_ / "PEOPLE.FRM", "new definition");
    WriteFile(root_ / "PEOPLE.FR%", "old definition");
    WriteFile(root_ / "PEOPLE.FR#", "leftover");
    WriteFile(root_ / "PEOPLE.DAT", "records");
    WriteFile(root_ / (std::string("PEOPLE") + kPackPlanSuffix),
              PackPlanText({}, {{"PEOPLE.FRM", "PEOPLE.FR#", "PEOPLE.FR%"}}));
  }
  std::string Dos(const std::string& name) const { return "D:\\" + name; }
  test::ScratchDir scratch_{"vwk-packplan-"};
  fs::path root_;
};

TEST_F(PackPlanRollBackTest, PutsTheOldFileBackAndRemovesThePlan) {
  HostFiles files({{'D', root_.string()}});
  const auto done = RollBackChanges(files, Dos("PEOPLE.DAT"));
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(test::Slurp(root_ / "PEOPLE.FRM"), "old definition");
  EXPECT_FALSE(fs::exists(root_ / "PEOPLE.FR%"));
  EXPECT_FALSE(fs::exists(root_ / "PEOPLE.FR#"));
  EXPECT_FALSE(fs::exists(root_ / (std::string("PEOPLE") + kPackPlanSuffix)));
}

// Whatever change the power is cut at, the caller sees the cut (never a
// program that stops dead while its locks are let go), and with the power
// back a second roll-back ends with the old file in place.
TEST_F(PackPlanRollBackTest, APowerCutAtAnyChangeIsThrownAndTheNextRollBackFinishes) {
  const fs::path pristine = root_.parent_path() / "pristine";
  fs::copy(root_, pristine);
  long changes = 0;
  {
    HostFiles counting({{'D', root_.string()}});
    counting.armPowerCut(0, 0);
    RollBackChanges(counting, Dos("PEOPLE.DAT"));
    changes = counting.changesCounted();
  }
  ASSERT_GT(changes, 1);
  for (long cut = 1; cut <= changes; ++cut) {
    SCOPED_TRACE(cut);
    fs::remove_all(root_);
    fs::copy(pristine, root_);
    {
      HostFiles files({{'D', root_.string()}});
      files.armPowerCut(cut, static_cast<std::uint64_t>(cut));
      EXPECT_THROW(RollBackChanges(files, Dos("PEOPLE.DAT")), PowerCut);
    }
    HostFiles files({{'D', root_.string()}});
    RollBackChanges(files, Dos("PEOPLE.DAT"));
    EXPECT_EQ(test::Slurp(root_ / "PEOPLE.FRM"), "old definition");
    EXPECT_FALSE(fs::exists(root_ / (std::string("PEOPLE") + kPackPlanSuffix)));
  }
}

// An index file the change adds has no old file to put back: rolling back
// removes it wherever the change got to, and only when the plan marks it as
// the change's own (a file the plan does not mark was there before).
TEST_F(PackPlanRollBackTest, AFileTheChangeAddsGoesAndOneThatWasThereStays) {
  struct Case {
    const char* what;
    bool added;
    const char* inPlace;  // CONO.NDX now, or null
    const char* waiting;  // CONO.NX# now, or null
    bool indexStays;
  };
  const Case cases[] = {
      {"added, cut after it took its name", true, "new keys", nullptr, false},
      {"added, cut before it took its name", true, nullptr, "new keys", false},
      {"added, both there", true, "new keys", "new keys", false},
      {"there before, not yet moved aside", false, "old keys", "new keys", true},
  };
  const fs::path pristine = root_.parent_path() / "pristine";
  fs::copy(root_, pristine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::copy(pristine, root_);
    if (c.inPlace != nullptr) WriteFile(root_ / "CONO.NDX", c.inPlace);
    if (c.waiting != nullptr) WriteFile(root_ / "CONO.NX#", c.waiting);
    PlanSwap index{"CONO.NDX", "CONO.NX#", "CONO.NX%"};
    index.added = c.added;
    WriteFile(root_ / (std::string("PEOPLE") + kPackPlanSuffix),
              PackPlanText({}, {{"PEOPLE.FRM", "PEOPLE.FR#", "PEOPLE.FR%"}, index}));
    HostFiles files({{'D', root_.string()}});
    EXPECT_EQ(RollBackChanges(files, Dos("PEOPLE.DAT")).size(), 1u);
    EXPECT_EQ(test::Slurp(root_ / "PEOPLE.FRM"), "old definition");
    EXPECT_EQ(fs::exists(root_ / "CONO.NDX"), c.indexStays);
    if (c.indexStays) {
      EXPECT_EQ(test::Slurp(root_ / "CONO.NDX"), "old keys");
    }
    EXPECT_FALSE(fs::exists(root_ / "CONO.NX#"));
    EXPECT_FALSE(fs::exists(root_ / (std::string("PEOPLE") + kPackPlanSuffix)));
  }
}

}  // namespace
}  // namespace vwk
