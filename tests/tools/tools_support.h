// A temporary directory per test and a way to run vwkforms commands in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tools/vwkforms/commands.h"

namespace vwk::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct RunResult {
  int status = -1;
  std::string out, err;
};

// The command runs inside the test process with its output caught in strings; args start at the
// command name, such as "import", with no program name before it.
inline RunResult Vwkforms(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  RunResult r;
  r.status = forms::RunCommand(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline std::string SamplesDir() {
  return std::string(VWK_SOURCE_DIR) + "/samples";
}

// Helper paths are relative to root_, which is canonical, so a path a command prints compares
// equal to Path() even when the temporary directory is reached through a link.
class ToolDir : public ::testing::Test {
 protected:
  ToolDir() : root_(fs::canonical(scratch_.dir)) {}

  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  std::string Dir(const std::string& rel) const {
    fs::create_directories(root_ / rel);
    return Path(rel);
  }
  // The temporary stream closes at the end of its statement, so the text is on disk before a
  // command reads it.
  void WriteText(const std::string& rel, const std::string& text) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // A file that can't be opened reads as empty, so an empty result doesn't prove that the file
  // exists.
  Bytes Read(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string ReadText(const std::string& rel) const {
    const Bytes b = Read(rel);
    return std::string(b.begin(), b.end());
  }
  std::vector<std::string> Files(const std::string& rel) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / rel))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The demo as the build makes it: library, application and records.
  void BuildDemo(const std::string& rel) {
    const std::string dir = Dir(rel);
    const std::string s = SamplesDir();
    auto r =
        Vwkforms({"build", s + "/screens/VWK-DB.src", s + "/contacts/CONTACTS.src", "-o", dir});
    // A failed ASSERT leaves only this helper, and the calling test runs on unless it checks for
    // the failure itself.
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* form : {"COMPANY", "CONTACT", "CALLS"}) {
      r = Vwkforms({"import", dir + "/" + form + ".FRM", s + "/contacts/" + form + ".csv"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // Must stay declared before root_, whose initialiser reads scratch_.dir.
  ScratchDir scratch_{"vwk-tools-"};
  fs::path root_;
};

}  // namespace vwk::test
