#include "escrow/transfer.h"

#include "escrow/account_files.h"
#include "escrow/held_account.h"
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

// Tells why a transfer was not made and waits for a key; the caller's menu
// comes back after it.
void ShowRefusal(Pc& pc, const EscrowState& st, const std::string& reason, bool clear) {
  if (clear) CLS(pc);
  COLOR(pc, st.ForeColour, st.BackColour);
  CNTRLINE(pc, reason, 21);
  CNTRLINE(pc, "Nothing was written. Press a key to return to the menu.", 23);
  GETKEY(pc, 0);
}

// The balances after `amount` moves from checking to escrow or back.
struct Balances {
  double check, escrow;
};
Balances Moved(TransferKind kind, double amount, double check, double escrow) {
  if (kind == TransferKind::kDepositToEscrow) return {check - amount, amount + escrow};
  return {amount + check, escrow - amount};
}

// The transfer screen over the menu: the two files and their balances now.
void DrawTransferScreen(Pc& pc, const EscrowState& st, const Direction& d, double k, double e) {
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
}

// "Perform the transaction? (Y-N)" until Y or N; any other key beeps.
bool Confirmed(Pc& pc) {
  for (;;) {
    CNTRLINE(pc, "Perform the transaction? (Y-N)", 19);
    const std::string key = GETKEY(pc, 0);
    if (key == "N") return false;
    if (key == "Y") return true;
    BEEP(pc);
  }
}

// The two new records of a transfer: both sides of the same amount and day.
void FillRecords(EscrowState& st, const Direction& d, const Balances& now, double amount,
                 std::int16_t today) {
  AccountRecord& er = st.escrowRecord;
  er.kind = er.kind2 = d.code;
  er.balance = RNDAMT(now.escrow);
  er.description = d.title;
  er.secondText = d.otherSide;
  er.amount = amount;
  er.date = today;
  er.word2 = 0;
  er.mark = d.mark;

  AccountRecord& cr = st.checkRecord;
  cr.secondText = d.checkSecondText;
  cr.kind = cr.kind2 = d.code;
  cr.description = d.title;
  cr.balance = RNDAMT(now.check);
  cr.amount = amount;
  cr.date = today;
  cr.word2 = 0;
  cr.mark = kCheckMark;
}

// `drawn` is set once the transfer screen replaces the menu.
void Transfer(Pc& pc, EscrowState& st, TransferKind kind, const std::string& base, bool& drawn) {
  const Direction& d = kind == TransferKind::kDepositToEscrow ? kDeposit : kWithdraw;

  const AccountView view = PeekAccount(pc, base);
  st.escrowRecord = view.escrow;
  st.checkRecord = view.check;
  const double k = st.checkRecord.balance;
  const double e = st.escrowRecord.balance;
  DrawTransferScreen(pc, st, d, k, e);
  drawn = true;

  const std::string typed = FILTER(pc, std::string("           How much to ") + d.title + "? ");
  const double a = LeadingNumber(typed);  // the Escape character reads as 0

  const Balances shown = Moved(kind, a, k, e);
  PrintAt(pc, 13, 15, "The checking account balance will be $$##,###.##", shown.check);
  PrintAt(pc, 15, 15, "The  escrow  account balance will be $$##,###.##", shown.escrow);
  PrintAt(pc, 17, 15, "    The total of the two accounts is $$##,###.##",
          shown.escrow + shown.check);
  if (!Confirmed(pc)) return;

  // From here the three files are ours. Another escrow program may have
  // made a transfer since the screen was drawn: the last records and the
  // balance line are read again, and the amount is moved from the balances
  // as they are now. A missing or malformed balance file stops the program
  // before anything is written.
  HeldAccount held(pc, base, true);
  TellJournalSetAside(pc, held.journalNotice());
  const std::int64_t escrowLength = held.length(HeldAccount::kEscrow);
  const std::int64_t checkLength = held.length(HeldAccount::kCheck);
  RefusePartialRecord(held.name(HeldAccount::kEscrow), escrowLength);
  RefusePartialRecord(held.name(HeldAccount::kCheck), checkLength);
  st.escrowRecord = held.lastRecord(HeldAccount::kEscrow);
  st.checkRecord = held.lastRecord(HeldAccount::kCheck);
  BalanceLine balance = ParseBalanceLine(held.balanceBytes());
  const Balances now = Moved(kind, a, st.checkRecord.balance, st.escrowRecord.balance);
  const auto today = static_cast<std::int16_t>(DATE2DAY(DATETEXT(pc)));
  FillRecords(st, d, now, RNDAMT(a), today);

  balance.balance = st.checkRecord.balance;
  const std::string line = FormatBalanceLine(balance) + "\r\n";
  const AccountRecord::Bytes escrowBytes = st.escrowRecord.encode();
  const AccountRecord::Bytes checkBytes = st.checkRecord.encode();
  // All three or none, synced before the menu comes back. The balance file
  // is rewritten in place, so it keeps its mode, owner and links.
  held.apply({
      {HeldAccount::kEscrow, escrowLength, std::string(escrowBytes.begin(), escrowBytes.end())},
      {HeldAccount::kCheck, checkLength, std::string(checkBytes.begin(), checkBytes.end())},
      {HeldAccount::kBalance, 0, line, static_cast<std::int64_t>(line.size())},
  });
}

}  // namespace

void TransferFunds(Pc& pc, EscrowState& st, TransferKind kind) {
  const std::string base = st.DataPath() + st.AccountName;
  bool drawn = false;
  try {
    Transfer(pc, st, kind, base, drawn);
  } catch (const TransferRefused& r) {
    ShowRefusal(pc, st, r.reason, !drawn);
  }
}

}  // namespace vwk::escrow
