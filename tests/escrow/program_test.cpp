// The whole program over files made in a temporary directory: the account
// choice, a new escrow file, deposits and withdrawals byte for byte, the
// refusals, and the report on the screen, into a file and to the printer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "platform/error.h"
#include "services/dates.h"
#include "services/devices.h"
#include "services/files.h"
#include "tests/escrow/escrow_fixture.h"
#include "tests/support/run_words.h"

namespace vwk::escrow {
namespace {

using testing::RawRecord;
using testing::RecordingPc;
using testing::Trimmed;

constexpr std::int16_t kToday = 3838;  // 07-04-1990, the fake device's date
// Seven items: five numbers, then two strings that join to DATA\, the directory where a bare
// account name is looked up.
constexpr char kSetup[] = "14,1,3,1,5\r\n\"DATA\",\"\\\"\r\n";

class ProgramTest : public testing::TempDirTest {
 protected:
  // The two checkbook records and the balance file must agree: 600.00 less 87.63 gives 512.37, the
  // first item of HOME.bal. The second record differs from the first in its leading byte, 0x5A, so
  // a test can tell which record an appended one took that byte from.
  void SetUp() override {
    TempDirTest::SetUp();
    Write("SETUP.DAT", kSetup);
    RawRecord first;
    first.leading = 0x11;
    first.mark = 251;
    first.balance = 600;
    first.description = "Opening";
    RawRecord second = first;
    second.leading = 0x5A;
    second.balance = 512.37;
    second.amount = 87.63;
    Write("DATA/HOME.CHK", first.bytes() + second.bytes());
    Write("DATA/HOME.bal", "512.37,7,\"Home account\"\r\n");
  }

  // Runs the program to its end; the keys must leave it through its menu.
  RunResult Run(const std::string& tail) {
    // Leftover keys mean that a menu or prompt took fewer keys than the test planned, so the later
    // snapshots would be off as well. The keys must be queued before the call, because the run
    // reads them without coming back to the test.
    RunResult r = RunEscrow(t.pc, st, tail);
    EXPECT_TRUE(t.device.events.empty()) << "keys left over";
    return r;
  }
  // The main menu's last item, chosen from wherever the highlight is.
  void ExitKeys() {
    t.device.ext(scan::kEnd);
    t.device.type("\r");
  }
  // A snapshot is the screen at the moment the program waited for a key, and snapshots and keys
  // both count from 0. Rows count from 1 as in the program's own coordinates, hence the row - 1.
  // Leading blanks stay, so the expected texts can check the column too.
  std::string ScreenRow(std::size_t snapshot, int row) const {
    return Trimmed(t.device.screens.at(snapshot).at(static_cast<std::size_t>(row - 1)));
  }
  // The record a new escrow file starts with. The directory goes into the first text and the file
  // name into the second; fields not set here keep the defaults of RawRecord and are compared as
  // well, because the tests look at whole records.
  static RawRecord Opening() {
    RawRecord r;
    r.date = kToday;
    r.description = "DATA\\";
    r.secondText = "HOME.ESC";
    return r;
  }

  // One run per test uses this pair. Tests that loop over cases make a fresh RecordingPc and
  // EscrowState for each pass, so that keys, snapshots and state do not carry over.
  RecordingPc t;
  EscrowState st;
};

// There is no escrow file yet and the keys leave at once, so the opening record must be written by
// the start of the program, not by a transaction. The account name turns to upper case while the
// new file gets the extension in lower case.
TEST_F(ProgramTest, NewEscrowFileGetsItsOpeningRecord) {
  ExitKeys();
  EXPECT_EQ(Run("home").status, 0);
  EXPECT_EQ(st.AccountName, "HOME");
  EXPECT_EQ(Read("DATA/HOME.esc"), Opening().bytes());
  // The menu came first: no file overview for an account named on the line.
  EXPECT_EQ(ScreenRow(0, 6).substr(15), "ESCROW, a maintenance routine for use with VELWICK.");
  // Items 1, 2 and 4 of SETUP.DAT.
  EXPECT_EQ(st.ForeColour, 14);
  EXPECT_EQ(st.BackColour, 1);
  EXPECT_EQ(st.PrinterFlag, 1);
}

TEST_F(ProgramTest, DepositToEscrowAppendsBothRecordsAndRewritesTheBalance) {
  // Keys 0 to 5: Enter takes the first menu item, 1, 0, 0 and Enter give the amount, Y confirms.
  t.device.type("\r100\rY");
  ExitKeys();
  EXPECT_EQ(Run("home").status, 0);

  RawRecord e = Opening();
  e.mark = '+';
  e.amount = 100;
  e.description = " Deposit to escrow ";
  e.secondText = " withdraw from checking ";
  // Both files get the same kind in both fields: -6 for a deposit to escrow, -7 for a withdrawal.
  e.kind = e.kind2 = -6;
  e.balance = 100;
  EXPECT_EQ(Read("DATA/HOME.esc"), Opening().bytes() + e.bytes());

  const std::string chk = Read("DATA/HOME.CHK");
  // Two records of 80 bytes were there and one is added, so the new one starts at byte 160. The
  // size is asserted first because the comparison below needs that third record.
  ASSERT_EQ(chk.size(), 240u);
  RawRecord c;
  c.leading = 0x5A;  // carried over from the record before
  // The checkbook record keeps the mark 251 whichever way the money goes; the direction, + or -,
  // is marked in the escrow record.
  c.mark = 251;
  c.date = kToday;
  c.amount = 100;
  c.description = " Deposit to escrow ";
  c.secondText = " withdraw from checking ";
  c.kind = c.kind2 = -6;
  c.balance = 412.37;
  EXPECT_EQ(chk.substr(160), c.bytes());
  // The first item alone changes, 512.37 - 100 = 412.37; the number and the quoted name after it
  // must come through as they were.
  EXPECT_EQ(Read("DATA/HOME.bal"), "412.37,7,\"Home account\"\r\n");
  EXPECT_FALSE(Exists("DATA/HOME.$$$"));

  // The screen while the confirmation waited ("Y" is key 5).
  const std::size_t confirm = 5;
  EXPECT_EQ(ScreenRow(confirm, 1), std::string(31, ' ') + " Deposit to escrow");
  EXPECT_EQ(ScreenRow(confirm, 3),
            std::string(20, ' ') + " Deposit to escrow  account file HOME.ESC");
  EXPECT_EQ(ScreenRow(confirm, 6).substr(13),
            "The current checking account balance is     $512.37");
  EXPECT_EQ(ScreenRow(confirm, 7).substr(13),
            "The current  escrow  account balance is       $0.00");
  EXPECT_EQ(ScreenRow(confirm, 10), "           How much to  Deposit to escrow ? 100");
  EXPECT_EQ(ScreenRow(confirm, 13).substr(14), "The checking account balance will be     $412.37");
  EXPECT_EQ(ScreenRow(confirm, 15).substr(14), "The  escrow  account balance will be     $100.00");
  // Moving money between the accounts leaves their sum alone: 412.37 + 100.00 is the 512.37 from
  // before.
  EXPECT_EQ(ScreenRow(confirm, 17).substr(14), "    The total of the two accounts is     $512.37");
  EXPECT_EQ(ScreenRow(confirm, 19).substr(25), "Perform the transaction? (Y-N)");
}

TEST_F(ProgramTest, WithdrawalStoresRoundedAmountsAndBalances) {
  RawRecord deposit = Opening();
  // 0x33 differs from the checkbook's 0x5A, which shows that each file passes on the leading byte
  // of its own last record.
  deposit.leading = 0x33;
  deposit.mark = '+';
  deposit.amount = 100;
  deposit.balance = 100;
  Write("DATA/HOME.ESC", Opening().bytes() + deposit.bytes());

  // Down is key 0, Enter key 1, the six characters of the amount keys 2 to 7 and Enter key 8, so
  // the confirmation waits at snapshot 9.
  t.device.ext(scan::kDown);
  t.device.type("\r10.125\rY");
  ExitKeys();
  EXPECT_EQ(Run("HOME").status, 0);

  RawRecord e;
  e.leading = 0x33;
  e.mark = '-';
  e.date = kToday;
  // The half cent goes up: 10.125 is stored as 10.13. The balance is rounded from the unrounded
  // sum, 100 - 10.125 = 89.875, giving 89.88; taking the rounded amount off instead would give
  // 89.87. The checkbook follows the same path: 512.37 + 10.125 = 522.495, stored as 522.5.
  e.amount = 10.13;
  e.description = " Withdraw from escrow ";
  e.secondText = " deposit to checking ";
  e.kind = e.kind2 = -7;
  e.balance = 89.88;
  EXPECT_EQ(Read("DATA/HOME.ESC"), Opening().bytes() + deposit.bytes() + e.bytes());

  RawRecord c;
  c.leading = 0x5A;
  c.mark = 251;
  c.date = kToday;
  c.amount = 10.13;
  c.description = " Withdraw from escrow ";
  c.secondText = " deposit to checking +";  // the 22 kept of "...++++"
  c.kind = c.kind2 = -7;
  c.balance = 522.5;
  EXPECT_EQ(Read("DATA/HOME.CHK").substr(160), c.bytes());
  EXPECT_EQ(Read("DATA/HOME.bal"), "522.5,7,\"Home account\"\r\n");

  // The preview shows the unrounded sums through the templates.
  EXPECT_EQ(ScreenRow(9, 13).substr(14), "The checking account balance will be     $522.50");
  EXPECT_EQ(ScreenRow(9, 15).substr(14), "The  escrow  account balance will be      $89.88");
}

TEST_F(ProgramTest, AnswerNLeavesAllThreeFilesUnchanged) {
  // With the escrow file already present, start-up has no opening record to write, so any
  // difference afterwards would come from the refused transaction.
  Write("DATA/HOME.ESC", Opening().bytes());
  const std::string esc = Read("DATA/HOME.ESC"), chk = Read("DATA/HOME.CHK"),
                    bal = Read("DATA/HOME.bal");
  t.device.type("\r100\rXN");  // another key rings the bell and asks again
  ExitKeys();
  EXPECT_EQ(Run("home").status, 0);
  EXPECT_EQ(t.device.bells, 1);
  EXPECT_EQ(Read("DATA/HOME.ESC"), esc);
  EXPECT_EQ(Read("DATA/HOME.CHK"), chk);
  EXPECT_EQ(Read("DATA/HOME.bal"), bal);
}

// Escape replaces the amount, not the transaction: after Y a record with amount 0 is still
// appended and the balances stay the same.
TEST_F(ProgramTest, EscapeAtTheAmountMeansZero) {
  t.device.type("\r\x1bY");
  ExitKeys();
  EXPECT_EQ(Run("home").status, 0);
  EXPECT_EQ(ScreenRow(2, 13).substr(14), "The checking account balance will be     $512.37");
  EXPECT_EQ(ScreenRow(2, 15).substr(14), "The  escrow  account balance will be       $0.00");
  const std::string esc = Read("DATA/HOME.esc");
  ASSERT_EQ(esc.size(), 160u);
  // Offsets into the second record: its mark is at 80 + 1 and its amount, 8 bytes, starts at 80 +
  // 6.
  EXPECT_EQ(esc[81], '+');
  EXPECT_EQ(esc.substr(86, 8), std::string(8, '\0'));  // amount 0
  EXPECT_EQ(Read("DATA/HOME.bal"), "512.37,7,\"Home account\"\r\n");
}

TEST_F(ProgramTest, MissingOrBadBalanceFileIsRefusedBeforeAnyWrite) {
  const struct {
    const char* name;
    const char* bal;  // nullptr: no balance file
    int error;
  } cases[] = {{"missing", nullptr, err::kFileNotFound},
               {"two items", "512.37,7\r\n", err::kInputPastEnd}};
  for (const auto& c : cases) {
    // Removing a file that is not there is no error, so the second pass may do this after the
    // first one left no balance file.
    std::filesystem::remove(Path("DATA/HOME.bal"));
    if (c.bal) Write("DATA/HOME.bal", c.bal);
    // The escrow file exists beforehand, otherwise the opening record would itself be a write.
    Write("DATA/HOME.ESC", Opening().bytes());
    const std::string chk = Read("DATA/HOME.CHK");
    RecordingPc run;
    EscrowState state;
    run.device.type("\r100\rY");
    try {
      RunEscrow(run.pc, state, "home");
      ADD_FAILURE() << c.name;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), c.error) << c.name;
    }
    // The error leaves RunEscrow halfway, so its files are closed here before they are read back.
    // Leftover keys are not checked, since the run may stop before it has read them.
    CloseAll(run.pc);
    EXPECT_EQ(Read("DATA/HOME.ESC"), Opening().bytes()) << c.name;
    EXPECT_EQ(Read("DATA/HOME.CHK"), chk) << c.name;
  }
}

// A new transaction follows on from the last checkbook record, and an empty file has none. One
// Enter is queued, so the error has to come before an amount is asked for.
TEST_F(ProgramTest, EmptyCheckbookFileStopsWithBadRecordNumber) {
  Write("DATA/HOME.CHK", "");
  t.device.type("\r");
  try {
    RunEscrow(t.pc, st, "home");
    FAIL();
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kBadRecordNumber);
  }
}

// Three checkbooks but one escrow file, so the two columns of the file overview differ in length.
class AccountChoiceTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Write("DATA/WORK.CHK", Read("DATA/HOME.CHK"));
    Write("DATA/ZED.CHK", Read("DATA/HOME.CHK"));
    Write("DATA/HOME.ESC", Opening().bytes());
  }
};

TEST_F(AccountChoiceTest, OverviewAndPickList) {
  const struct {
    const char* tail;
    int downs;
    const char* account;
  } cases[] = {{"", 1, "WORK"}, {"nosuch", 0, "HOME"}, {"  ", 2, "ZED"}};
  // The files stay from pass to pass: choosing WORK creates WORK.esc, which the next pass finds in
  // the escrow column. HOME.ESC sorts first, so its row can be checked in each pass.
  for (const auto& c : cases) {
    RecordingPc run;
    EscrowState state;
    for (int i = 0; i < c.downs; ++i) run.device.ext(scan::kDown);
    run.device.type("\r");
    run.device.ext(scan::kEnd);
    run.device.type("\r");
    EXPECT_EQ(RunEscrow(run.pc, state, c.tail).status, 0) << c.tail;
    EXPECT_EQ(state.AccountName, c.account) << c.tail;
    const auto& screen = run.device.screens.at(0);
    EXPECT_EQ(screen[2].substr(13, 12), "HOME.CHK    ");
    EXPECT_EQ(screen[3].substr(13, 12), "WORK.CHK    ");
    EXPECT_EQ(screen[4].substr(13, 12), "ZED.CHK     ");
    EXPECT_EQ(screen[2].substr(53, 12), "HOME.ESC    ");
    EXPECT_EQ(Trimmed(screen[7]).substr(15), "VELWICK files found             ESCROW files found");
    EXPECT_EQ(Trimmed(screen[22]).substr(37), "ESCROW");
    // The pick-list opens on row 2, column 36, between the two columns.
    EXPECT_EQ(static_cast<unsigned char>(screen[1][35]), 0xC9);
    EXPECT_EQ(screen[2].substr(37, 4), "HOME");
  }
  EXPECT_TRUE(Exists("DATA/WORK.esc"));
  EXPECT_TRUE(Exists("DATA/ZED.esc"));
}

// An account given as a path (blanks and all, one argument) is taken from
// that directory, as --check takes one; a bare name from SETUP.DAT's.
TEST_F(ProgramTest, AccountGivenAsAPathIsTakenFromItsDirectory) {
  Write("other dir/BOOK.CHK", Read("DATA/HOME.CHK"));
  Write("other dir/BOOK.bal", Read("DATA/HOME.bal"));
  const struct {
    std::vector<std::string> args;
    const char* esc;  // the escrow file made for the account
  } cases[] = {
      {{"other dir/book"}, "other dir/BOOK.esc"},
      {{"other dir/BOOK.CHK", "/b"}, "other dir/BOOK.esc"},
      {{Path("other dir/Book").string()}, "other dir/BOOK.esc"},
      {{"home"}, "DATA/HOME.esc"},
  };
  // The arguments go in as a list, so the blank in the directory name does not split the path. The
  // directory keeps its case and the account name turns to upper case.
  for (const auto& c : cases) {
    RecordingPc run;
    EscrowState state;
    run.device.ext(scan::kEnd);
    run.device.type("\r");
    EXPECT_EQ(RunEscrow(run.pc, state, c.args).status, 0) << c.args[0];
    CloseAll(run.pc);
    EXPECT_TRUE(Exists(c.esc)) << c.args[0];
    // Cases share an escrow file name, so each must find it gone to prove that it made the file
    // itself.
    std::filesystem::remove(Path(c.esc));
  }
  EXPECT_FALSE(Exists("DATA/BOOK.esc"));
}

TEST_F(ProgramTest, MoreCheckbookFilesThanRowsScrollInThePickList) {
  const std::string chk = Read("DATA/HOME.CHK");
  for (int i = 1; i <= 29; ++i) Write("DATA/ACCT" + std::to_string(100 + i) + ".CHK", chk);
  t.device.ext(scan::kEnd);  // the 30th name: HOME
  t.device.type("\r");
  ExitKeys();
  EXPECT_EQ(Run("").status, 0);
  // 31 elements for 30 names: ACCT101 to ACCT129 and HOME.
  EXPECT_EQ(st.AccountNames.size(), 31u);
  EXPECT_EQ(st.AccountName, "HOME");
  const auto& screen = t.device.screens.at(0);
  EXPECT_EQ(screen[2].substr(13, 12), "ACCT101.CHK ");
  EXPECT_EQ(screen[24].substr(13, 12), "ACCT123.CHK ");  // the last row
  // The names fill rows 3 to 25, 23 of them from ACCT101 to ACCT123, which leaves no row for the
  // caption under the columns.
  for (const std::string& row : screen) {
    EXPECT_EQ(row.find("VELWICK files found"), std::string::npos);
  }
  // The list scrolls: items on rows 3-23, the down arrow in the right frame.
  EXPECT_EQ(screen[22].substr(37, 8), "ACCT121 ");
  EXPECT_EQ(static_cast<unsigned char>(screen[22][46]), 25);
}

// The switch is split off from the name and overrides the colours of SETUP.DAT; 0x70 is black on
// light grey.
TEST_F(AccountChoiceTest, SwitchBMeansMonochromeAndKeepsTheName) {
  ExitKeys();
  EXPECT_EQ(Run("work /b").status, 0);
  EXPECT_EQ(st.AccountName, "WORK");
  EXPECT_EQ(st.display.DisplayKind, 2);
  EXPECT_EQ(st.display.MenuBarColour, 0x70);
  EXPECT_EQ(st.display.ScreenRows, 25);
}

// No key is queued, so the program must end without waiting for one. A * is a legal character in a
// Linux file name, so such a file could really come into being.
TEST_F(AccountChoiceTest, InvalidNameEndsWithoutMessage) {
  const RunResult r = Run("*");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("DATA/*.esc"));
}

TEST_F(ProgramTest, NoCheckbookFileEndsAfterAKey) {
  std::filesystem::remove(Path("DATA/HOME.CHK"));
  t.device.type("x");
  EXPECT_EQ(Run("").status, 1);
  EXPECT_EQ(ScreenRow(0, 10).substr(14), "There are no Check Book files in the designated path!");
  EXPECT_EQ(ScreenRow(0, 12).substr(20), "Escrow works with ORV VWK - *.CHK files.");
}

// The account is fine here, which shows that the setup file is required whatever the command line
// says.
TEST_F(ProgramTest, MissingSetupFileEndsAfterAKey) {
  std::filesystem::remove(Path("SETUP.DAT"));
  t.device.type("x");
  EXPECT_EQ(Run("home").status, 1);
  EXPECT_EQ(ScreenRow(0, 10).substr(3),
            "INSTALL must be run prior to running ESCROW. Press a key to return to DOS.");
}

}  // namespace
}  // namespace vwk::escrow
