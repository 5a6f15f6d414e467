#include "escrow/escrow_startup.h"

#include <algorithm>
#include <array>
#include <vector>

#include "escrow/held_account.h"
#include "escrow/rdsetup.h"
#include "escrow/report.h"
#include "escrow/support.h"
#include "escrow/transfer.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/program_args.h"
#include "services/dates.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"
#include "services/screen_rows.h"

namespace vwk::escrow {

namespace {

// An account given as a path ("books/HOME", "/data/HOME.CHK"): its
// directory becomes the data location and its last component, without an
// extension, the account, as --check and --export take one.
void AccountFromPath(EscrowState& st, std::string& account) {
  const auto cut = account.find_last_of("/\\");
  if (cut == std::string::npos) return;
  // The separator stays on the path because DataPath() and the account name are simply joined:
  // "/data/HOME.CHK" gives "/data/" and "HOME". DataPath2 is cleared so that the setup's second
  // part does not slip in between. A path ending in a separator leaves the account empty, which
  // leads to the pick-list for that directory.
  st.DataPath1 = account.substr(0, cut + 1);
  st.DataPath2.clear();
  account.erase(0, cut + 1);
  if (const auto dot = account.find('.'); dot != std::string::npos) account.erase(dot);
}

// Names of the files matching a pattern, each in a 12-character field.
std::vector<std::string> DirectoryNames(Pc& pc, const std::string& pattern, int count) {
  // Element 0 carries the pattern in, so the names are read from index 1 and the list needs count
  // + 1 elements.
  std::vector<std::string> list(static_cast<std::size_t>(count) + 1, std::string(12, ' '));
  list[0] = pattern;
  DIRNAMES(pc, list);
  return list;
}

const std::array<std::string, 5> kMainMenu{
    "", "Withdraw an amount from checking account.", "Deposit an amount to checking account.",
    "Report on this escrow accounts status.", "Exit escrow routine."};

}  // namespace

void SetUpDisplay(Pc& pc, EscrowState& st, bool monochrome) {
  MOUSERST(pc);
  ColourSet& d = st.display;
  d.DisplayKind = DISPTYPE(pc);
  if (monochrome) d.DisplayKind = 2;
  // Copied out first, because the assignment to d below replaces the whole record. ScreenRows must
  // be set after that assignment for the same reason.
  const int kind = d.DisplayKind;
  const bool colour = kind == 3 || kind == 5 || kind == 7;
  d = colour ? ColourDisplaySet(kind) : MonochromeSet(kind);
  // The same row rule as the forms database: a tall colour screen when the
  // terminal offers 43 or 50 rows.
  d.ScreenRows = ScreenRows(pc, kind);
  const SplitAttr split = SPLITATR(d.TextColour);
  st.ForeColour = split.foreground;
  st.BackColour = split.background;
}

void ListAccountFiles(Pc& pc, EscrowState& st) {
  const int rows = st.display.ScreenRows;
  COLOR(pc, st.ForeColour, st.BackColour);
  CLS(pc);

  const std::string escPattern = st.DataPath() + "*.ESC";
  const int escCount = FCOUNT(pc, escPattern);
  if (escCount > 0) {
    const std::vector<std::string> names = DirectoryNames(pc, escPattern, escCount);
    // Names start on row 3, so a 25-row screen shows at most 23 of them.
    for (int i = 1; i <= escCount && i + 2 <= rows; ++i) {
      LOCATE(pc, i + 2, 54);
      PRINT(pc, names[static_cast<std::size_t>(i)], false);
    }
  }
  CNTRLINE(pc, "ESCROW", 23);

  const std::string chkPattern = st.DataPath() + "*.CHK";
  const int count = FCOUNT(pc, chkPattern);
  if (count == 0) {
    CNTRLINE(pc, "There are no Check Book files in the designated path!", 10);
    CNTRLINE(pc, "Escrow works with ORV VWK - *.CHK files.", 12);
    CNTRLINE(pc, "Press a key to exit to DOS and find your VWK files.", 14);
    GETKEY(pc, 0);
    COLOR(pc, 7, 0);
    CLS(pc);
    throw ProgramEnd(1);
  }

  const std::vector<std::string> names = DirectoryNames(pc, chkPattern, count);
  // Filled from index 1, so that the choice returned by the menu is also the index of the name.
  st.AccountNames.assign(static_cast<std::size_t>(count) + 1, std::string());
  int lastRow = 2;
  for (int i = 1; i <= count; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    st.AccountNames[static_cast<std::size_t>(i)] = name.substr(0, name.find('.'));
    // The columns stop at the last screen row; the pick-list scrolls.
    if (i + 2 > rows) continue;
    LOCATE(pc, i + 2, 14);
    PRINT(pc, name, false);
    lastRow = i + 2;
  }
  // With four files the last name is on row 6 and the heading on row 9. When the heading would
  // fall below the screen it is dropped and the cursor goes to the last row. ChooseAccount reads
  // the cursor row right afterwards to set the menu's bottom, 24 on a 25-row screen in that case.
  const int headingRow = lastRow + 3;
  if (headingRow <= rows) {
    LOCATE(pc, lastRow + 1, 2);
    CNTRLINE(pc, "VELWICK files found             ESCROW files found", headingRow);
  } else {
    LOCATE(pc, rows, 1);
  }
}

void ChooseAccount(Pc& pc, EscrowState& st, std::string a) {
  AccountFromPath(st, a);
  // A named account without a checkbook file is not an error; the user gets the pick-list instead.
  // A directory given with it remains the data location.
  if (!a.empty() && FEXISTS(pc, st.DataPath() + a + ".CHK")) {
    st.AccountName = a;
  } else {
    ListAccountFiles(pc, st);
    const int r = CSRLIN(pc);
    LOCATE(pc, 2, 36);
    MOUSESHO(pc);
    int choice = 1;
    int bottom = r - 1;
    int mode = 0;
    std::string key;
    VERTMENU(pc, st.AccountNames, choice, 8, bottom, key, mode, st.display, st.accountMenu);
    MOUSEHID(pc);
    const auto index = static_cast<std::size_t>(choice);
    // A choice outside the list, negative ones included since they become huge as size_t, gives an
    // empty name instead of reading past the end.
    st.AccountName = index < st.AccountNames.size() ? st.AccountNames[index] : std::string();
  }
  if (!VALIDFN(st.AccountName)) {
    CLS(pc);
    throw ProgramEnd(1);
  }
}

AccountRecord OpeningRecord(const EscrowState& st, int day) {
  AccountRecord r;
  r.balance = 0;
  r.kind = r.kind2 = 0;
  r.secondText = UpperAscii(st.AccountName) + ".ESC";
  r.description = UpperAscii(st.DataPath1) + UpperAscii(st.DataPath2);
  r.amount = 0;
  r.date = static_cast<std::int16_t>(day);
  r.word2 = 0;
  r.mark = ' ';
  return r;
}

void OpenAccount(Pc& pc, EscrowState& st) {
  const std::string base = st.DataPath() + st.AccountName;
  try {
    // Under the locks of the two record files (a transfer holds them too):
    // a journal left by a transfer that died is rolled back, and a new
    // escrow file gets its opening record all or nothing.
    HeldAccount held(pc, base, false);
    TellJournalSetAside(pc, held.journalNotice());
    if (held.length(HeldAccount::kEscrow) == 0) {
      st.escrowRecord = OpeningRecord(st, DATE2DAY(DATETEXT(pc)));
      const AccountRecord::Bytes bytes = st.escrowRecord.encode();
      held.apply({{HeldAccount::kEscrow, 0, std::string(bytes.begin(), bytes.end())}});
    }
  } catch (const TransferRefused& r) {
    CLS(pc);
    CNTRLINE(pc, r.reason, 10);
    CNTRLINE(pc, "Press a key to return to DOS.", 12);
    GETKEY(pc, 0);
    CLS(pc);
    throw ProgramEnd(1);
  } catch (const DosError& e) {
    // An account that may only be read has nothing to roll back; its report
    // still works, and writing an opening record fails below as it would.
    if (e.number() != err::kPermissionDenied) throw;
  }
  OpenFile(pc, kEscrowChannel, base + ".esc", FileMode::kRandom, kRecordLength);
  OpenFile(pc, kCheckChannel, base + ".chk", FileMode::kRandom, kRecordLength);
  if (FileLength(pc, kEscrowChannel) == 0) {
    st.escrowRecord = OpeningRecord(st, DATE2DAY(DATETEXT(pc)));
    const AccountRecord::Bytes bytes = st.escrowRecord.encode();
    PutRecord(pc, kEscrowChannel, 1, bytes);
  }
}

void MainMenu(Pc& pc, EscrowState& st) {
  COLOR(pc, st.ForeColour, st.BackColour);
  for (;;) {
    CLS(pc);
    CNTRLINE(pc, "ESCROW, a maintenance routine for use with VELWICK.", 6);
    LOCATE(pc, 11, 20);
    MOUSESHO(pc);
    // These are set afresh for each round, while menuChoice and mainMenu stay in the state, so the
    // last choice is carried into the next display.
    int bottom = 20;
    int mode = 0;
    std::string key;
    VERTMENU(pc, kMainMenu, st.menuChoice, 40, bottom, key, mode, st.display, st.mainMenu);
    MOUSEHID(pc);
    switch (st.menuChoice) {
      case 1:
        TransferFunds(pc, st, TransferKind::kDepositToEscrow);
        break;
      case 2:
        TransferFunds(pc, st, TransferKind::kWithdrawFromEscrow);
        break;
      case 3:
        EscrowReport(pc, st);
        break;
      // Takes the exit item and any other value. The account channels stay open through all rounds
      // and are closed here.
      default:
        CloseAll(pc);
        COLOR(pc, st.ForeColour, st.BackColour);
        CLS(pc);
        return;
    }
  }
}

// A DosError is not caught here and passes to the caller. Only the first name among the arguments
// is used.
RunResult RunEscrow(Pc& pc, EscrowState& st, std::span<const std::string> args) {
  const ProgramArgs line = ReadProgramArgs(args);
  const CtrlCMeaning ctrlC(pc, CtrlCAsksToExit);
  try {
    SetUpDisplay(pc, st, line.monochrome);
    if (!FEXISTS(pc, "SetUp.Dat")) {
      CLS(pc);
      CNTRLINE(pc, "INSTALL must be run prior to running ESCROW. Press a key to return to DOS.",
               10);
      GETKEY(pc, 0);
      CLS(pc);
      return {1,
              "escrow: there is no SETUP.DAT in the current directory; "
              "vwk-setup writes one (see vwk-setup --help)."};
    }
    RDSETUP(pc, st.ForeColour, st.BackColour, st.BorderColour, st.PrinterFlag, st.MonitorSetting,
            st.DataPath1, st.DataPath2);
    // Must follow RDSETUP, which is handed the same data path fields: a directory given with the
    // account has to replace the setup's location, not be overwritten by it.
    ChooseAccount(pc, st, line.names.empty() ? std::string() : line.names[0]);
    OpenAccount(pc, st);
    MainMenu(pc, st);
    return {0, {}};
  } catch (const ProgramEnd& end) {
    return {end.status, end.message};
  }
}

}  // namespace vwk::escrow
