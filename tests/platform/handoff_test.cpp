// The report program after the hand-off is found through the absolute
// entries of PATH only: a relative entry (".", "bin", an empty one) would
// run whatever sits in the current directory.
#include "platform/handoff.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

class FindInPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.dir;
    old_ = fs::current_path();
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "plain");
    Program(root_ / "Vrpt", 0755);            // in the current directory
    Program(root_ / "bin" / "Vrpt", 0755);    // through a relative entry
    Program(root_ / "plain" / "Vrpt", 0644);  // not executable
    fs::current_path(root_);
  }
  void TearDown() override { fs::current_path(old_); }
  static void Program(const fs::path& p, mode_t mode) {
    std::ofstream(p) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
  }
  test::ScratchDir scratch_{"handoff"};
  fs::path root_, old_;
};

TEST_F(FindInPathTest, OnlyAbsoluteEntriesAreSearched) {
  const std::string bin = (root_ / "bin").string();
  const struct {
    std::string name;
    std::string path;
    std::string found;
  } cases[] = {
      {"Vrpt", ".:bin::", ""},
      {"Vrpt", ":" + bin, bin + "/Vrpt"},
      {"Vrpt", ".:" + bin + "/", bin + "/Vrpt"},
      {"Vrpt", (root_ / "plain").string(), ""},
      {"Vrpt", (root_ / "plain").string() + ":" + bin, bin + "/Vrpt"},
      {"bin/Vrpt", root_.string(), ""},
      {"", bin, ""},
      {"Vrpt", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.path);
    EXPECT_EQ(FindInPath(c.name, c.path), c.found);
  }
}

// The hand-off looks beside the program's own executable first, so that an
// installed pair runs together whatever PATH holds; a relative or missing
// own directory is never searched.
TEST_F(FindInPathTest, BesideTheProgramFirstThenAbsolutePathEntries) {
  const std::string bin = (root_ / "bin").string();
  const std::string plain = (root_ / "plain").string();
  fs::create_directories(root_ / "own");
  Program(root_ / "own" / "Vrpt", 0755);
  const std::string own = (root_ / "own").string();
  const struct {
    std::string ownDirectory;
    std::string path;
    std::string found;
  } cases[] = {
      {own, bin, own + "/Vrpt"},   {own + "/", bin, own + "/Vrpt"},
      {plain, bin, bin + "/Vrpt"},                               // not executable beside: PATH
      {bin, "", bin + "/Vrpt"},    {"own", bin, bin + "/Vrpt"},  // relative: not searched
      {"", ".:own", ""},           {(root_ / "none").string(), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownDirectory + " then " + c.path);
    EXPECT_EQ(FindHandOffProgram("Vrpt", c.ownDirectory, c.path), c.found);
  }
  EXPECT_EQ(FindHandOffProgram("own/Vrpt", root_.string(), bin), "");
}

}  // namespace
}  // namespace vwk
