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
#include "services/devices.h"
#include "services/screen.h"
#include "tests/engine/engine_rig.h"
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
    std::string templ = (std::filesystem::temp_directory_path() / "controlXXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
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
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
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

  std::filesystem::path dir_, old_;
  FakeDevice device;
  HostFiles files;
  Pc pc{device, files};
  Session s{pc};
  ProgramResult result;
};

TEST(CommandLine, IsUpperCasedTrimmedAndFindsMonochrome) {
  const struct {
    const char* raw;
    const char* text;
    bool mono;
  } cases[] = {{"", "", false},
               {"   demo  form", "DEMO  FORM", false},
               {"/b", "/B", true},
               {"app /B", "APP /B", true}};
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.raw);
    EXPECT_EQ(line.text, c.text) << c.raw;
    EXPECT_EQ(line.monochrome, c.mono) << c.raw;
  }
}

TEST(ErrorMessages, FillTheRowAndNameSystemErrors) {
  for (int n : {52, 53, 64, 61, 7, 71, 76}) EXPECT_EQ(ErrorMessage(n).size(), 78u) << n;
  EXPECT_EQ(ErrorMessage(6).rfind("A system Error Occurred, # 6.  Press a key", 0), 0u);
  EXPECT_EQ(ErrorMessage(-3).rfind("A system Error Occurred, #-3.", 0), 0u);
}

TEST(FileDialog, DirectoryPartIsUpToTheLastSeparator) {
  EXPECT_EQ(DirectoryPart("*.VSL"), "");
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
      {"/B", Next::kMainMenu, 1, 1, 0, "/B.VSL", ""},
      {"MISSING", Next::kMainMenu, 1, 1, 0, "MISSING.VSL", ""},
      {"DEMO", Next::kChooseForm, 1, 2, 0, "DEMO.VSL", ""},
      {"DEMO  FORM ", Next::kOpenForm, 1, 2, -1, "DEMO.VSL", "FORM"},
      {"DEMO NOFORM", Next::kMainMenu, 1, 2, 0, "DEMO.VSL", ""},
      {"DEMO.VSL", Next::kChooseForm, 1, 2, 0, "DEMO.VSL", ""},
  };
  for (const auto& c : cases) {
    Session fresh(pc);
    const CommandLine line = ParseCommandLine(c.line);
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

TEST_F(ControlTest, MainMenuShowsBannerClockAndQuits) {
  Keys({scan::kRight, scan::kRight, scan::kRight});
  device.type("\r");
  ASSERT_TRUE(Run(""));
  EXPECT_TRUE(result.handOffKeys.empty());
  EXPECT_EQ(Row(1), std::string(80, ' '));  // Quit clears the screen
  EXPECT_EQ(pc.screen.attrAt(0, 0, 0), 0x07);
}

TEST_F(ControlTest, ClockIsRedrawnOnTheMenuRow) {
  device.idleLimit = 3;  // a few seconds at the menu, then the input closes
  EXPECT_FALSE(Run(""));
  EXPECT_EQ(Row(1).substr(61, 10), "07-04-1990");
  // Drawn when the rounded second changes: at 10:30:02.5 the time still reads :02.
  EXPECT_EQ(Row(1).substr(72, 8), "10:30:02");
  EXPECT_EQ(Row(6).substr(10, 12), "BANNER TEXT!");
  EXPECT_EQ(pc.screen.attrAt(0, 0, 61), 0x30);  // the bar's colours are kept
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
  InitProgram(s, ParseCommandLine(""));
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
}

TEST_F(ControlTest, ChangeDirectoryWithDriveAndWithoutIt) {
  std::filesystem::create_directory(dir_ / "sub");
  const struct {
    const char* entry;
    const char* dataPath;
    bool moved;
  } cases[] = {{"D:", "D:\\", false}, {"D:\\DATA", "D:\\DATA\\", false}, {"SUB", "", true}};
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
  EXPECT_FALSE(Get("NAMEIDX.NDX").empty());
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
    const auto dir =
        std::filesystem::temp_directory_path() / ("diskfull" + std::to_string(getpid()) + answer);
    std::filesystem::create_directories(dir);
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
    s.db.AskRetry = [&](int n) {
      if (AskAbortRetry(s, n)) return true;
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
      for (int c = 1; c < 29; ++c) row25 += static_cast<char>(pc.screen.charAt(0, 24, c));
      EXPECT_EQ(row25, "DISK FULL or TOO MANY FILES!");
    }
    std::filesystem::remove_all(dir);
  }
}

TEST_F(ControlTest, SystemErrorClosesFilesAndShowsTheNumberInInverse) {
  device.type("\x1b");  // any key after the message
  device.idleLimit = 2;
  Session fresh(pc);
  const CommandLine line = ParseCommandLine("");
  InitProgram(fresh, line);
  EXPECT_EQ(HandleError(fresh, err::kDeviceIoError), Next::kMainMenu);
  EXPECT_EQ(Row(25).substr(1, 31), "A system Error Occurred, # 57. ");
  EXPECT_EQ(pc.screen.attrAt(0, 24, 1), 0x70);
  EXPECT_EQ(fresh.db.FormOpen, 0);
  EXPECT_EQ(device.music.back(), "L64O3AFA");
}

class FileDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    InitProgram(s, ParseCommandLine(""));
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
