// The command line of VWK-DB and escrow: each argument one name, the "/B"
// switch, the options and their refusals.
#include "platform/program_args.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/command_words.h"

namespace vwk::test {
namespace {

using Action = ProgramArgs::Action;
using Args = std::vector<std::string>;

TEST(ProgramArgs, NamesSwitchAndOptions) {
  const struct {
    Args args;
    Action action;
    Args names;
    bool mono;
    const char* unknown;
  } cases[] = {
      {{}, Action::kRun, {}, false, ""},
      {{"demo", "form"}, Action::kRun, {"DEMO", "FORM"}, false, ""},
      // Blanks stay inside their argument.
      {{"/tmp/b/with space/CONTACTS", "COMPANY"},
       Action::kRun,
       {"/TMP/B/WITH SPACE/CONTACTS", "COMPANY"},
       false,
       ""},
      {{" lead", "trail "}, Action::kRun, {" LEAD", "TRAIL "}, false, ""},
      // "/B" only as an argument of its own, in any place and case.
      {{"/b"}, Action::kRun, {}, true, ""},
      {{"/B", "app"}, Action::kRun, {"APP"}, true, ""},
      {{"app", "/b"}, Action::kRun, {"APP"}, true, ""},
      {{"app/b"}, Action::kRun, {"APP/B"}, false, ""},
      {{"app /B"}, Action::kRun, {"APP /B"}, false, ""},
      {{"/home/u/build/demo"}, Action::kRun, {"/HOME/U/BUILD/DEMO"}, false, ""},
      // Options, wherever they stand before "--".
      {{"-h"}, Action::kHelp, {}, false, ""},
      {{"app", "--help"}, Action::kHelp, {"APP"}, false, ""},
      {{"--version"}, Action::kVersion, {}, false, ""},
      {{"--bogus"}, Action::kUnknownOption, {}, false, "--bogus"},
      {{"-x", "--help"}, Action::kUnknownOption, {}, false, "-x"},
      {{"app", "-B"}, Action::kUnknownOption, {"APP"}, false, "-B"},
      // "-" alone is a name; after "--" everything is.
      {{"-"}, Action::kRun, {"-"}, false, ""},
      {{"--", "-x", "--help", "--"}, Action::kRun, {"-X", "--HELP", "--"}, false, ""},
  };
  for (const auto& c : cases) {
    const ProgramArgs got = ReadProgramArgs(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.action, c.action) << shown;
    EXPECT_EQ(got.names, c.names) << shown;
    EXPECT_EQ(got.monochrome, c.mono) << shown;
    EXPECT_EQ(got.unknownOption, c.unknown) << shown;
  }
}

TEST(ProgramArgs, TooManyNamesCountsNamesNotTheSwitch) {
  EXPECT_EQ(ReadProgramArgs(Args{"a", "b", "/B"}, 2).action, Action::kRun);
  EXPECT_EQ(ReadProgramArgs(Args{"a", "b", "c"}, 2).action, Action::kTooManyNames);
  EXPECT_EQ(ReadProgramArgs(Args{"a b c"}, 1).action, Action::kRun);
  EXPECT_EQ(ReadProgramArgs(Args{"a", "b"}, 1).action, Action::kTooManyNames);
}

// What main prints: help and version to standard output with status 0, a
// misuse to standard error with the usage line and status 2.
TEST(ProgramArgs, ReportGoesToTheRightStreamWithItsStatus) {
  const std::string help = "Usage: prog [name] [/B]\n\nmore text\n";
  const struct {
    Args args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "Usage: prog [name] [/B]\n\nmore text\n", ""},
      {{"--version"}, 0, "prog " VWK_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "prog: unknown option '--bogus'\nUsage: prog [name] [/B]\n"},
      {{"-x"}, 2, "", "prog: unknown option '-x'\nUsage: prog [name] [/B]\n"},
      {{"a", "b"},
       2,
       "",
       "prog: too many arguments (a name with blanks is one argument: quote it)\n"
       "Usage: prog [name] [/B]\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(ReportArgs(ReadProgramArgs(c.args, 1), "prog", help, out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

TEST(ProgramArgs, BlankSeparatedWordsForTests) {
  EXPECT_EQ(BlankSeparated("  DEMO  FORM /B "), (Args{"DEMO", "FORM", "/B"}));
  EXPECT_EQ(BlankSeparated("   "), Args{});
}

}  // namespace
}  // namespace vwk::test
