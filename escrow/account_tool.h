// escrow's command-line side, without the terminal: --export writes the
// escrow journal and the matching checkbook transfers as CSV or as a
// plain-text double-entry journal; --check reports where the escrow file,
// the checkbook file and the balance file disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "escrow/account_files.h"
#include "platform/host_files.h"

namespace vwk::escrow {

// The three files of an account, read whole.
struct AccountFiles {
  std::string base;  // DOS name of the account without extension
  std::string name;  // the account name as given, upper case
  std::optional<std::vector<std::uint8_t>> esc, chk, bal;
};

// ACCOUNT is a path (with "/") to the account's files, with or without an
// extension, or an account name looked up in the data location of the
// current directory's SETUP.DAT (the current directory without one).
AccountFiles ReadAccount(HostFiles& files, const std::string& account);

// A transfer as the two journals record it: the escrow record and the
// checkbook record that belong together (0 = none on that side).
struct Transfer {
  std::int64_t escRecord = 0, chkRecord = 0;
  AccountRecord esc, chk;
};
// The escrow file's opening record, then every transfer in file order;
// checkbook transfers are paired with escrow transfers of the same kind,
// amount and date, in order.
std::vector<Transfer> PairTransfers(const AccountFiles& account);

std::string ExportCsv(const AccountFiles& account);
// The ledger journal: accounts declared, an opening entry (escrow's opening
// balance, and checking's at the balance that makes its last posting end at
// the balance file's), then one entry per transfer. For an escrow file only
// (see NotAnEscrowFile).
std::string ExportLedger(const AccountFiles& account);
// Why the account's .ESC is no escrow journal (its first record is not an
// opening record, or a later one is not a transfer); nothing when it is.
std::optional<std::string> NotAnEscrowFile(const AccountFiles& account);

// One line per disagreement ("FILE: record N: what"); empty when whole.
std::vector<std::string> CheckAccount(HostFiles& files, const AccountFiles& account);

// Day number as YYYY-MM-DD; empty for a blank or invalid date.
std::string IsoDate(int day);

// The account's files while a command reads them: each of .ESC, .CHK and
// .bal that exists is locked as escrow locks it for a transfer (never
// waiting: DosError 32 naming the file when another program
// holds it), and a journal an unfinished transfer left is rolled back.
class AccountUse {
 public:
  AccountUse(HostFiles& files, const AccountFiles& account);
  ~AccountUse();
  AccountUse(const AccountUse&) = delete;
  AccountUse& operator=(const AccountUse&) = delete;
  // Rolls back journals beside the account's files; one line per journal.
  std::vector<std::string> recover();

 private:
  HostFiles& files_;
  const AccountFiles& account_;
  std::vector<int> handles_;
};

// Runs "--export csv|ledger ACCOUNT [-o FILE]" or "--check ACCOUNT";
// returns the exit status (0 done / whole, 1 not whole or failed, 2 misuse).
int RunAccountTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vwk::escrow
