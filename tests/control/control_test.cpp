// Whole runs of the forms database's control layer over a scripted device:
// start-up, the main menu and its commands, the file dialog and the error
// handler, with application files written into a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "VWK-DB/control/applications.h"
#include "VWK-DB/control/error_handler.h"
#include "VWK-DB/control/file_dialog.h"
#include "VWK-DB/control/program.h"
#include "VWK-DB/control/startup.h"
#include "VWK-DB/files/app_file.h"
#include "platform/program_args.h"
#include "services/devices.h"
#include "services/screen.h"
#include "tests/engine/engine_rig.h"
#include "tests/support/run_words.h"
#include "tests/support/test_files.h"

namespace vwk::test {
namespace {

const std::vector<Field> kFields = {
    {ftcode::kText, 3, 10, 29, 20, 0, 0, 1, "NAMEIDX"},
    {ftcode::kInteger, 5, 10, 15, 2},
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.dir;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::string banner(80, ' ');
    banner.replace(10, 12, "BANNER TEXT!");
    std::string legend = kLegend;
    legend.resize(80, ' ');
    Put("VWK-DB.Psl", ImageFile(Library({{"BANNERAP", Cells(banner, 0x1E)},
                                         {"FUNKEY", Cells(legend, 0x70)},
                                         {"HELP-APP", Cells("PROGRAM HELP", 0x1E)}},
                                        {5 * 160, 24 * 160, 10 * 160})));
    Put("DEMO.VSL", ImageFile(Library({{"NODEF", FormImage(kFields)},
                                       {"FORM", FormImage(kFields)},
                                       {"!ORM", Cells("FORM HELP", 0x1E)}},
                                      {0, 0, 10 * 160})));
    Put("EMPTY.VSL", ImageFile(Library({{"NODEF", FormImage(kFields)}}, {0})));
    auto words = Definition(kFields);
    words.resize(20 * (kFields.size() + 1));
    Put("FORM.FRM", ImageFile(words));
  }
  void TearDown() override {
    CloseAll(pc);
    std::filesystem::current_path(old_);
  }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const { return Slurp(dir_ / name); }
  std::string Row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(pc.screen.charAt(0, row - 1, c));
    return s;
  }
  // Runs the program; false when the keys ran out before it ended.
  bool Run(const std::string& commandLine) {
    try {
      result = RunForms(s, commandLine);
      return true;
    } catch (const InputClosed&) {
      return false;
    }
  }
  void Keys(std::initializer_list<int> scans) {
    for (int sc : scans) device.ext(sc);
  }

  ScratchDir scratch_{"control"};
  std::filesystem::path dir_, old_;
  FakeDevice device;
  HostFiles files;
  Pc pc{device, files};
  Session s{pc};
  ProgramResult result;
};

using Args = std::vector<std::string>;

// Each argument is one name, blanks and all; "/B" is the switch only as an
// argument of its own.
TEST(CommandLine, ApplicationAndFormAreWholeArguments) {
  const struct {
    Args args;
    const char* app;
    const char* form;
    bool mono;
  } cases[] = {
      {{}, "", "", false},
      {{"CONTACTS"}, "CONTACTS.VSL", "", false},
      {{"./CONTACTS"}, "./CONTACTS.VSL", "", false},
      {{"../demo/CONTACTS"}, "../DEMO/CONTACTS.VSL", "", false},
      {{"/home/u/build.1/demo/CONTACTS"}, "/HOME/U/BUILD.1/DEMO/CONTACTS.VSL", "", false},
      {{"C:\\APPS\\TESTAPP"}, "C:\\APPS\\TESTAPP.VSL", "", false},
      {{"APPS/TESTAPP.VSL", "form"}, "APPS/TESTAPP.VSL", "FORM", false},
      {{"DEMO.APP"}, "DEMO.APP", "", false},
      // A blank inside an argument is part of the name, never a separator.
      {{"/tmp/b/with space/CONTACTS", "COMPANY"},
       "/TMP/B/WITH SPACE/CONTACTS.VSL",
       "COMPANY",
       false},
      {{"my apps/DEMO", "my form"}, "MY APPS/DEMO.VSL", "MY FORM", false},
      {{"/tmp/b/with space/CONTACTS", "/b"}, "/TMP/B/WITH SPACE/CONTACTS.VSL", "", true},
      // "/B" anywhere as an argument of its own; inside a name it is the name.
      {{"/B", "TESTAPP", "PEOPLE"}, "TESTAPP.VSL", "PEOPLE", true},
      {{"TESTAPP", "PEOPLE", "/B"}, "TESTAPP.VSL", "PEOPLE", true},
      {{"TESTAPP", "PEOPLE/B"}, "TESTAPP.VSL", "PEOPLE/B", false},
      {{"APP/B"}, "APP/B.VSL", "", false},
      {{"/home/u/build/demo/CONTACTS"}, "/HOME/U/BUILD/DEMO/CONTACTS.VSL", "", false},
      {{"TESTAPP", "PEOPLE /B"}, "TESTAPP.VSL", "PEOPLE /B", false},
      // After "--" a name may begin with "-".
      {{"--", "-odd"}, "-ODD.VSL", "", false},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(ApplicationName(line), c.app) << shown;
    EXPECT_EQ(FormNameGiven(line), c.form) << shown;
    EXPECT_EQ(line.monochrome, c.mono) << shown;
  }
}

TEST(CommandLine, ScreenLibraryIsLookedForHereThenBesideTheApplicationThenInstalled) {
  const std::vector<std::string> shared = {"/opt/vwk/share/vwk"};
  using Places = std::vector<std::string>;
  EXPECT_EQ(ScreenLibraryPlaces(ParseCommandLine(Args{"DEMO"}), shared),
            (Places{"VWK-DB.Psl", "/opt/vwk/share/vwk/VWK-DB.Psl"}));
  EXPECT_EQ(ScreenLibraryPlaces(ParseCommandLine(Args{"../apps/DEMO", "FORM"}), shared),
            (Places{"VWK-DB.Psl", "../APPS/VWK-DB.Psl", "/opt/vwk/share/vwk/VWK-DB.Psl"}));
  EXPECT_EQ(ScreenLibraryPlaces(ParseCommandLine(Args{"my apps/DEMO"}), {}),
            (Places{"VWK-DB.Psl", "MY APPS/VWK-DB.Psl"}));
  EXPECT_EQ(ScreenLibraryPlaces(ParseCommandLine(Args{}), {}), (Places{"VWK-DB.Psl"}));
}

TEST(ErrorMessages, DetailFollowsTheMessageWhereTheRowHasRoom) {
  const std::string system = ErrorMessage(70);  // 56 characters of text
  const struct {
    std::string message;
    const char* detail;
    std::string expected;  // the 78 characters from column 2
  } cases[] = {
      {ErrorMessage(76), "DATA: no such file or directory",
       "BAD PATH NAME!  DATA: no such file or directory"},
      // Too long with the reason: the file name alone.
      {system, "PEOPLE.DAT: permission denied", system.substr(0, 56) + "  PEOPLE.DAT"},
      {system, "PEOPLE.DAT", system.substr(0, 56) + "  PEOPLE.DAT"},
      // Not even the name fits: the message alone.
      {system, "AVERYLONGNAMEOFTWENTY.DAT: x", system},
      {system, "", system},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected;
    expected.resize(78, ' ');
    EXPECT_EQ(WithDetail(c.message, c.detail), expected) << c.detail;
  }
}

TEST(ErrorMessages, DetailNamesTheFileAndTheHostsReason) {
  const struct {
    DosError error;
    const char* detail;
  } cases[] = {
      // As the host layer reports it today: a host path.
      {DosError(err::kPermissionDenied, "/tmp/app/PEOPLE.DAT"), "PEOPLE.DAT: permission denied"},
      // "<DOS name>: <host reason>".
      {DosError(err::kPermissionDenied, "DATA\\PEOPLE.DAT: read-only file system"),
       "PEOPLE.DAT: read-only file system"},
      {DosError(err::kPathNotFound, "/tmp/NOWHERE"), "NOWHERE: path not found"},
      {DosError(err::kDeviceIoError), ""},
      {DosError(err::kBadFileNameOrNumber, "handle"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorDetail(c.error), c.detail) << c.error.what();
}

TEST(ErrorMessages, FillTheRowAndNameSystemErrors) {
  for (int n : {52, 53, 64, 61, 7, 71, 76}) EXPECT_EQ(ErrorMessage(n).size(), 78u) << n;
  EXPECT_EQ(ErrorMessage(6).rfind("A system Error Occurred, # 6.  Press a key", 0), 0u);
  EXPECT_EQ(ErrorMessage(-3).rfind("A system Error Occurred, #-3.", 0), 0u);
}

TEST(FileDialog, DirectoryPartIsUpToTheLastSeparator) {
  EXPECT_EQ(DirectoryPart("*.VSL"), "");
  EXPECT_EQ(DirectoryPart("inv/*.vsl"), "inv/");
  EXPECT_EQ(DirectoryPart("../apps/x\\*.VSL"), "../apps/x\\");
  EXPECT_EQ(DirectoryPart("C:\\APPS\\*.VSL"), "C:\\APPS\\");
  EXPECT_EQ(DirectoryPart("D:*.VSL"), "D:");
  EXPECT_EQ(DirectoryPart("\\X"), "");  // the first character is not searched
}

TEST_F(ControlTest, StartUpFromTheCommandLine) {
  const struct {
    const char* line;
    Next next;
    int title, item, directStart;
    const char* app;
    const char* form;
  } cases[] = {
      {"", Next::kMainMenu, 0, 1, 0, "", ""},
      {"/B", Next::kMainMenu, 1, 1, 0, "", ""},
      {"MISSING", Next::kMainMenu, 1, 1, 0, "MISSING.VSL", ""},
      {"DEMO", Next::kChooseForm, 1, 2, 0, "DEMO.VSL", ""},
      {"DEMO  FORM ", Next::kOpenForm, 1, 2, -1, "DEMO.VSL", "FORM"},
      {"DEMO NOFORM", Next::kMainMenu, 1, 2, 0, "DEMO.VSL", ""},
      {"DEMO.VSL", Next::kChooseForm, 1, 2, 0, "DEMO.VSL", ""},
      {"./DEMO", Next::kChooseForm, 1, 2, 0, "./DEMO.VSL", ""},
      {"DEMO FORM /B", Next::kOpenForm, 1, 2, -1, "DEMO.VSL", "FORM"},
      {"DEMO /B", Next::kChooseForm, 1, 2, 0, "DEMO.VSL", ""},
  };
  for (const auto& c : cases) {
    Session fresh(pc);
    const CommandLine line = ParseCommandLine(BlankSeparated(c.line));
    InitProgram(fresh, line);
    EXPECT_EQ(StartFromCommandLine(fresh, line), c.next) << c.line;
    EXPECT_EQ(fresh.db.MenuTitle, c.title) << c.line;
    EXPECT_EQ(fresh.db.MenuItem, c.item) << c.line;
    EXPECT_EQ(fresh.db.DirectStart, c.directStart) << c.line;
    EXPECT_EQ(fresh.db.AppFileName, c.app) << c.line;
    EXPECT_EQ(fresh.db.FormName, c.form) << c.line;
    EXPECT_EQ(fresh.db.Colours.MenuBarColour, line.monochrome ? 0x70 : 0x30) << c.line;
  }
}

// An application named with a directory: its forms, data and the screen
// library are found beside it, from any current directory.
TEST_F(ControlTest, ApplicationInAnotherDirectoryBringsItsFormsAndScreenLibrary) {
  const auto apps = dir_ / "apps";
  std::filesystem::create_directories(apps);
  for (const char* name : {"DEMO.VSL", "FORM.FRM", "VWK-DB.Psl"}) {
    std::filesystem::rename(dir_ / name, apps / name);
  }
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::filesystem::current_path(dir_ / "elsewhere");
  const struct {
    std::string line;
    Next next;
  } cases[] = {
      {"../apps/DEMO FORM", Next::kOpenForm},
      {"../APPS/DEMO", Next::kChooseForm},  // the banner came from apps/
      {(apps / "DEMO.VSL").string() + " FORM /B", Next::kOpenForm},
  };
  for (const auto& c : cases) {
    Session fresh(pc);
    const CommandLine line = ParseCommandLine(BlankSeparated(c.line));
    InitProgram(fresh, line);
    EXPECT_EQ(StartFromCommandLine(fresh, line), c.next) << c.line;
    EXPECT_EQ(fresh.startNotice, "") << c.line;
  }
  // Opened and saved beside the application, not in the current directory.
  device.type("Smith");
  device.ext(scan::kF2);
  device.type("\x1b");
  ASSERT_TRUE(Run("../apps/DEMO FORM"));
  EXPECT_EQ(Slurp(apps / "FORM.DAT").substr(0, 6), " Smith");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere" / "FORM.DAT"));
}

// A directory with a blank in its name, given as one argument: the
// application, its form and its data are found and saved there.
TEST_F(ControlTest, ApplicationInADirectoryWithABlank) {
  const auto apps = dir_ / "with space";
  std::filesystem::create_directories(apps);
  for (const char* name : {"DEMO.VSL", "FORM.FRM"}) {
    std::filesystem::rename(dir_ / name, apps / name);
  }
  device.type("Smith");
  device.ext(scan::kF2);
  device.type("\x1b");
  const Args args = {(apps / "DEMO").string(), "form"};
  ASSERT_NO_THROW(result = RunForms(s, args));
  EXPECT_EQ(s.startNotice, "");
  EXPECT_EQ(Slurp(apps / "FORM.DAT").substr(0, 6), " Smith");
}

// What start-up could not find is said on row 25 of the main menu.
TEST_F(ControlTest, MissingScreenLibraryApplicationOrFormIsSaid) {
  std::filesystem::remove(dir_ / "VWK-DB.Psl");
  const struct {
    const char* line;
    const char* notice;
  } cases[] = {
      {"", "VWK-DB.Psl not found: no banner, key legend or help screens"},
      {"NOAPP", "NOAPP.VSL: no such application file; VWK-DB.Psl not found"},
      {"DEMO NOFORM", "NOFORM.FRM: no such form; VWK-DB.Psl not found: no banner"},
  };
  for (const auto& c : cases) {
    Session fresh(pc);
    device.idleLimit = 1;
    try {
      RunForms(fresh, c.line);
    } catch (const InputClosed&) {
    }
    EXPECT_EQ(Row(25).substr(1, std::string(c.notice).size()), c.notice) << c.line;
    EXPECT_EQ(Row(25)[79], ' ') << c.line;
  }
}

TEST_F(ControlTest, MainMenuShowsBannerClockAndQuits) {
  device.idleLimit = 3;  // a few seconds at the menu, then the input closes
  EXPECT_FALSE(Run(""));
  EXPECT_EQ(Row(6).substr(10, 12), "BANNER TEXT!");
  EXPECT_EQ(Row(1).substr(61, 10), "07-04-1990");
  // Drawn when the rounded second changes: at 10:30:02.5 the time still reads :02.
  EXPECT_EQ(Row(1).substr(72, 8), "10:30:02");
  EXPECT_EQ(pc.screen.attrAt(0, 0, 61), 0x30);  // the bar's colours are kept

  // Quit, the last title of the bar, ends the program with a clear screen.
  Session again(pc);
  Keys({scan::kRight, scan::kRight, scan::kRight});
  device.type("\r");
  ASSERT_NO_THROW(result = RunForms(again, ""));
  EXPECT_TRUE(result.handOffKeys.empty());
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Row(6), std::string(80, ' '));
  EXPECT_EQ(pc.screen.attrAt(0, 0, 0), 0x07);
}

TEST_F(ControlTest, ApplicationOffersOnlyFormsWithDefinitionsAndOpensTheChosenOne) {
  device.type("\r");    // the pick-list holds FORM only (NODEF has no .FRM)
  device.type("\x1b");  // leave the form: back to the main menu
  Keys({scan::kRight, scan::kRight});
  device.type("\r");  // Quit
  ASSERT_TRUE(Run("DEMO"));
  EXPECT_EQ(s.db.FormName, "FORM");
  EXPECT_EQ(s.db.FormOpen, 1);
  EXPECT_EQ(s.db.DirectStart, 0);
}

// A form name in the application file is a plain file name: "..\EVIL"
// would open and create files outside the application's folder.
TEST_F(ControlTest, AFormNameThatIsAPathIsRefused) {
  std::filesystem::create_directories(dir_ / "APP");
  Put("APP/HOSTILE.VSL",
      ImageFile(Library({{"..\\EVIL", FormImage(kFields)}, {"FORM", FormImage(kFields)}}, {0, 0})));
  Put("APP/FORM.FRM", Get("FORM.FRM"));
  Put("APP/VWK-DB.Psl", Get("VWK-DB.Psl"));
  Put("EVIL.FRM", Get("FORM.FRM"));  // what "..\EVIL.FRM" names from APP
  std::filesystem::current_path(dir_ / "APP");
  device.type("\r");  // the first form offered
  device.type("\x1b");
  Keys({scan::kRight, scan::kRight});
  device.type("\r");  // Quit
  ASSERT_TRUE(Run("HOSTILE"));
  EXPECT_EQ(s.db.FormName, "FORM");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "EVIL.DAT"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "APP" / "FORM.DAT"));
}

TEST_F(ControlTest, ApplicationWithoutUsableFormsSaysSo) {
  device.idleLimit = 0;
  EXPECT_FALSE(Run("EMPTY"));  // the keys run out at the notice
  const std::string notice = "No Data Files in this Application.  Press any key to continue";
  EXPECT_EQ(Row(2).substr(2, notice.size()), notice);
}

TEST_F(ControlTest, ApplicationHelpShowsTheFormHelpTogglesAndRestores) {
  s.db.FormName = "FORM";
  InitProgram(s, ParseCommandLine(Args{}));
  LoadApplication(s.db, "DEMO.VSL");
  EXPECT_THROW(ApplicationHelp(s), InputClosed);  // the keys run out at the first wait
  EXPECT_EQ(Row(11).substr(0, 9), "FORM HELP");
  device.type("x");  // any key but Escape toggles to the program's help
  EXPECT_THROW(ApplicationHelp(s), InputClosed);
  EXPECT_EQ(Row(11).substr(0, 12), "PROGRAM HELP");

  LOCATE(pc, 11, 1);
  PRINTATR(pc, "UNDER THE HELP", 0x07);
  device.type("x");
  device.type("\x1b");
  ApplicationHelp(s);
  EXPECT_EQ(Row(11).substr(0, 14), "UNDER THE HELP");
  EXPECT_TRUE(pc.screen.cursorVisible());
}

TEST_F(ControlTest, ReportHandsOverTheKeystrokes) {
  Keys({scan::kRight, scan::kRight});
  device.type("\r");
  ASSERT_TRUE(Run(""));
  const std::vector<std::string> expected = {"V", "r", "p", "t", "\r"};
  EXPECT_EQ(result.handOffKeys, expected);
  EXPECT_TRUE(result.handOffArgs.empty());  // no application loaded
}

// The report program opens where the user was: the application (as an
// absolute host path, whatever case it was typed in) and the form left open.
TEST_F(ControlTest, ReportPassesTheApplicationAndTheOpenForm) {
  const std::string app = (std::filesystem::canonical(dir_) / "DEMO.VSL").string();
  const struct {
    const char* what;
    const char* commandLine;
    std::vector<std::string> keys;  // before Right to Report and Enter
    std::vector<std::string> args;
  } cases[] = {
      {"pick-list left with Esc", "demo", {"\x1b"}, {app}},
      {"form opened and left", "demo", {"\r", "\x1b"}, {app, "FORM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::current_path(dir_);
    Session fresh(pc);
    for (const std::string& k : c.keys) device.type(k);
    Keys({scan::kRight});
    device.type("\r");
    ProgramResult got;
    ASSERT_NO_THROW(got = RunForms(fresh, c.commandLine));
    EXPECT_EQ(got.handOffArgs, c.args);
    CloseAll(pc);
  }
}

TEST_F(ControlTest, ChangeDirectoryWithDriveAndWithoutIt) {
  std::filesystem::create_directory(dir_ / "sub");
  const struct {
    const char* entry;
    const char* dataPath;
    bool moved;
  } cases[] = {{"D:", "D:\\", false},
               {"D:\\DATA", "D:\\DATA\\", false},
               {"D:/DATA", "D:/DATA/", false},
               {"D:/DATA/", "D:/DATA/", false},
               {"SUB", "", true},
               {"SUB/", "", true}};
  for (const auto& c : cases) {
    std::filesystem::current_path(dir_);
    Session fresh(pc);
    Keys({scan::kRight, scan::kDown, scan::kDown});
    device.type("\r");
    device.type(c.entry);
    device.type("\r");
    Keys({scan::kRight, scan::kRight});
    device.type("\r");
    ASSERT_TRUE([&] {
      try {
        RunForms(fresh, "");
        return true;
      } catch (const InputClosed&) {
        return false;
      }
    }()) << c.entry;
    EXPECT_EQ(fresh.db.DataPath, c.dataPath) << c.entry;
    EXPECT_EQ(std::filesystem::current_path() == dir_ / "sub", c.moved) << c.entry;
  }
}

TEST_F(ControlTest, BadPathShowsTheMessageAndAsksAgain) {
  Keys({scan::kRight, scan::kDown, scan::kDown});
  device.type("\r");
  device.type("NOWHERE\r");
  EXPECT_FALSE(Run(""));  // the keys run out at the prompt asked again
  EXPECT_EQ(Row(25).substr(1, 14), "BAD PATH NAME!");
  EXPECT_EQ(Row(2).substr(2, 20), "Change Directory to:");
  EXPECT_EQ(pc.screen.cursor().row, 1);
  EXPECT_EQ(device.music.back(), "L64O3AFA");
}

TEST_F(ControlTest, DirectStartEscapeEndsAndSavesChangedIndexes) {
  device.type("Smith");
  device.ext(scan::kF2);
  device.type("\x1b");
  ASSERT_TRUE(Run("DEMO FORM"));
  EXPECT_EQ(s.db.DirectStart, -1);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  const std::string data = Get("FORM.DAT");
  ASSERT_EQ(data.size(), 23u);
  EXPECT_EQ(data.substr(0, 6), " Smith");
  // The index was written when the form opened (no records); leaving it
  // saved the key of the new record: header, count word, one key.
  const std::string index = Get("NAMEIDX.NDX");
  ASSERT_EQ(index.size(), 7u + 2u + 2u);
  EXPECT_EQ(index.substr(9), "SM");
}

// Arms the file layer's fault plan when the F2 key is read, so that the
// next write (the record) fails with a full disk.
class DiskFullOnSave : public FakeDevice {
 public:
  HostFiles* files = nullptr;
  std::optional<InputEvent> poll() override {
    auto e = FakeDevice::poll();
    if (e && e->key == ExtendedKey(scan::kF2)) files->faults().failNth(FileOp::kWrite, 1, 61);
    return e;
  }
};

TEST(DiskFull, RetryWritesTheRecordOnceAndAbortReturnsToTheMenu) {
  for (const char answer : {'R', 'A'}) {
    const ScratchDir scratch("diskfull");
    const std::filesystem::path& dir = scratch.dir;
    DiskFullOnSave device;
    HostFiles files;
    device.files = &files;
    Pc pc(device, files);
    Session s(pc);
    s.db.DataPath = dir.string() + "/";
    const auto words = Definition(kFields);
    std::copy(words.begin(), words.end(), s.db.FieldTable.column(1).begin());
    s.db.AppImage = Library({{"FORM", FormImage(kFields)}}, {0});
    s.db.FormName = "FORM";
    s.db.AskRetry = [&](const DosError& e) {
      if (AskAbortRetry(s, e.number(), ErrorDetail(e))) return true;
      throw AbortToMainMenu{};
    };
    device.type("Jones");
    device.ext(scan::kF2);
    device.type("x");  // ignored by the question
    device.type(std::string(1, answer));
    device.type("\x1b");  // leave the form (after a retry)
    bool aborted = false;
    try {
      OpenForm(s);
    } catch (const AbortToMainMenu&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, answer == 'A');
    CloseAll(pc);
    const std::string data = Slurp(dir / "FORM.DAT");
    if (answer == 'R') {
      EXPECT_EQ(data.size(), 23u);  // written once
      EXPECT_EQ(data.substr(0, 6), " Jones");
    } else {
      EXPECT_EQ(data.size(), 0u);
      std::string row25;
      for (int c = 1; c < 79; ++c) row25 += static_cast<char>(pc.screen.charAt(0, 24, c));
      EXPECT_EQ(row25.substr(0, 28), "DISK FULL or TOO MANY FILES!");
      // The question names the file whose write failed (here the save's
      // journal, FORM.DA$, written before the record).
      EXPECT_NE(row25.find("  FORM.DA$: disk full"), std::string::npos) << row25;
    }
    std::filesystem::remove_all(dir);
  }
}

TEST_F(ControlTest, SystemErrorClosesFilesAndShowsTheNumberInInverse) {
  device.type("\x1b");  // any key after the message
  device.idleLimit = 2;
  Session fresh(pc);
  const CommandLine line = ParseCommandLine(Args{});
  InitProgram(fresh, line);
  EXPECT_EQ(HandleError(fresh, err::kDeviceIoError), Next::kMainMenu);
  EXPECT_EQ(Row(25).substr(1, 31), "A system Error Occurred, # 57. ");
  EXPECT_EQ(pc.screen.attrAt(0, 24, 1), 0x70);
  EXPECT_EQ(fresh.db.FormOpen, 0);
  EXPECT_EQ(device.music.back(), "L64O3AFA");
}

// A system error whose detail is too long for row 25 (a read-only data
// file: "COMPANY.DAT: permission denied") shows the whole of it on row 24.
TEST_F(ControlTest, SystemErrorShowsTheHostsReason) {
  const struct {
    const char* detail;
    const char* row24;  // "" = row 24 untouched
  } cases[] = {
      {"COMPANY.DAT: permission denied", "COMPANY.DAT: permission denied"},
      {"AVERYLONGNAMEOFTWENTY.DAT: read-only file system",
       "AVERYLONGNAMEOFTWENTY.DAT: read-only file system"},
      {"PEOPLE.DAT", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    CLS(pc);
    device.type("\x1b");  // any key after the message
    Session fresh(pc);
    InitProgram(fresh, ParseCommandLine(Args{}));
    CLS(pc);
    EXPECT_EQ(HandleError(fresh, err::kPermissionDenied, c.detail), Next::kMainMenu);
    EXPECT_EQ(Row(25).substr(1, 31), "A system Error Occurred, # 70. ") << c.detail;
    std::string expected = std::string(" ") + c.row24;
    expected.resize(79, ' ');
    EXPECT_EQ(Row(24).substr(0, 79), expected) << c.detail;
  }
}

// Where the handler resumes for each error number, the message it leaves on
// row 25 and where the cursor waits. 61 and 71 arrive here only from work
// that is not a retryable write: either answer goes back to the main menu.
TEST_F(ControlTest, TheErrorHandlerResumesWhereEachNumberSays) {
  const struct {
    int number;
    const char* keys;
    Next next;
    const char* message;
    int cursorColumn;
  } cases[] = {
      {err::kBadFileNameOrNumber, "", Next::kApplicationDialog, "BAD FILE NAME or FILE NOT FOUND!",
       3},
      {err::kFileNotFound, "", Next::kApplicationDialog, "BAD FILE NAME or FILE NOT FOUND!", 3},
      {err::kBadFileName, "", Next::kApplicationDialog, "BAD FILE NAME or FILE NOT FOUND!", 3},
      {err::kOutOfMemory, "x", Next::kMainMenu, "This Application requires too much space", 3},
      {err::kDiskFull, "xR", Next::kMainMenu, "DISK FULL or TOO MANY FILES!  Abort or Retry?", 3},
      {err::kDiskFull, "a", Next::kMainMenu, "DISK FULL or TOO MANY FILES!  Abort or Retry?", 3},
      {err::kDiskNotReady, "r", Next::kMainMenu, "DISK DRIVE NOT READY!  Abort or Retry?", 50},
      {err::kDiskNotReady, "xA", Next::kMainMenu, "DISK DRIVE NOT READY!  Abort or Retry?", 50},
      {err::kPathNotFound, "", Next::kDirectoryPrompt, "BAD PATH NAME!", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.keys);
    device.events.clear();
    device.type(c.keys);
    device.idleLimit = 2;
    Session fresh(pc);
    InitProgram(fresh, ParseCommandLine(Args{}));
    fresh.db.LookupList.resize(40, 2);
    fresh.db.LookupList.set(40, 2, "Baker");
    EXPECT_EQ(HandleError(fresh, c.number), c.next);
    EXPECT_TRUE(device.events.empty());  // every key was taken
    EXPECT_EQ(Row(25).substr(1, std::string(c.message).size()), c.message);
    EXPECT_EQ(POS(pc), c.cursorColumn);
    // Out of memory discards the choice lists; nothing else touches them.
    EXPECT_EQ(fresh.db.LookupList.hi1() < 40, c.number == err::kOutOfMemory);
  }
}

// A data file that cannot be opened (here a directory stands in its place):
// the message names it, and nothing of the screen before stays in column 80.
TEST_F(ControlTest, FailedFileIsNamedOnTheMessageRow) {
  std::filesystem::create_directory(dir_ / "FORM.DAT");
  LOCATE(pc, 25, 80);
  PRINTATR(pc, "#", 0x1E);
  device.idleLimit = 0;  // the keys run out at the wait after the message
  EXPECT_FALSE(Run("DEMO FORM"));
  std::string expected = "A system Error Occurred, # 75.  Press a key to continue.  FORM.DAT";
  expected.resize(78, ' ');
  EXPECT_EQ(Row(25).substr(1, 78), expected);
  EXPECT_EQ(Row(25)[79], ' ');
  EXPECT_EQ(pc.screen.attrAt(0, 24, 79), 0x70);
}

class FileDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    InitProgram(s, ParseCommandLine(Args{}));
  }
  void Blank() { device.ext(scan::kAltC); }
};

TEST_F(FileDialogTest, PickedNameGetsTheDirectoryAndKeepsItsPadding) {
  std::filesystem::create_directory(dir_ / "apps");
  Put("apps/OTHER.VSL", Get("DEMO.VSL"));
  std::string spec = "APPS\\*.VSL";
  device.type("\r");
  EXPECT_EQ(FileSpecificationDialog(s, spec, "Select"), "APPS\\OTHER.VSL   ");
  EXPECT_EQ(Row(2).substr(2, 6), "Select");
}

TEST_F(FileDialogTest, ManualEntryRefusesMissingAndInvalidNamesAndGivesUpWhenEmpty) {
  const struct {
    const char* typed;
    const char* message;
  } refused[] = {{"NOPE.VSL", "NOPE.VSL is not on disk!  Press any key."},
                 // exists, but a leading dot is not a valid name
                 {".\\DEMO.VSL", ".\\DEMO.VSL is not a valid file name!   Press any key."}};
  for (const auto& r : refused) {
    std::string spec = "*.VSL";
    device.type("\x1b");  // leave the list for the manual entry
    Blank();
    device.type(std::string(r.typed) + "\r");
    // The keys run out at the wait for a key after the message.
    EXPECT_THROW(FileSpecificationDialog(s, spec, "Select"), InputClosed) << r.typed;
    EXPECT_EQ(Row(3).substr(2, std::string(r.message).size()), r.message);
  }
  std::string spec = "*.VSL";
  device.type("\x1b");
  Blank();
  device.type("\r");  // empty entry: give up
  EXPECT_EQ(FileSpecificationDialog(s, spec, "Select"), "");
}

// "/" separates directories in the dialog as "\\" does, and a blank inside a
// directory's name is part of it: in a new pattern (the picked name keeps
// its directory) and in a typed name.
TEST_F(FileDialogTest, DirectoriesInPatternsAndTypedNames) {
  for (const char* d : {"inv", "APPS", "my apps"}) std::filesystem::create_directory(dir_ / d);
  Put("inv/INVENT.VSL", Get("DEMO.VSL"));
  Put("APPS/TESTAPP.VSL", Get("DEMO.VSL"));
  Put("my apps/INVENT.VSL", Get("DEMO.VSL"));
  struct Case {
    const char* typed;  // into the manual entry; a pattern's "\r" then picks its first name
    const char* chosen;
  };
  const Case cases[] = {
      {"inv/*.vsl\r\r", "inv/INVENT.VSL  "},
      {"APPS/TESTAPP.VSL\r", "APPS/TESTAPP.VSL"},
      {"my apps/*.vsl\r\r", "my apps/INVENT.VSL  "},
      {"./my apps/INVENT.VSL\r", "./my apps/INVENT.VSL"},
  };
  for (const Case& c : cases) {
    std::string spec = "*.VSL";
    device.type("\x1b");  // leave the list for the manual entry
    Blank();
    device.type(c.typed);
    EXPECT_EQ(FileSpecificationDialog(s, spec, "Select"), c.chosen) << c.typed;
  }
}

TEST_F(ControlTest, ChangeDirectoryIntoADirectoryWithABlank) {
  std::filesystem::create_directory(dir_ / "with space");
  Keys({scan::kRight, scan::kDown, scan::kDown});
  device.type("\r");
  device.type("with space\r");
  Keys({scan::kRight, scan::kRight});
  device.type("\r");
  ASSERT_TRUE(Run(""));
  EXPECT_EQ(std::filesystem::current_path(), dir_ / "with space");
}

// Load Application through a pattern with "/" loads the picked file and
// takes its directory as DataPath, so its forms are offered.
TEST_F(ControlTest, LoadApplicationFromASlashPatternOffersItsForms) {
  std::filesystem::create_directory(dir_ / "inv");
  for (const char* name : {"DEMO.VSL", "FORM.FRM"}) {
    std::filesystem::rename(dir_ / name, dir_ / "inv" / name);
  }
  Keys({scan::kRight});
  device.type("\r");    // File, Load Application...
  device.type("\x1b");  // leave the list (EMPTY.VSL) for the manual entry
  device.ext(scan::kAltC);
  device.type("inv/*.vsl\r");
  device.type("\r");  // pick DEMO.VSL
  device.type("\r");  // the menu bar is on Load Form...: FORM is offered
  device.type("\r");
  device.idleLimit = 1;
  EXPECT_FALSE(Run(""));
  EXPECT_EQ(s.db.DataPath, "inv/");
  EXPECT_EQ(s.db.FormName, "FORM");
  EXPECT_EQ(s.db.FormOpen, 1);
}

TEST_F(FileDialogTest, NewWildcardReplacesTheSpecificationAndNoFilesIsSaid) {
  std::string spec = "*.VSL";
  device.type("\x1b");
  Blank();
  device.type("*.XYZ\r");  // a new file specification: nothing matches
  Blank();
  device.type("DEMO.VSL\r");
  EXPECT_EQ(FileSpecificationDialog(s, spec, "Select"), "DEMO.VSL");
  EXPECT_EQ(spec, "*.XYZ");
  EXPECT_EQ(Row(2).substr(2, 52), "No files found using the search specification below.");
}

}  // namespace
}  // namespace vwk::test
