// The build tree installed into a temporary prefix and used from there, as a
// user of a fresh installation would: the demo application built from the
// installed sources with the installed vwkforms, then VWK-DB started on it
// from another directory (headless, from a key script), with the screen
// library coming from the installed share directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its exit status (-1 when it did not end normally).
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text rows of the screen dump named `name` ("" when there is none).
std::string Dump(const std::string& dumps, const std::string& name) {
  const std::string head = "@@ screen " + name + "\n";
  const auto b = dumps.find(head);
  if (b == std::string::npos) return {};
  const auto e = dumps.find("@@ end", b);
  return dumps.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.dir;
    prefix_ = root_ / "p";
    const std::string log = (root_ / "install.log").string();
    ASSERT_EQ(Shell(std::string(VWK_CMAKE_COMMAND) + " --install '" + VWK_BINARY_DIR +
                    "' --prefix '" + prefix_.string() + "' >'" + log + "' 2>&1"),
              0)
        << Slurp(log);
  }
  std::string Bin(const char* program) const { return (prefix_ / "bin" / program).string(); }
  // Runs an installed program in `dir` with the given environment settings;
  // its output goes to `out`.
  int Run(const fs::path& dir, const std::string& env, const std::string& command,
          const fs::path& out) const {
    fs::create_directories(dir);
    return Shell("cd '" + dir.string() + "' && env " + env + " " + command + " </dev/null >'" +
                 out.string() + "' 2>&1");
  }

  ScratchDir scratch_{"vwkinst"};
  fs::path root_, prefix_;
};

TEST_F(InstallTest, EverythingIsInPlace) {
  const char* files[] = {
      "bin/VWK-DB",
      "bin/escrow",
      "bin/vwkforms",
      "bin/vwk-setup",
      "bin/Vrpt",
      "bin/Vform",
      "share/vwk/VWK-DB.Psl",
      "share/vwk/demo/contacts/CONTACTS.src",
      "share/vwk/demo/contacts/COMPANY.csv",
      "share/vwk/demo/screens/VWK-DB.src",
      "share/man/man1/VWK-DB.1",
      "share/man/man1/escrow.1",
      "share/man/man1/vwkforms.1",
      "share/man/man1/vwk-setup.1",
      "share/doc/vwk/README.md",
      "share/doc/vwk/vwkforms.md",
      "share/doc/vwk/vwkforms-sql.md",
      "share/doc/vwk/escrow-tools.md",
      "share/doc/vwk/setup-file.md",
  };
  for (const char* f : files) EXPECT_TRUE(fs::is_regular_file(prefix_ / f)) << f;
  // The SQLite extension, where this build made one.
  if (fs::exists(fs::path(VWK_BINARY_DIR) / "lib/vwkforms.so")) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "lib/vwkforms/vwkforms.so"));
  }
  // Every document and manual page of the source tree is installed.
  for (const auto& e : fs::directory_iterator(fs::path(VWK_SOURCE_DIR) / "docs")) {
    if (e.path().extension() == ".md") {
      EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/doc/vwk" / e.path().filename())) << e.path();
    }
  }
  for (const auto& e : fs::directory_iterator(fs::path(VWK_SOURCE_DIR) / "docs/man")) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/man/man1" / e.path().filename())) << e.path();
  }
  // No folder is made that holds nothing.
  for (const auto& e : fs::recursive_directory_iterator(prefix_)) {
    if (e.is_directory()) {
      EXPECT_FALSE(fs::is_empty(e.path())) << e.path();
    }
  }
  const fs::path out = root_ / "out.txt";
  const struct {
    std::string command;
    const char* says;
  } runs[] = {
      {Bin("VWK-DB") + " -h", "Usage: VWK-DB [application] [form] [/B]"},
      {Bin("VWK-DB") + " --help", "Usage: VWK-DB [application] [form] [/B]"},
      {Bin("escrow") + " -h", "Usage: escrow [account] [/B]"},
      {Bin("vwkforms") + " -h", "usage: vwkforms COMMAND"},
      {Bin("vwkforms") + " --version", "vwkforms " VWK_VERSION},
      {Bin("vwk-setup") + " --help", "usage: vwk-setup [options]"},
  };
  for (const auto& r : runs) {
    EXPECT_EQ(Run(root_, "", r.command, out), 0) << r.command;
    EXPECT_NE(Slurp(out).find(r.says), std::string::npos) << r.command << "\n" << Slurp(out);
  }
  // The help texts name the directories of this installation.
  const std::string share = fs::canonical(prefix_ / "share/vwk").string();
  EXPECT_EQ(Run(root_, "", Bin("VWK-DB") + " --help", out), 0);
  EXPECT_NE(Slurp(out).find("(" + share + ")"), std::string::npos) << Slurp(out);
  EXPECT_EQ(Run(root_, "", Bin("vwk-setup") + " --help", out), 0);
  EXPECT_NE(Slurp(out).find(fs::canonical(prefix_ / "share/doc/vwk/setup-file.md").string()),
            std::string::npos)
      << Slurp(out);
}

// The commands README gives for making the demo from an installation, run
// as they stand (with this prefix for ~/.local): every form gets its records.
TEST_F(InstallTest, ReadmeDemoFromAnInstallationFillsEveryForm) {
  std::ifstream readme(fs::path(VWK_SOURCE_DIR) / "README.md");
  std::string line, script;
  bool in = false;
  while (std::getline(readme, line)) {
    if (line.find("To make the demo from an installation:") != std::string::npos) {
      in = true;
      continue;
    }
    if (!in) continue;
    if (line.rfind("    ", 0) != 0) {
      if (!script.empty()) break;
      continue;
    }
    if (line.find("VWK-DB") != std::string::npos) continue;  // the terminal part
    for (std::string::size_type at; (at = line.find("~/.local")) != std::string::npos;) {
      line.replace(at, 8, prefix_.string());
    }
    script += line.substr(4) + "\n";
  }
  ASSERT_NE(script.find("vwkforms build"), std::string::npos) << script;
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  const fs::path out = root_ / "out.txt";
  std::ofstream(root_ / "demo.sh") << "set -e\n" << script;
  ASSERT_EQ(
      Run(root_,
          "HOME='" + home.string() + "' PATH='" + (prefix_ / "bin").string() + ":/usr/bin:/bin'",
          "bash '" + (root_ / "demo.sh").string() + "'", out),
      0)
      << script << Slurp(out);
  const fs::path demo = home / "contacts";
  // The demo's report and label definitions come along.
  for (const char* definition : {"BYSTATE.RPD", "CALLLOG.RPD", "LABELS.LBD"})
    EXPECT_TRUE(fs::exists(demo / definition)) << definition;
  for (const char* form : {"COMPANY", "CONTACT", "CALLS"}) {
    const fs::path csv = root_ / (std::string(form) + ".csv");
    ASSERT_EQ(
        Run(demo, "", Bin("vwkforms") + " export " + form + ".FRM -o '" + csv.string() + "'", out),
        0)
        << form << Slurp(out);
    const std::string text = Slurp(csv);
    // A heading line and at least one record.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2) << form << "\n" << text;
  }
}

TEST_F(InstallTest, DemoBuiltFromTheInstalledSourcesRunsFromAnotherDirectory) {
  const std::string src = (prefix_ / "share/vwk/demo/contacts").string();
  const fs::path demo = root_ / "apps" / "demo";  // made by vwkforms
  const fs::path out = root_ / "out.txt";
  ASSERT_EQ(
      Run(root_, "", Bin("vwkforms") + " build " + src + "/CONTACTS.src -o " + demo.string(), out),
      0)
      << Slurp(out);
  ASSERT_EQ(Run(root_, "",
                Bin("vwkforms") + " import " + (demo / "COMPANY.FRM").string() + " " + src +
                    "/COMPANY.csv",
                out),
            0)
      << Slurp(out);
  ASSERT_FALSE(fs::exists(demo / "VWK-DB.Psl"));

  // The form list, COMPANY picked (CALLS, COMPANY, CONTACT), the form, then
  // Escape to the main menu.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(root_ / "keys.txt") << "<mark pick><Down><Enter><mark form><Esc><mark menu>";
  const std::string env = "VWK_KEYS='" + (root_ / "keys.txt").string() + "' VWK_SCREEN='" +
                          (root_ / "screen.txt").string() +
                          "' VWK_CLOCK='1990-07-04 10:30:00' VWK_QUIET=1";
  EXPECT_EQ(Run(elsewhere, env, Bin("VWK-DB") + " " + (demo / "CONTACTS").string(), out), 0)
      << Slurp(out);
  const std::string dumps = Slurp(root_ / "screen.txt");
  EXPECT_NE(Dump(dumps, "pick").find("Select a Form Name to be made Current."), std::string::npos)
      << dumps;
  EXPECT_NE(Dump(dumps, "pick").find("COMPANY"), std::string::npos) << dumps;
  EXPECT_EQ(dumps.find("No Data Files"), std::string::npos) << dumps;
  EXPECT_NE(Dump(dumps, "form").find("CONTACTS BOOK"), std::string::npos) << dumps;
  // The banner of the installed screen library.
  EXPECT_NE(Dump(dumps, "menu").find("The Forms Database"), std::string::npos) << dumps;
  EXPECT_TRUE(fs::exists(demo / "COMPANY.DAT"));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(InstallTest, SetupProgramWritesTheFileEscrowReads) {
  const fs::path books = root_ / "books";
  const fs::path out = root_ / "out.txt";
  ASSERT_EQ(Run(books, "", Bin("vwk-setup") + " --fore 7 --back 0 --printer n --data data", out), 0)
      << Slurp(out);
  EXPECT_EQ(Slurp(books / "SETUP.DAT"), "7,0,1,0,0\r\n\"\",\"data/\"\r\n");
  fs::create_directories(books / "data");
  // escrow reads it: the data location has no checkbook file yet.
  std::ofstream(root_ / "keys.txt") << "<mark nobook><Enter>";
  const std::string env = "VWK_KEYS='" + (root_ / "keys.txt").string() + "' VWK_SCREEN='" +
                          (root_ / "screen.txt").string() + "' VWK_QUIET=1";
  Run(books, env, Bin("escrow"), out);
  EXPECT_NE(Dump(Slurp(root_ / "screen.txt"), "nobook")
                .find("There are no Check Book files in the designated path!"),
            std::string::npos)
      << Slurp(root_ / "screen.txt");
}

}  // namespace
}  // namespace vwk::test
