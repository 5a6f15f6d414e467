// Folders made and removed through the host file layer: missing parents,
// scratch folders, trees removed without following links, and the fault
// plan failing each of them with nothing left half made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_files.h"
#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

class HostFoldersTest : public ::testing::Test {
 protected:
  HostFoldersTest() : root_(fs::canonical(scratch_.dir)), files_(std::map<char, std::string>{}) {}
  std::string p(const fs::path& rel) const { return (root_ / rel).string(); }
  // Everything under the root, as relative paths, links not followed.
  std::vector<std::string> Tree() const {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      all.push_back(fs::relative(e.path(), root_).string());
    std::sort(all.begin(), all.end());
    return all;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777u : 0u;
  }

  test::ScratchDir scratch_{"vwk-hostfolders-"};
  fs::path root_;
  HostFiles files_;
};

TEST_F(HostFoldersTest, MakesMissingParentsAndAcceptsAFolderAlreadyThere) {
  files_.makeFolderExact(p("a/b/c/"), true);
  EXPECT_TRUE(fs::is_directory(p("a/b/c")));
  for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(Mode(p(made)), 0700u) << made;
  EXPECT_NO_THROW(files_.makeFolderExact(p("a/b")));
  EXPECT_NO_THROW(files_.makeFolderExact(p("a/b/c")));
  // Something not a folder in the way is refused, named, and left alone.
  std::ofstream(p("file")) << "kept";
  for (const char* in : {"file", "file/below"}) {
    SCOPED_TRACE(in);
    try {
      files_.makeFolderExact(p(in));
      ADD_FAILURE() << "made a folder through a file";
    } catch (const DosError& e) {
      EXPECT_NE(e.number(), 0);
      EXPECT_NE(e.detail().find(p("file")), std::string::npos) << e.detail();
    }
    EXPECT_EQ(test::Slurp(p("file")), "kept");
  }
}

// The fault plan fails the n-th folder made: the error is the plan's, and the
// folders the call made before it are taken away again.
TEST_F(HostFoldersTest, AFailedFolderLeavesNoneOfTheCallsFoldersBehind) {
  fs::create_directory(p("there"));
  const std::vector<std::string> before = Tree();
  for (long n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    files_.faults().failNth(FileOp::kMakeFolder, n, err::kDiskFull);
    try {
      files_.makeFolderExact(p("there/x/y/z"));
      ADD_FAILURE() << "the fault plan was not asked";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), err::kDiskFull);
    }
    files_.faults().clear();
    EXPECT_EQ(Tree(), before);
  }
  // The plan spent, the same call goes through.
  files_.makeFolderExact(p("there/x/y/z"));
  EXPECT_TRUE(fs::is_directory(p("there/x/y/z")));
}

TEST_F(HostFoldersTest, ScratchFoldersAreFreshAndTheOwnersAlone) {
  const std::string a = files_.makeScratchFolderExact(p("try"));
  const std::string b = files_.makeScratchFolderExact(p("try"));
  EXPECT_NE(a, b);
  for (const std::string& made : {a, b}) {
    EXPECT_TRUE(made.starts_with(p("try"))) << made;
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(Mode(made), 0700u);
  }
  files_.faults().failNth(FileOp::kMakeFolder, 1, err::kPermissionDenied);
  const std::vector<std::string> before = Tree();
  try {
    files_.makeScratchFolderExact(p("try"));
    ADD_FAILURE() << "the fault plan was not asked";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kPermissionDenied);
  }
  EXPECT_EQ(Tree(), before);
  // A folder that is not there: the host's reason, mapped.
  try {
    files_.makeScratchFolderExact(p("missing/try"));
    ADD_FAILURE() << "made a scratch folder in a missing folder";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);  // ENOENT, as the layer maps it
  }
}

// A tree with links planted in it, leading out of it: the links go, what
// they lead to stays as it was.
TEST_F(HostFoldersTest, RemovingATreeNeverFollowsALinkOutOfIt) {
  fs::create_directories(p("outside/folder"));
  std::ofstream(p("outside/file")) << "target";
  std::ofstream(p("outside/folder/inner")) << "inner";
  fs::create_directories(p("tree/sub/deeper"));
  std::ofstream(p("tree/a.txt")) << "a";
  std::ofstream(p("tree/sub/deeper/b.txt")) << "b";
  fs::create_symlink(p("outside/file"), p("tree/to-file"));
  fs::create_symlink(p("outside/folder"), p("tree/sub/to-folder"));
  fs::create_symlink(p("outside"), p("tree/sub/deeper/to-outside"));
  fs::create_symlink(p("nowhere"), p("tree/dangling"));
  files_.removeFolderTreeExact(p("tree") + "/");
  EXPECT_FALSE(fs::exists(fs::symlink_status(p("tree"))));
  EXPECT_EQ(test::Slurp(p("outside/file")), "target");
  EXPECT_EQ(test::Slurp(p("outside/folder/inner")), "inner");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"outside", "outside/file", "outside/folder",
                                              "outside/folder/inner"}));
  // A link given as the folder itself is refused, and what it leads to kept.
  fs::create_symlink(p("outside"), p("link"));
  try {
    files_.removeFolderTreeExact(p("link"));
    ADD_FAILURE() << "removed through a link";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kPathFileAccessError);
  }
  EXPECT_EQ(test::Slurp(p("outside/folder/inner")), "inner");
  EXPECT_TRUE(fs::is_symlink(p("link")));
}

TEST_F(HostFoldersTest, TheFaultPlanFailsARemovalBeforeAnythingGoes) {
  fs::create_directories(p("tree/sub"));
  std::ofstream(p("tree/sub/f")) << "f";
  const std::vector<std::string> before = Tree();
  files_.faults().failNth(FileOp::kRemoveFolder, 1, err::kDeviceIoError);
  try {
    files_.removeFolderTreeExact(p("tree"));
    ADD_FAILURE() << "the fault plan was not asked";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kDeviceIoError);
    EXPECT_NE(e.detail().find(p("tree")), std::string::npos) << e.detail();
  }
  EXPECT_EQ(Tree(), before);
  files_.removeFolderTreeExact(p("tree"));
  EXPECT_TRUE(Tree().empty());
}

// Folders made are changes for the power-cut simulator: a cut at the second
// of three leaves the folders as a disk would, an in-order prefix of those
// made (none, the first, or both), each outcome seen over the seeds.
TEST_F(HostFoldersTest, APowerCutWhileFoldersAreMadeLeavesAPrefixOfThem) {
  const std::vector<std::vector<std::string>> allowed = {{}, {"a"}, {"a", "a/b"}};
  std::set<std::vector<std::string>> seen;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    HostFiles files(std::map<char, std::string>{});
    files.armPowerCut(2, seed);
    EXPECT_THROW(files.makeFolderExact(p("a/b/c")), PowerCut);
    const std::vector<std::string> left = Tree();
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), left), allowed.end())
        << left.size() << " entries left";
    seen.insert(left);
    fs::remove_all(p("a"));
  }
  EXPECT_EQ(seen.size(), allowed.size());
}

}  // namespace
}  // namespace vwk
