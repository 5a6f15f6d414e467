// Trying the form on a disk that fails: its scratch folder is made and
// removed through the host file layer, so the fault plan reaches both.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Vform/model/application.h"
#include "Vform/ui/commands.h"
#include "Vform/ui/session.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk::designer {
namespace {

namespace fs = std::filesystem;
using test::Slurp;

// The demo application in a folder of its own, and TMPDIR pointed at an
// empty folder for the scratch folder, put back afterwards.
class TryFormOnAFailingDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::canonical(scratch.dir);
    fs::create_directories(root / "app");
    fs::create_directories(root / "tmp");
    const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
    for (const char* f : {"CONTACTS.VSL", "COMPANY.FRM", "CONTACT.FRM", "CALLS.FRM", "COMPANY.DAT",
                          "CONTACT.DAT", "CALLS.DAT"})
      fs::copy_file(demo / f, root / "app" / f);
    if (const char* t = ::getenv("TMPDIR")) oldTmp = t;
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    s.app = OpenApplication((root / "app" / "CONTACTS").string());
    s.form = "COMPANY";
    s.doc = LoadForm(*s.app, s.form);
  }
  void TearDown() override {
    if (oldTmp) {
      ::setenv("TMPDIR", oldTmp->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  test::ScratchDir scratch{"vformtrydisk"};
  fs::path root;
  std::optional<std::string> oldTmp;
  test::FakeDevice device;
  HostFiles files;
  Pc pc{device, files};
  Session s{pc};
};

TEST_F(TryFormOnAFailingDisk, AScratchFolderTheDiskRefusesIsToldAndNothingIsLeft) {
  const std::string company = Slurp(root / "app" / "COMPANY.DAT");
  files.faults().failNth(FileOp::kMakeFolder, 1, err::kDiskFull);
  TryFormCommand(s);
  files.faults().clear();
  EXPECT_NE(s.notice.find("No scratch folder for trying the form"), std::string::npos) << s.notice;
  EXPECT_NE(s.notice.find(DosError(err::kDiskFull).what()), std::string::npos) << s.notice;
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
  EXPECT_EQ(Slurp(root / "app" / "COMPANY.DAT"), company);
}

// A link planted in the scratch folder just before it goes, leading out of
// it: the link goes with the folder, what it leads to stays.
TEST_F(TryFormOnAFailingDisk, TheScratchFolderGoesWithoutFollowingALinkPlantedInIt) {
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "keep.txt") << "kept";
  int planted = 0;
  files.faults().atNth(FileOp::kRemoveFolder, 1, [&] {
    for (const auto& e : fs::directory_iterator(root / "tmp")) {
      fs::create_directory_symlink(root / "outside", e.path() / "to-outside");
      fs::create_symlink(root / "outside" / "keep.txt", e.path() / "to-file");
      ++planted;
    }
  });
  // The try stops at its first write, after the folder is made.
  files.faults().failNth(FileOp::kWrite, 1, err::kDiskFull);
  TryFormCommand(s);
  files.faults().clear();
  EXPECT_EQ(planted, 1);
  EXPECT_NE(s.notice.find(DosError(err::kDiskFull).what()), std::string::npos) << s.notice;
  EXPECT_TRUE(fs::is_empty(root / "tmp"));
  EXPECT_EQ(Slurp(root / "outside" / "keep.txt"), "kept");
}

}  // namespace
}  // namespace vwk::designer
