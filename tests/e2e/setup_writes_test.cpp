// vwk-setup puts SETUP.DAT in place as every output is: never through a link
// planted at the file or beside it, and nothing left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

TEST(SetupWrites, APlantedLinkIsReplacedNeverWrittenThrough) {
  const struct {
    const char* what;
    const char* link;  // the name the link is planted under
  } cases[] = {
      {"at the setup file", "SETUP.DAT"},
      {"at the name earlier versions wrote through", "SETUP.DAT.vwk-setup-tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir s("vwk-setup-links-");
    s.Put("victim.txt", "keep me");
    fs::create_symlink(s.dir / "victim.txt", s.dir / c.link);
    const std::string command = std::string(VWK_BINARY_DIR) + "/bin/vwk-setup --defaults --dir '" +
                                s.dir.string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(s.Get("victim.txt"), "keep me");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.dir / "SETUP.DAT")));
    EXPECT_TRUE(s.Get("SETUP.DAT").starts_with("14,1,1,0,0\r\n")) << s.Get("SETUP.DAT");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"SETUP.DAT", "victim.txt"};
    if (std::string(c.link) != "SETUP.DAT") expected.insert(expected.begin() + 1, c.link);
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace vwk::test
