#include "escrow/held_account.h"

#include <random>

#include "platform/device.h"  // InputClosed
#include "platform/error.h"
#include "platform/quit_signal.h"
#include "services/journal.h"

namespace vwk::escrow {

namespace {

// Reads the last whole record through a handle (DosError 63 for none).
AccountRecord ReadLast(Pc& pc, int handle, std::int64_t length) {
  const std::int64_t last = LastRecordNumber(length);
  if (last < 1) throw DosError(err::kBadRecordNumber);
  AccountRecord::Bytes bytes{};
  pc.files.readAt(handle, (last - 1) * kRecordLength, bytes.data(), bytes.size());
  return AccountRecord::decode(bytes);
}

// Opens a file of the account; a special file is refused as a transfer.
int OpenAccountFile(Pc& pc, const std::string& name, OpenHow how) {
  try {
    return pc.files.open(name, how);
  } catch (const DosError& e) {
    if (e.number() == err::kPathFileAccessError) {
      throw TransferRefused{BaseName(name) + " is not a regular file: transfer refused."};
    }
    throw;
  }
}

}  // namespace

std::string BaseName(std::string_view dosName) {
  const std::size_t sep = dosName.find_last_of("\\/:");
  std::string base(sep == std::string_view::npos ? dosName : dosName.substr(sep + 1));
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return base;
}

void RefusePartialRecord(std::string_view dosName, std::int64_t length) {
  const std::int64_t tail = length % kRecordLength;
  if (tail == 0) return;
  throw TransferRefused{BaseName(dosName) + " ends in a partial record of " + std::to_string(tail) +
                        " bytes: transfer refused."};
}

AccountView PeekAccount(Pc& pc, const std::string& base) {
  AccountView v;
  const std::string names[2] = {base + ".esc", base + ".chk"};
  std::int64_t* lengths[2] = {&v.escrowLength, &v.checkLength};
  AccountRecord* records[2] = {&v.escrow, &v.check};
  for (int i = 0; i < 2; ++i) {
    const int h = OpenAccountFile(pc, names[i], OpenHow::kRead);
    try {
      *lengths[i] = pc.files.length(h);
      RefusePartialRecord(names[i], *lengths[i]);
      *records[i] = ReadLast(pc, h, *lengths[i]);
    } catch (...) {
      pc.files.close(h);
      throw;
    }
    pc.files.close(h);
  }
  return v;
}

HeldAccount::HeldAccount(Pc& pc, const std::string& base, bool withBalance)
    : pc_(pc), names_{base + ".esc", base + ".chk", base + ".bal"} {
  try {
    if (withBalance) {
      // A missing balance file is an error of its own, never created here.
      pc_.files.close(OpenAccountFile(pc_, names_[kBalance], OpenHow::kRead));
    }
    for (int f = kEscrow; f <= kBalance; ++f) {
      if (f == kBalance && !withBalance) break;
      handles_[f] = OpenAccountFile(pc_, names_[f], OpenHow::kReadWrite);
      if (!pc_.files.writable(handles_[f])) {
        throw DosError(err::kPermissionDenied, names_[f]);
      }
    }
    lockAll();
    // The files opened before the wait for the locks must still be the
    // ones under the names: a backup moved into place meanwhile would take
    // the transfer into a file no one reads again.
    for (const int h : handles_) {
      if (h >= 0) pc_.files.checkStillNamed(h);
    }
    journalNotice_ =
        RecoverJournal(pc_, {names_[kEscrow], names_[kCheck], names_[kBalance]}).setAside;
    for (int f = kEscrow; f <= kBalance; ++f) {
      if (handles_[f] >= 0) lengths_[f] = pc_.files.length(handles_[f]);
    }
  } catch (...) {
    for (int& h : handles_) {
      if (h < 0) continue;
      try {
        pc_.files.close(h);
      } catch (...) {
      }
      h = -1;
    }
    throw;
  }
}

HeldAccount::~HeldAccount() {
  for (int& h : handles_) {
    if (h < 0) continue;
    // Never throws, also not while a power cut is being simulated.
    try {
      pc_.files.unlock(h);
    } catch (...) {
    }
    try {
      pc_.files.close(h);  // closing releases the lock in any case
    } catch (...) {
    }
    h = -1;
  }
}

void HeldAccount::lockAll() {
  // All or none, always in the same order, so two programs never hold one
  // lock each and wait for the other's.
  std::minstd_rand jitter(std::random_device{}());
  // Wall time, not the device's clock: a headless run's clock stands still.
  double waited = 0;
  for (;;) {
    int refusedBy = -1;
    for (int f = kEscrow; f <= kBalance; ++f) {
      if (handles_[f] < 0) continue;
      if (!pc_.files.tryLock(handles_[f], true)) {
        refusedBy = f;
        break;
      }
    }
    if (refusedBy < 0) return;
    for (int f = kEscrow; f < refusedBy; ++f) {
      if (handles_[f] >= 0) pc_.files.unlock(handles_[f]);
    }
    if (waited >= kLockPatience) {
      throw TransferRefused{BaseName(names_[refusedBy]) +
                            " is in use by another program: transfer refused."};
    }
    const double pause = 0.005 + static_cast<double>(jitter() % 20) / 1000.0;
    if (!quit::Sleep(pause)) throw InputClosed{};
    waited += pause;
  }
}

std::int64_t HeldAccount::length(File f) const {
  return pc_.files.length(handles_[f]);
}

AccountRecord HeldAccount::lastRecord(File f) const {
  return ReadLast(pc_, handles_[f], length(f));
}

std::string HeldAccount::balanceBytes() const {
  const std::int64_t n = length(kBalance);
  if (n > kMaxBalanceFile) {
    throw TransferRefused{BaseName(names_[kBalance]) + " is larger than 16 MiB: transfer refused."};
  }
  std::string bytes(static_cast<std::size_t>(n), '\0');
  bytes.resize(pc_.files.readAt(handles_[kBalance], 0, bytes.data(), bytes.size()));
  return bytes;
}

void HeldAccount::apply(const std::vector<Change>& changes) {
  // The journal lives beside the escrow file (HOME.ES$) whatever changes.
  std::vector<std::string> files{names_[kEscrow]};
  for (const Change& c : changes) {
    if (c.file != kEscrow) files.push_back(names_[c.file]);
  }
  // Still the files this program locked, as long as it left them: another
  // program that cut one or wrote past its end (it ignores the locks) would
  // have the transfer land among bytes this program never read.
  for (int f = kEscrow; f <= kBalance; ++f) {
    const int h = handles_[f];
    if (h < 0) continue;
    pc_.files.checkStillNamed(h);
    const std::int64_t now = pc_.files.length(h);
    if (now != lengths_[f]) {
      throw DosError(err::kPathFileAccessError,
                     names_[f] + ": changed by another program (" + std::to_string(now) +
                         " bytes where this program left " + std::to_string(lengths_[f]) + ")");
    }
  }
  Journal journal(pc_, files);
  for (const Change& c : changes) {
    if (c.offset >= pc_.files.length(handles_[c.file])) {
      journal.saveLength(names_[c.file]);  // an append: the old length undoes it
      // What it adds: a journal found later beside a file longer than
      // that was written since by someone else, and is not applied.
      journal.saveNewBytes(names_[c.file], c.offset, c.bytes);
    } else {
      journal.saveWhole(names_[c.file]);  // the balance line, rewritten in place
    }
  }
  journal.write();
  try {
    for (const Change& c : changes) {
      const int h = handles_[c.file];
      pc_.files.writeAt(h, c.offset, c.bytes.data(), c.bytes.size());
      if (c.newLength >= 0) pc_.files.truncate(h, c.newLength);
    }
  } catch (const DosError&) {
    journal.rollback();
    throw;
  }
  journal.commit();  // syncs the files, then removes the journal
  for (int f = kEscrow; f <= kBalance; ++f) {
    if (handles_[f] >= 0) lengths_[f] = pc_.files.length(handles_[f]);
  }
}

}  // namespace vwk::escrow
