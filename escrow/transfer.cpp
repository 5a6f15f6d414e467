#include "escrow/transfer.h"

#include "escrow/account_files.h"
#include "escrow/print_template.h"
#include "escrow/support.h"
#include "platform/error.h"
#include "services/dates.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk::escrow {

namespace {

struct Direction {
  const char* title;
  const char* otherSide;
  const char* checkSecondText;
  std::uint8_t mark;
  std::int16_t code;
};

constexpr Direction kDeposit{" Deposit to escrow ", " withdraw from checking ",
                             " withdraw from checking ", '+', kDepositCode};
constexpr Direction kWithdraw{" Withdraw from escrow ", " deposit to checking ",
                              " deposit to checking ++++", '-', kWithdrawCode};

void PrintAt(Pc& pc, int row, int col, std::string_view tmpl, double value) {
  LOCATE(pc, row, col);
  PRINT(pc, FillTemplate(tmpl, {value}));
}

}  // namespace

void TransferFunds(Pc& pc, EscrowState& st, TransferKind kind) {
  const Direction& d = kind == TransferKind::kDepositToEscrow ? kDeposit : kWithdraw;

  st.escrowRecord = ReadLastRecord(pc, kEscrowChannel);
  st.checkRecord = ReadLastRecord(pc, kCheckChannel);
  const double k = st.checkRecord.balance;
  const double e = st.escrowRecord.balance;

  CLS(pc);
  COLOR(pc, 0, st.ForeColour);
  CNTRLINE(pc, d.title, 1);
  COLOR(pc, st.ForeColour, st.BackColour);
  CNTRLINE(pc, std::string(d.title) + " account file " + st.AccountName + ".ESC", 3);
  CNTRLINE(pc, std::string(d.otherSide) + " account file " + st.AccountName + ".CHK", 4);
  PrintAt(pc, 6, 14, "The current checking account balance is $$##,###.##", k);
  PrintAt(pc, 7, 14, "The current  escrow  account balance is $$##,###.##", e);
  PRINT(pc, "");
  PRINT(pc, "");

  const std::string typed = FILTER(pc, std::string("           How much to ") + d.title + "? ");
  const double a = LeadingNumber(typed);  // the Escape character reads as 0

  double newCheck = 0, newEscrow = 0;
  if (kind == TransferKind::kDepositToEscrow) {
    newCheck = k - a;
    newEscrow = a + e;
  } else {
    newCheck = a + k;
    newEscrow = e - a;
  }
  st.checkRecord.secondText = d.checkSecondText;

  PrintAt(pc, 13, 15, "The checking account balance will be $$##,###.##", newCheck);
  PrintAt(pc, 15, 15, "The  escrow  account balance will be $$##,###.##", newEscrow);
  PrintAt(pc, 17, 15, "    The total of the two accounts is $$##,###.##", newEscrow + newCheck);

  for (;;) {
    CNTRLINE(pc, "Perform the transaction? (Y-N)", 19);
    const std::string key = GETKEY(pc, 0);
    if (key == "N") return;
    if (key == "Y") break;
    BEEP(pc);
  }

  // Read and check the balance file first: a missing or malformed one stops
  // the program before either record is written.
  const std::string balanceName = st.DataPath() + st.AccountName + ".bal";
  BalanceLine balance = ReadBalanceFile(pc, balanceName);
  const auto today = static_cast<std::int16_t>(DATE2DAY(DATETEXT(pc)));
  const double amount = RNDAMT(a);

  // All three writes or none: when one fails, the journals are put back as
  // they were before the error is reported.
  const JournalMark escrowMark = MarkJournal(pc, kEscrowChannel);
  const JournalMark checkMark = MarkJournal(pc, kCheckChannel);
  try {
    AccountRecord& er = st.escrowRecord;
    er.kind = er.kind2 = d.code;
    er.balance = RNDAMT(newEscrow);
    er.description = d.title;
    er.secondText = d.otherSide;
    er.amount = amount;
    er.date = today;
    er.word2 = 0;
    er.mark = d.mark;
    AppendRecord(pc, kEscrowChannel, er);

    AccountRecord& cr = st.checkRecord;
    cr.kind = cr.kind2 = d.code;
    cr.description = d.title;
    cr.balance = RNDAMT(newCheck);
    cr.amount = amount;
    cr.date = today;
    cr.word2 = 0;
    cr.mark = kCheckMark;
    AppendRecord(pc, kCheckChannel, cr);

    balance.balance = cr.balance;
    WriteBalanceFile(pc, balanceName, balance);
  } catch (const DosError&) {
    RestoreJournal(pc, checkMark);
    RestoreJournal(pc, escrowMark);
    throw;
  }
}

}  // namespace vwk::escrow
