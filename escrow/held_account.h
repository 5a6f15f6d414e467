// The three files of an account held for one transfer: the escrow (.ESC)
// and checkbook (.CHK) journals and the balance file (.bal), each opened on
// its own and locked, so that two escrow programs never interleave their
// transfers. The last records and the balance line are read under the
// locks; the changes go through the rollback journal beside the escrow file
// and are synced before they count as done. A journal left by a program
// that died is rolled back as soon as the locks are held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "escrow/account_files.h"
#include "services/pc.h"

namespace vwk::escrow {

// A transfer that cannot be made: the reason is shown and nothing is
// written.
struct TransferRefused {
  std::string reason;
};

// How long a transfer waits for another program's locks before it is
// refused.
inline constexpr double kLockPatience = 5.0;

// The base name of a DOS name in upper case, as messages show it
// ("DATA\HOME.esc" -> "HOME.ESC").
std::string BaseName(std::string_view dosName);

// A file that ends in part of a record cannot be trusted: its last record
// would be read from a record cut short.
void RefusePartialRecord(std::string_view dosName, std::int64_t length);

// The lengths and the last records of the account's record files, read
// without locks (what the transfer screen shows before the answer).
struct AccountView {
  std::int64_t escrowLength = 0, checkLength = 0;
  AccountRecord escrow, check;
};
AccountView PeekAccount(Pc& pc, const std::string& base);

class HeldAccount {
 public:
  enum File { kEscrow, kCheck, kBalance };

  // Opens base.ESC, base.CHK and (withBalance) base.bal for writing and
  // locks them, waiting up to kLockPatience while another program holds
  // one; then rolls back a journal left behind (its own files are the
  // three, by name in this folder; one that may not be used is set aside,
  // see journalNotice). Throws TransferRefused when
  // the locks stay taken or a file is not a regular file, DosError for
  // other failures (53 for a missing balance file, 70 for one that may not
  // be written).
  HeldAccount(Pc& pc, const std::string& base, bool withBalance);
  ~HeldAccount();
  HeldAccount(const HeldAccount&) = delete;
  HeldAccount& operator=(const HeldAccount&) = delete;

  const std::string& name(File f) const { return names_[f]; }
  // Not empty when a journal left behind was set aside unused: what to
  // tell the user (TellJournalSetAside).
  const std::string& journalNotice() const { return journalNotice_; }
  std::int64_t length(File f) const;
  // The last 80-byte record (DosError 63 for an empty file).
  AccountRecord lastRecord(File f) const;
  // The whole balance file (at most kMaxBalanceFile bytes, else refused).
  std::string balanceBytes() const;

  // One change of a transfer: `bytes` written at `offset`, then the file
  // cut to `newLength` when that is not -1.
  struct Change {
    File file;
    std::int64_t offset;
    std::string bytes;
    std::int64_t newLength = -1;
  };
  // Makes the changes all or none: the journal records what they replace
  // and is synced, the changes are written and synced, then the journal is
  // removed. A failure rolls them back before the error is passed on.
  // First each file must still be the one locked, as long as this program
  // left it: DosError 75 naming the file when another program replaced,
  // cut or lengthened it meanwhile.
  void apply(const std::vector<Change>& changes);

  static constexpr std::int64_t kMaxBalanceFile = 16 << 20;

 private:
  void lockAll();
  Pc& pc_;
  std::string names_[3];
  int handles_[3] = {-1, -1, -1};
  std::int64_t lengths_[3] = {-1, -1, -1};  // as this program last left each file
  std::string journalNotice_;
};

}  // namespace vwk::escrow
