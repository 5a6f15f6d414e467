// The escrow report: screen pages (T and L), boxed sheets into a file and to
// the printer, the printer choice, and the setup file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "escrow/rdsetup.h"
#include "escrow/route.h"
#include "platform/error.h"
#include "services/devices.h"
#include "tests/escrow/escrow_fixture.h"
#include "tests/support/run_words.h"

namespace vwk::escrow {
namespace {

using testing::RawRecord;
using testing::RecordingPc;
using testing::Trimmed;

constexpr std::int16_t kToday = 3838;  // 07-04-1990

// The frame in UTF-8, the default for a report file. A line is 99 columns wide with cells of 12,
// 51, 12, 12 and 6, but longer in bytes, since each frame character takes three.
const char kTop[] =
    "┌────────────┬───────────────────────────────────────────────────┬────────────┬────────────┬──"
    "────┐";
const char kHeading1[] =
    "│    Date    │ Transaction Description                           │   Amount   │    Balance │ "
    "entry│";
const char kHeading2[] =
    "│            │                                                   │            │  remaining │  "
    "no. │";
const char kSeparator[] =
    "├────────────┼───────────────────────────────────────────────────┼────────────┼────────────┼──"
    "────┤";
const char kBottom[] =
    "└────────────┴───────────────────────────────────────────────────┴────────────┴────────────┴──"
    "────┘";

// Splits at CR LF alone, so a lone LF would stay inside a line and fail the comparison. For
// "a\r\nb\r\n" it returns a and b and start ends at 6, the size of the text; anything after the
// last line end is reported.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(text.substr(start, at - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

class ReportTest : public testing::TempDirTest {
 protected:
  // Both path strings are empty, so the account lies in the current directory. The files are
  // written anew on each call, which lets a test loop over several accounts or flags. The printer
  // flag is the fourth item of SETUP.DAT.
  void MakeAccount(int records, int printerFlag) {
    Write("SETUP.DAT", "7,0,0," + std::to_string(printerFlag) + ",1,\"\",\"\"\r\n");
    RawRecord chk;
    chk.mark = 251;
    chk.balance = 1000;
    Write("HOME.CHK", chk.bytes());
    Write("HOME.bal", "1000,1,\"x\"\r\n");
    std::string esc;
    for (int i = 1; i <= records; ++i) esc += Record(i).bytes();
    Write("HOME.ESC", esc);
  }
  // Numbers count from 1. Record 1 is the opening one without mark or amount, and each later one
  // adds 10, so the balance follows from the number: record 22 has 10 * 21 = 210.
  static RawRecord Record(int n) {
    RawRecord r;
    r.date = kToday;
    if (n == 1) {
      r.secondText = "HOME.ESC";
      return r;
    }
    r.mark = '+';
    r.amount = 10;
    r.balance = 10.0 * (n - 1);
    r.description = " Deposit to escrow ";
    r.secondText = " withdraw from checking ";
    r.kind = r.kind2 = -6;
    return r;
  }
  // Main menu item 3, then the routing choice (Downs from "Exit this routine.").
  void ReportKeys(int routeDowns) {
    t.device.ext(scan::kDown);
    t.device.ext(scan::kDown);
    t.device.type("\r");
    for (int i = 0; i < routeDowns; ++i) t.device.ext(scan::kDown);
    t.device.type("\r");
  }
  void ExitKeys() {
    t.device.ext(scan::kEnd);
    t.device.type("\r");
  }
  void Run() {
    EXPECT_EQ(RunEscrow(t.pc, st, "home").status, 0);
    EXPECT_TRUE(t.device.events.empty());
  }
  std::string ScreenRow(std::size_t snapshot, int row) const {
    return Trimmed(t.device.screens.at(snapshot).at(static_cast<std::size_t>(row - 1)));
  }

  RecordingPc t;
  EscrowState st;
};

TEST_F(ReportTest, ScreenListingInFullOnA25RowScreen) {
  MakeAccount(30, 1);
  ReportKeys(1);
  t.device.type("T  ");
  ExitKeys();
  Run();
  // Keys: Down Down Enter Down Enter T key key End Enter.
  EXPECT_EQ(ScreenRow(5, 12).substr(13), "Press `T' for total or `L' for last page only listing.");
  // A page holds 25 - 3 = 22 records, so 30 of them make a page of 22 and one of 8. Key 5 answers
  // the question, and keys 6 and 7 are the waits under the two pages.
  const std::size_t page1 = 6, page2 = 7;
  EXPECT_EQ(ScreenRow(page1, 1),
            " Date        Description                   Amount       Balance   No.");
  EXPECT_EQ(ScreenRow(page1, 2),
            "07-04-1990 HOME.ESC                         $0.00   =     $0.00    1");
  // The screen listing shows the second text alone. 22 characters of it are kept, which cuts the
  // last two from " withdraw from checking ".
  EXPECT_EQ(ScreenRow(page1, 3),
            "07-04-1990  withdraw from checkin          $10.00 + =    $10.00    2");
  EXPECT_EQ(ScreenRow(page1, 23),
            "07-04-1990  withdraw from checkin          $10.00 + =   $210.00   22");
  EXPECT_EQ(ScreenRow(page1, 24), "press a key for the next page.");
  EXPECT_EQ(ScreenRow(page2, 1), ScreenRow(page1, 1));  // the heading stays
  EXPECT_EQ(ScreenRow(page2, 2).substr(64), "  23");
  EXPECT_EQ(ScreenRow(page2, 9).substr(64), "  30");
  EXPECT_EQ(ScreenRow(page2, 10), "Press a key to exit this report routine.");
  // Page 1 had a record on this row, so the old page must be cleared before a shorter one is
  // drawn.
  EXPECT_EQ(ScreenRow(page2, 11), "");
}

// The screen pages hold ScreenRows - 3 lines, and escrow takes a tall screen
// by the same rule as the forms database.
TEST_F(ReportTest, ScreenPagesFollowTheScreenRows) {
  struct Case {
    int offered;
    bool colour;
    const char* tail;
    int rows;
  } cases[] = {
      {25, true, "home", 25},  {43, true, "home", 43},    {50, true, "home", 50},
      {50, false, "home", 25}, {50, true, "home /b", 25},
  };
  // 60 records exceed even the 47 lines of a 50-row page, so the question for T or L comes up in
  // each case and the first page is always a full one.
  MakeAccount(60, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offered) + " " + c.tail);
    // The same fake PC serves each case, so what the last run left is reset: the snapshots, so
    // that indexes start at 0 again, the display type, the row count and the program state.
    t.device.screens.clear();
    t.device.rows = c.offered;
    t.device.isColour = c.colour;
    t.pc.displayType = 0;
    t.pc.screen.setRows(25);
    st = EscrowState{};
    ReportKeys(1);
    t.device.type("T");
    const int lines = c.rows - 3;
    for (int page = 0; page < (60 + lines - 1) / lines; ++page) t.device.type(" ");
    ExitKeys();
    try {
      EXPECT_EQ(RunEscrow(t.pc, st, c.tail).status, 0);
    } catch (const InputClosed&) {
      ADD_FAILURE() << "the report took another number of keys";
    }
    EXPECT_EQ(st.display.ScreenRows, c.rows);
    const std::string last = std::to_string(lines);
    // The record number is right-aligned in four columns, and on a full first page it equals the
    // number of lines.
    EXPECT_EQ(ScreenRow(6, lines + 1).substr(64), std::string(4 - last.size(), ' ') + last);
    EXPECT_EQ(ScreenRow(6, lines + 2), "press a key for the next page.");
  }
}

// A report file larger than the free space of the drive is refused before a
// name is asked for; the choices come back with the reason above them.
TEST_F(ReportTest, ADiskFileLargerThanTheFreeSpaceIsRefused) {
  t.device.ext(scan::kDown);
  t.device.ext(scan::kDown);
  t.device.type("\r");  // disk file
  // After the refusal the highlight is still on the disk file item, so two Ups are needed to reach
  // the exit.
  t.device.ext(scan::kUp);
  t.device.ext(scan::kUp);
  t.device.type("\r");  // exit
  std::string destination;
  std::string message = " Escrow account transactions report ";
  int channel = 0;
  VertMenuState menu;
  // ROUTE is called directly because the size is an argument: 2 to the power of 60 bytes, more
  // than the drive has free. Leaving the menu comes back as the destination EXIT.
  ROUTE(t.pc, destination, channel, std::int64_t{1} << 60, message, st.display, menu);
  EXPECT_EQ(destination, "EXIT");
  EXPECT_TRUE(t.device.events.empty());
  const std::string shown = ScreenRow(3, 12);  // while the next choice is made
  EXPECT_NE(shown.find("Not enough space on drive "), std::string::npos) << shown;
  EXPECT_NE(shown.find(": for file."), std::string::npos) << shown;
  // Snapshot 3 follows the Enter that chose the disk file. The file name prompt must not appear
  // there, and nothing may have been created in the directory.
  for (const std::string& row : t.device.screens.at(3))
    EXPECT_EQ(row.find("File specification"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(ReportTest, ScreenListingOfTheLastPage) {
  MakeAccount(30, 1);
  ReportKeys(1);
  t.device.type("l  ");
  ExitKeys();
  Run();
  // The last page is counted back from the end, 30 - 22 + 1 = 9, so it is full and runs from 9 to
  // 30. A small l is accepted like a capital one.
  EXPECT_EQ(ScreenRow(6, 2).substr(64), "   9");
  EXPECT_EQ(ScreenRow(6, 23).substr(64), "  30");
  // The full page left no room for the closing prompt, so it appears on a page of its own, right
  // under the heading, and takes one more key.
  EXPECT_EQ(ScreenRow(7, 2), "Press a key to exit this report routine.");
}

// One record fits on a page, so T or L makes no difference and is not asked: snapshot 5 already
// shows the listing.
TEST_F(ReportTest, ShortFileAsksNoQuestion) {
  MakeAccount(1, 1);
  ReportKeys(1);
  t.device.type(" ");
  ExitKeys();
  Run();
  EXPECT_EQ(ScreenRow(5, 2),
            "07-04-1990 HOME.ESC                         $0.00   =     $0.00    1");
  EXPECT_EQ(ScreenRow(5, 3), "Press a key to exit this report routine.");
}

TEST_F(ReportTest, SheetsIntoADiskFile) {
  MakeAccount(60, 1);
  ReportKeys(2);
  // A sheet holds 55 records, so 60 of them need two and the question follows the file name.
  t.device.type("out.rpt\rT");
  ExitKeys();
  Run();
  const std::vector<std::string> lines = Lines(Read("out.rpt"));
  // Sheet 1 has 6 opening lines, 55 records, the bottom line and a form feed, 63 in all. Sheet 2
  // has 5 heading lines, 5 records and the bottom line, and one closing line makes 75.
  ASSERT_EQ(lines.size(), 75u);
  const std::string m = "       ";
  const std::string header =
      std::string(21, ' ') + "Sheet 1 of escrow transactions as of 07-04-1990";
  const std::vector<std::string> head = {"\x0f",        header,        m + kTop,
                                         m + kHeading1, m + kHeading2, m + kSeparator};
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
  // Record rows use the plain | while the frame lines use box characters. Unlike the screen
  // listing, a row shows both texts, and the first is empty in the opening record.
  EXPECT_EQ(lines[6],
            m + "| 07-04-1990 |                           HOME.ESC                |      $0.00   "
                "     $0.00 |    1 |");
  EXPECT_EQ(lines[7],
            m + "| 07-04-1990 | Deposit to escrow          withdraw from checkin  |     $10.00 "
                "+     $10.00 |    2 |");
  // Offset 93 lies inside the last cell, so the record number is checked together with the closing
  // bar.
  EXPECT_EQ(lines[60].substr(m.size() + 93), "  55 |");
  EXPECT_EQ(lines[61], m + kBottom);
  EXPECT_EQ(lines[62], "\x0c");
  // The second sheet repeats the heading but not the 0x0F line, which is sent once at the start;
  // its counterpart 0x12 comes once at the end.
  EXPECT_EQ(lines[63], std::string(21, ' ') + "Sheet 2 of escrow transactions as of 07-04-1990");
  EXPECT_EQ(lines[67], m + kSeparator);
  EXPECT_EQ(lines[68].substr(m.size() + 93), "  56 |");
  EXPECT_EQ(lines[72].substr(m.size() + 93), "  60 |");
  EXPECT_EQ(lines[73], m + kBottom);
  EXPECT_EQ(lines[74], "\x12\x0c");
}

TEST_F(ReportTest, FiftyFiveRecordsEndWithAnEmptySheetInCodePage437) {
  MakeAccount(55, 1);
  // Set before the run, because the report reads it while writing; the frame then takes one byte
  // per character.
  st.reportCp437 = true;
  ReportKeys(2);
  t.device.type("\r");  // the default name from today's date
  ExitKeys();
  Run();
  const std::vector<std::string> lines = Lines(Read("07-04-90.RPT"));
  // 55 records fill sheet 1 exactly, and the next sheet is begun all the same: 63 lines, then 5
  // heading lines, the bottom line and the closing line make 70. Since they fit on one sheet, T or
  // L is not asked.
  ASSERT_EQ(lines.size(), 70u);
  EXPECT_EQ(lines[61], "       \xC0" + std::string(12, '\xC4') + "\xC1" + std::string(51, '\xC4') +
                           "\xC1" + std::string(12, '\xC4') + "\xC1" + std::string(12, '\xC4') +
                           "\xC1" + std::string(6, '\xC4') + "\xD9");
  EXPECT_EQ(lines[63], std::string(21, ' ') + "Sheet 2 of escrow transactions as of 07-04-1990");
  EXPECT_EQ(lines[68], lines[61]);  // the bottom line right after the heading block
  EXPECT_EQ(lines[69], "\x12\x0c");
}

TEST_F(ReportTest, ExistingFileNameIsRefused) {
  MakeAccount(2, 1);
  Write("old.rpt", "keep");
  ReportKeys(2);
  t.device.type("old.rpt\r");
  t.device.type("\x1b");  // back in the routing menu: Escape is Exit
  ExitKeys();
  Run();
  // The refusal must come before the file is opened for writing, or its content would be lost.
  EXPECT_EQ(Read("old.rpt"), "keep");
  // Keys: Down Down Enter Down Down Enter o l d . r p t Enter | Escape ...
  EXPECT_EQ(ScreenRow(14, 12).substr(25), "  old.rpt allready existes.");
}

// A report file named as a Linux path may hold blanks; a bare DOS name with
// a blank is still not a file name.
TEST_F(ReportTest, ReportFileNameWithBlanks) {
  // The name of the temporary directory itself, so that a path going up with .. and down again
  // ends in the same place.
  const std::string here = Path("").parent_path().filename().string();
  const struct {
    std::string typed;
    const char* file;  // made, or "" when refused
  } cases[] = {
      {"../" + here + "/other dir/rep 1.txt", "other dir/rep 1.txt"},
      {"./rep 2.txt", "rep 2.txt"},
      {"rep 3.txt", ""},
  };
  std::filesystem::create_directories(Path("other dir"));
  for (const auto& c : cases) {
    MakeAccount(2, 1);
    // The fake PC is shared by the passes but the program state is not, so one pass cannot hand
    // its report name to the next.
    st = EscrowState{};
    ReportKeys(2);
    t.device.type(c.typed + "\r");
    if (*c.file == 0) t.device.type("\x1b");  // refused: Escape is Exit
    ExitKeys();
    Run();
    if (*c.file != 0) {
      EXPECT_NE(Read(c.file).find("escrow transactions"), std::string::npos) << c.typed;
    } else {
      EXPECT_FALSE(Exists("rep 3.txt"));
    }
  }
}

TEST_F(ReportTest, PrinterChoiceFollowsFlagAndPrinter) {
  const struct {
    int flag;
    bool printerOn;
    bool offered;
  } cases[] = {{0, true, false}, {1, false, true}, {1, true, true}};
  for (const auto& c : cases) {
    MakeAccount(2, c.flag);
    RecordingPc run;
    EscrowState state;
    run.device.printerOn = c.printerOn;
    run.device.ext(scan::kDown);
    run.device.ext(scan::kDown);
    run.device.type("\r\x1b");  // Escape in the routing menu: Exit
    run.device.ext(scan::kEnd);
    run.device.type("\r");
    EXPECT_EQ(RunEscrow(run.pc, state, "home").status, 0);
    // Down, Down and Enter are keys 0 to 2, so snapshot 3 is the routing menu waiting for the
    // Escape.
    const auto& routing = run.device.screens.at(3);
    EXPECT_EQ(Trimmed(routing[11]).substr(22), "Escrow account transactions report");
    EXPECT_EQ(routing[17].find("Printer output.") != std::string::npos, c.offered)
        << c.flag << c.printerOn;
    EXPECT_NE(routing[16].find("Disk file output."), std::string::npos);
  }
}

// A printer that SETUP.DAT declares but that is not ready: choosing it says
// so and the menu is offered again.
TEST_F(ReportTest, PrinterNotReadyIsSaidAndTheChoiceOfferedAgain) {
  MakeAccount(2, 1);
  RecordingPc run;
  EscrowState state;
  run.device.printerOn = false;
  run.device.ext(scan::kDown);
  run.device.ext(scan::kDown);
  run.device.type("\r");  // the report
  // With flag 1 the printer is the last item, so End reaches it.
  run.device.ext(scan::kEnd);
  run.device.type("\r");    // Printer output.
  run.device.type("\x1b");  // back in the routing menu: Escape is Exit
  run.device.ext(scan::kEnd);
  run.device.type("\r");
  EXPECT_EQ(RunEscrow(run.pc, state, "home").status, 0);
  EXPECT_EQ(run.device.printed, "");
  bool said = false;
  // The message is looked for in each snapshot, so the test does not depend on which wait shows
  // it. The size check guards the row index.
  for (const auto& screen : run.device.screens) {
    if (screen.size() > 11 && screen[11].find("  Printer not ready.  ") != std::string::npos) {
      said = true;
    }
  }
  EXPECT_TRUE(said);
}

TEST_F(ReportTest, SheetsToThePrinter) {
  MakeAccount(3, 1);
  ReportKeys(3);
  ExitKeys();
  Run();
  const std::vector<std::string> lines = Lines(t.device.printed);
  // Six opening lines, three records, the bottom line and the closing line. Three records fit on a
  // sheet, so no question is asked and no key is queued for one.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "\x0f");
  // reportCp437 is not set here: it governs the disk file, while the printer gets single-byte
  // frame characters without it.
  EXPECT_EQ(lines[2].substr(0, 8), "       \xDA");  // code page 437 to the printer layer
  EXPECT_EQ(lines[9].substr(0, 8), "       \xC0");
  EXPECT_EQ(lines[10], "\x12\x0c");
}

// Items end at a comma or at a line end, in any mixture, and blanks around them are dropped.
// Quotes are optional, but a quoted string may hold a comma, as in C:\MY,DIR\. A byte 0x1A ends
// the text, so what follows it is not read.
TEST(Rdsetup, AnyLayoutOfTheSevenItems) {
  const struct {
    const char* content;
    SetupValues want;
  } cases[] = {
      {"14,1,3,1,5\r\n\"C:\",\"\\DATA\\\"\r\n", {14, 1, 3, 1, 5, "C:", "\\DATA\\"}},
      {"7\r\n0\r\n0\r\n0\r\n1\r\nC:\\\r\nDATA\\\r\n", {7, 0, 0, 0, 1, "C:\\", "DATA\\"}},
      {"15,1,1,0,2,\"C:\\MY,DIR\\\",\"\"", {15, 1, 1, 0, 2, "C:\\MY,DIR\\", ""}},
      {" 14 , 1 ,3, 1,5, \"X\" , \"Y\" ", {14, 1, 3, 1, 5, "X", "Y"}},
      {"30,7,0,1,1\n\"A:\"\n\"\\\"\n\x1a garbage", {30, 7, 0, 1, 1, "A:", "\\"}},
  };
  for (const auto& c : cases) {
    const SetupValues v = ParseSetup(c.content);
    EXPECT_EQ(v.ForeColour, c.want.ForeColour) << c.content;
    EXPECT_EQ(v.BackColour, c.want.BackColour) << c.content;
    EXPECT_EQ(v.BorderColour, c.want.BorderColour) << c.content;
    EXPECT_EQ(v.PrinterFlag, c.want.PrinterFlag) << c.content;
    EXPECT_EQ(v.MonitorSetting, c.want.MonitorSetting) << c.content;
    EXPECT_EQ(v.DataPath1, c.want.DataPath1) << c.content;
    EXPECT_EQ(v.DataPath2, c.want.DataPath2) << c.content;
  }
  const struct {
    const char* content;
    int error;
  } bad[] = {{"14,1,3,1,5,\"C:\"", err::kInputPastEnd},
             {"", err::kInputPastEnd},
             {"70000,1,3,1,5,\"C:\",\"x\"", err::kOverflow}};
  for (const auto& c : bad) {
    try {
      ParseSetup(c.content);
      ADD_FAILURE() << c.content;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), c.error) << c.content;
    }
  }
}

class SetupFileTest : public testing::TempDirTest {
 protected:
  RecordingPc t;
  SetupValues v;
  // Hides the Read of the base class, which returns a file's content, so a bare Read() in these
  // tests runs RDSETUP and fills v.
  void Read() {
    RDSETUP(t.pc, v.ForeColour, v.BackColour, v.BorderColour, v.PrinterFlag, v.MonitorSetting,
            v.DataPath1, v.DataPath2);
  }
};

TEST_F(SetupFileTest, ReadsTheFileInAnyCase) {
  Write("setup.dat", "1,2,3,0,5,\"a\",\"b\"\r\n");
  Read();
  EXPECT_EQ(v.BackColour, 2);
  EXPECT_EQ(v.DataPath1 + v.DataPath2, "ab");
  // INSTALL is a fallback: while a setup file is found, it must not be started.
  EXPECT_TRUE(t.device.programsRun.empty());
}

TEST_F(SetupFileTest, RunsInstallByItsPathAndGivesUp) {
  // An empty file will do, because the fake device records the path instead of running anything.
  // So SETUP.DAT never appears, and after three starts RDSETUP gives up with ProgramEnd.
  Write("Install.Exe", "");
  EXPECT_THROW(Read(), ProgramEnd);
  ASSERT_EQ(t.device.programsRun.size(), 3u);
  for (const std::string& path : t.device.programsRun) {
    EXPECT_NE(path.find('/'), std::string::npos);
    // The 12 characters are the slash and the name as it is spelled on disk, not in the capitals
    // used by the messages.
    EXPECT_EQ(path.substr(path.size() - 12), "/Install.Exe");
  }
}

TEST_F(SetupFileTest, WithoutInstallExplainsAndEnds) {
  try {
    Read();
    FAIL();
  } catch (const ProgramEnd& end) {
    EXPECT_NE(end.message.find("SETUP.DAT contains your desired colors"), std::string::npos);
  }
  EXPECT_EQ(t.device.bells, 1);
  EXPECT_TRUE(t.device.programsRun.empty());
  // No key is waited for, so there is no snapshot to look at and the screen is read as the run
  // left it. Rows count from 0 here: rows[9] is row 10.
  const auto rows = testing::RecordingDevice::Rows(t.pc);
  EXPECT_EQ(Trimmed(rows[9]).substr(9),
            "Neither SETUP.DAT nor INSTALL.EXE are in the current directory.");
  EXPECT_EQ(Trimmed(rows[13]).substr(14), "INSTALL.EXE allows you to create or modify SETUP.DAT");
}

}  // namespace
}  // namespace vwk::escrow
