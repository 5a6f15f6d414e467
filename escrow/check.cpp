#include <cmath>
#include <cstdio>
#include <filesystem>

#include "escrow/account_tool.h"
#include "escrow/support.h"
#include "platform/device.h"
#include "platform/error.h"
#include "platform/no_terminal.h"
#include "platform/replacing_file.h"
#include "platform/protected_files.h"
#include "services/journal.h"
#include "services/pc.h"

namespace vwk::escrow {

namespace {

std::string Money(double v) {
  char buf[64];
  // Adding 0.0 turns a negative zero into a positive one, so a tiny negative amount that rounds to
  // nothing prints as "0.00" and not "-0.00".
  std::snprintf(buf, sizeof buf, "%.2f", RNDAMT(v) + 0.0);
  return buf;
}

bool Cents(double a, double b) {
  return std::fabs(RNDAMT(a) - RNDAMT(b)) < 0.005;
}

std::vector<AccountRecord> Records(const std::vector<std::uint8_t>& bytes) {
  std::vector<AccountRecord> out;
  // Only whole records are decoded. A file of 200 bytes gives two records, and the 40 bytes left
  // over are reported by Tail.
  for (std::size_t at = 0; at + kRecordLength <= bytes.size(); at += kRecordLength) {
    out.push_back(AccountRecord::decode(
        std::span<const std::uint8_t, kRecordLength>(bytes.data() + at, kRecordLength)));
  }
  return out;
}

void Tail(const std::string& file, const std::vector<std::uint8_t>& bytes,
          std::vector<std::string>& out) {
  if (const auto rest = bytes.size() % kRecordLength; rest != 0) {
    out.push_back(file + ": partial record of " + std::to_string(rest) +
                  " bytes at the end (after record " +
                  std::to_string(bytes.size() / kRecordLength) + ")");
  }
}

// Any DosError from the lookup counts as "not there", whatever its number.
bool Exists(HostFiles& files, const std::string& dos) {
  try {
    files.resolve(dos, true);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

constexpr const char* kHelp =
    "usage: escrow --export csv|ledger ACCOUNT [-o FILE]\n"
    "       escrow --check ACCOUNT\n"
    "\n"
    "ACCOUNT names the account's files: a path such as /data/HOME (HOME.ESC,\n"
    "HOME.CHK and HOME.bal), or an account name in the data location of the\n"
    "SETUP.DAT of the current directory.\n"
    "\n"
    "--export csv     one row per escrow record, with the matching checkbook\n"
    "                 transfer: Date (YYYY-MM-DD), Kind, Amount, the record\n"
    "                 numbers and balances of both files, Description\n"
    "--export ledger  a plain-text double-entry journal of the transfers between\n"
    "                 assets:checking and assets:escrow\n"
    "--check          reports where the escrow file, the checkbook file and the\n"
    "                 balance file disagree: balances, partial records at the\n"
    "                 end, transfers recorded on one side only, leftover files of\n"
    "                 an unfinished transfer. Exit status 0 whole, 1 not.\n";

// The order matters: recover() takes element 0 as the escrow file, whose journal covers all three,
// and elements 1 and 2 as the other two files.
constexpr const char* kAccountExtensions[] = {".ESC", ".CHK", ".bal"};

// The files escrow keeps for accounts: the escrow and checkbook journals,
// the balance file, the transfer journal (ACCOUNT.ES$) and what a recovery
// set aside (*.bad), and the settings.
bool IsAccountFileName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* ext : {".ESC", ".CHK", ".BAL", ".BAD"})
    if (upper.ends_with(ext)) return true;
  return upper == "SETUP.DAT" || upper.ends_with("$");
}

}  // namespace

// Keeps references to both arguments, so they must outlive this object. A file that does not exist
// is skipped, not created.
AccountUse::AccountUse(HostFiles& files, const AccountFiles& account)
    : files_(files), account_(account) {
  try {
    for (const char* ext : kAccountExtensions) {
      const std::string name = account.base + ext;
      if (!Exists(files, name)) continue;
      // The handle is stored before the lock is tried, so a refused lock still leaves it where the
      // handler below can close it.
      handles_.push_back(files.open(name, OpenHow::kReadWrite));
      files.lock(handles_.back(), true);
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handles opened so far are closed
    // here.
    for (const int h : handles_) files.close(h);
    throw;
  }
}

AccountUse::~AccountUse() {
  for (const int h : handles_) {
    // Each close has its own try: an exception must not leave a destructor, and one failure must
    // not keep the remaining handles open.
    try {
      files_.close(h);
    } catch (...) {  // the lock goes with the handle whatever close says
    }
  }
}

std::vector<std::string> AccountUse::recover() {
  std::vector<std::string> lines;
  NoTerminal device;
  Pc pc(device, files_, 25);
  for (const char* ext : kAccountExtensions) {
    const std::string name = account_.base + ext;
    // The escrow file's journal is the one a transfer writes: its own
    // files are the account's three.
    const JournalRecovery r = name == account_.base + kAccountExtensions[0]
                                  ? RecoverJournal(pc, {name, account_.base + kAccountExtensions[1],
                                                        account_.base + kAccountExtensions[2]})
                                  : RecoverJournal(pc, name);
    // The two tests are independent, so one journal can add a roll-back line, a set-aside line,
    // both or neither.
    if (r) {
      const std::string journal = JournalName(account_.name + ext);
      lines.push_back(journal + ": rolled back an unfinished transfer");
    }
    if (!r.setAside.empty()) lines.push_back(r.setAside);
  }
  return lines;
}

// Contents come from the bytes already read, while leftovers are looked up on disk. Lookups use
// the DOS name in base; messages use the name as the user gave it.
std::vector<std::string> CheckAccount(HostFiles& files, const AccountFiles& a) {
  std::vector<std::string> out;
  const std::string esc = a.name + ".ESC", chk = a.name + ".CHK", bal = a.name + ".bal";
  if (!a.esc) out.push_back(esc + ": missing");
  if (!a.chk) out.push_back(chk + ": missing");
  if (!a.bal) out.push_back(bal + ": missing");
  for (const char* leftover : {".ES$", ".CH$", ".$$$"}) {
    if (Exists(files, a.base + leftover)) {
      out.push_back(a.name + leftover + ": left behind by an unfinished transfer");
    }
  }
  if (a.esc) {
    Tail(esc, *a.esc, out);
    const auto records = Records(*a.esc);
    if (records.empty()) out.push_back(esc + ": holds no opening record");
    for (std::size_t i = 0; i < records.size(); ++i) {
      const AccountRecord& r = records[i];
      const std::string at = esc + ": record " + std::to_string(i + 1) + ": ";
      if (i == 0) {
        // The first record is held only to a blank mark and kind 0. Its balance is not questioned,
        // but it starts the chain that record 2 is checked against.
        if (r.kind != 0 || r.mark != ' ') out.push_back(at + "is not an opening record");
        continue;
      }
      const bool in = r.mark == '+' && r.kind == kDepositCode;
      const bool outOf = r.mark == '-' && r.kind == kWithdrawCode;
      if ((!in && !outOf) || r.kind2 != r.kind) {
        out.push_back(at + "mark and kind codes do not name a transfer");
        continue;
      }
      // The direction lies in the mark, so a negative amount is as wrong as an infinite one or a
      // NaN. Zero passes.
      if (!std::isfinite(r.amount) || r.amount < 0) {
        out.push_back(at + "amount is not a sum of money");
        continue;
      }
      // Builds on the balance stored in the record before, not on a running total. After 100.00, a
      // deposit of 25.00 stored as 130.00 is reported, but a following withdrawal of 30.00 stored
      // as 100.00 is not. A record skipped above still serves as the predecessor of the next.
      const double expected = records[i - 1].balance + (in ? r.amount : -r.amount);
      if (!Cents(expected, r.balance)) {
        out.push_back(at + "balance " + Money(r.balance) + " should be " + Money(expected) + " (" +
                      Money(records[i - 1].balance) + (in ? " + " : " - ") + Money(r.amount) + ")");
      }
    }
  }
  if (a.chk) {
    Tail(chk, *a.chk, out);
    const auto records = Records(*a.chk);
    if (records.empty()) out.push_back(chk + ": holds no record");
    // Without a record there is no last balance to compare, and back() on an empty vector is
    // undefined.
    if (a.bal && !records.empty()) {
      const std::string line(a.bal->begin(), a.bal->end());
      try {
        // Only the first line counts. With no line end, find_first_of gives npos and substr takes
        // the whole text.
        const BalanceLine b = ParseBalanceLine(line.substr(0, line.find_first_of("\r\n")));
        if (!Cents(b.balance, records.back().balance)) {
          out.push_back(bal + ": checking balance " + Money(b.balance) + ", the last record of " +
                        chk + " (" + std::to_string(records.size()) + ") says " +
                        Money(records.back().balance));
        }
      } catch (const DosError&) {
        out.push_back(bal + ": not a balance line");
      }
    }
  }
  if (a.esc && a.chk) {
    for (const Transfer& t : PairTransfers(a)) {
      // The opening record has kind 0 and no checkbook partner by nature, so it is left out.
      if (t.escRecord && t.esc.kind != 0 && !t.chkRecord) {
        out.push_back(esc + ": record " + std::to_string(t.escRecord) +
                      ": no matching transfer in " + chk);
      } else if (!t.escRecord) {
        out.push_back(chk + ": record " + std::to_string(t.chkRecord) +
                      ": a transfer with no matching record in " + esc);
      }
    }
  }
  return out;
}

int RunAccountTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const auto misuse = [&](const std::string& m) {
    err << "escrow: " << m << "\n\n" << kHelp;
    return 2;
  };
  if (args.empty()) return misuse("nothing to do");
  const std::string command = args[0];
  std::string format, account, output;
  std::size_t i = 1;
  if (command == "--export") {
    if (args.size() < 2) return misuse("--export needs csv or ledger");
    format = args[1];
    if (format != "csv" && format != "ledger") return misuse("unknown format '" + format + "'");
    i = 2;
  } else if (command != "--check") {
    return misuse("unknown command '" + command + "'");
  }
  for (; i < args.size(); ++i) {
    if (args[i] == "-o" && command == "--export" && i + 1 < args.size()) {
      output = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return misuse("unknown option " + args[i]);
    } else if (account.empty()) {
      account = args[i];
    } else {
      return misuse("one account at a time");
    }
  }
  if (account.empty()) return misuse(command + " needs an account");
  try {
    HostFiles files;
    const AccountFiles found = ReadAccount(files, account);
    AccountUse use(files, found);
    const std::vector<std::string> lines = use.recover();
    // Read again under the lock, after any roll-back.
    const AccountFiles a = ReadAccount(files, account);
    if (command == "--check") {
      const auto problems = CheckAccount(files, a);
      for (const auto& l : lines) out << l << "\n";
      for (const auto& p : problems) out << p << "\n";
      out << a.name << ": "
          << (problems.empty() ? "whole"
                               : std::to_string(problems.size()) +
                                     (problems.size() == 1 ? " problem" : " problems"))
          << "\n";
      return problems.empty() ? 0 : 1;
    }
    if (!a.esc) throw DosError(err::kFileNotFound, a.name + ".ESC");
    for (const auto& l : lines) err << "escrow: " << l << "\n";
    if (format == "ledger") {
      if (const auto why = NotAnEscrowFile(a)) {
        err << "escrow: " << *why << "\n";
        return 1;
      }
    }
    const std::string text = format == "csv" ? ExportCsv(a) : ExportLedger(a);
    if (!output.empty()) {
      // Never over the account's own files, however the output is named.
      const std::string folder =
          std::filesystem::path(files.resolve(a.base + ".CHK", false)).parent_path().string();
      ProtectedFiles own("the account " + a.name + " in " + folder, "an export");
      own.addFolder(folder, IsAccountFileName);
      if (const std::string why = own.refusal(output); !why.empty()) {
        err << "escrow: " << why << "\n";
        return 1;
      }
    }
    if (output.empty()) {
      out << text;
    } else {
      try {
        WriteFileReplacing(files, output, text);
      } catch (const DosError& e) {
        err << "escrow: cannot write " << output << ": " << e.what() << "\n";
        return 1;
      }
    }
    return 0;
  } catch (const DosError& e) {
    err << "escrow: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace vwk::escrow
