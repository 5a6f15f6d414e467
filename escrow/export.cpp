#include <cmath>
#include <cstdio>
#include <filesystem>

#include "escrow/account_files.h"
#include "escrow/account_tool.h"
#include "escrow/rdsetup.h"
#include "escrow/support.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk::escrow {

namespace {

// A missing file gives nullopt, while an empty file gives an empty vector. Any other open error is
// passed on, so an unreadable file is not mistaken for an absent one.
std::optional<std::vector<std::uint8_t>> ReadIfThere(HostFiles& files, const std::string& dos) {
  int h = -1;
  try {
    h = files.open(dos, OpenHow::kRead);
  } catch (const DosError& e) {
    if (e.number() == err::kFileNotFound) return std::nullopt;
    throw;
  }
  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(files.length(h)));
    // The second resize cuts the buffer to the count readAt returns, so a short read leaves no
    // zero bytes that would decode as a record.
    out.resize(files.readAt(h, 0, out.data(), out.size()));
  } catch (...) {
    files.close(h);
    throw;
  }
  files.close(h);
  return out;
}

// Only whole records are decoded: with 80-byte records, 200 bytes give two and the last 40 bytes
// are ignored. An absent file and an empty one both give an empty list.
std::vector<AccountRecord> Records(const std::optional<std::vector<std::uint8_t>>& bytes) {
  std::vector<AccountRecord> out;
  if (!bytes) return out;
  for (std::size_t at = 0; at + kRecordLength <= bytes->size(); at += kRecordLength) {
    out.push_back(AccountRecord::decode(
        std::span<const std::uint8_t, kRecordLength>(bytes->data() + at, kRecordLength)));
  }
  return out;
}

bool IsTransfer(const AccountRecord& r) {
  return r.kind == kDepositCode || r.kind == kWithdrawCode;
}

// Amounts are doubles, so they match within half a cent: 10.00 equals 10.004 but not 10.01.
// Descriptions and balances play no part.
bool SameTransfer(const AccountRecord& a, const AccountRecord& b) {
  return a.kind == b.kind && a.date == b.date && std::fabs(a.amount - b.amount) < 0.005;
}

// Adding 0.0 turns a negative zero into a plain one, so the text is never "-0.00".
std::string Money(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", RNDAMT(v) + 0.0);
  return buf;
}

// Quotes are added only when a comma, quote or line break demands them, and inner quotes are
// doubled: 5" pipe becomes "5"" pipe".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

const char* KindName(int kind) {
  return kind == kDepositCode ? "to escrow" : kind == kWithdrawCode ? "from escrow" : "opening";
}

}  // namespace

// An empty result means the day is out of range, and ExportLedger relies on that. 03-15-1994
// becomes 1994-03-15.
std::string IsoDate(int day) {
  if (day < kFirstDay || day > kLastDay) return {};
  const std::string d = DAY2DATE(day);  // MM-DD-YYYY
  if (d.size() != 10) return {};
  return d.substr(6, 4) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2);
}

AccountFiles ReadAccount(HostFiles& files, const std::string& account) {
  AccountFiles a;
  std::string base = account;
  const auto sep = base.find_last_of('/');
  const auto dot = base.find_last_of('.');
  // Only a dot after the last slash starts an extension: "dir/home.chk" loses ".chk", but
  // "my.dir/home" stays whole.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) base.erase(dot);
  if (sep == std::string::npos) {
    // An account name: in the data location of SETUP.DAT, when there is one.
    if (const auto setup = ReadIfThere(files, "SETUP.DAT")) {
      const SetupValues v = ParseSetup(std::string(setup->begin(), setup->end()));
      base = v.DataPath1 + v.DataPath2 + base;
    }
  }
  a.base = base;
  const auto s = base.find_last_of("/\\:");
  // The name is for display and takes upper case, while base keeps its own case for opening the
  // files. The search also covers backslash and colon because the prefix from SETUP.DAT may hold
  // them.
  a.name = base.substr(s == std::string::npos ? 0 : s + 1);
  for (char& c : a.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  a.esc = ReadIfThere(files, base + ".ESC");
  a.chk = ReadIfThere(files, base + ".CHK");
  a.bal = ReadIfThere(files, base + ".bal");
  return a;
}

// Merges both files without reordering either. Escrow A, B, C against checkbook A, X, C gives A
// paired, B alone, X alone, C paired: X is put out only when C is found beyond it.
std::vector<Transfer> PairTransfers(const AccountFiles& account) {
  const auto esc = Records(account.esc);
  const auto chk = Records(account.chk);
  std::vector<std::int64_t> checkTransfers;
  for (std::size_t i = 0; i < chk.size(); ++i)
    if (IsTransfer(chk[i])) checkTransfers.push_back(static_cast<std::int64_t>(i) + 1);
  std::vector<Transfer> out;
  std::size_t next = 0;  // first checkbook transfer not yet paired or passed
  for (std::size_t i = 0; i < esc.size(); ++i) {
    Transfer t;
    t.escRecord = static_cast<std::int64_t>(i) + 1;
    t.esc = esc[i];
    if (IsTransfer(esc[i])) {
      // Starting at next keeps pairs from crossing and uses each checkbook record once, so two
      // equal transfers pair in file order.
      for (std::size_t j = next; j < checkTransfers.size(); ++j) {
        const AccountRecord& c = chk[static_cast<std::size_t>(checkTransfers[j] - 1)];
        if (!SameTransfer(esc[i], c)) continue;
        // Checkbook transfers passed over have no escrow record.
        for (; next < j; ++next) {
          Transfer lone;
          lone.chkRecord = checkTransfers[next];
          lone.chk = chk[static_cast<std::size_t>(lone.chkRecord - 1)];
          out.push_back(lone);
        }
        t.chkRecord = checkTransfers[j];
        t.chk = c;
        next = j + 1;
        break;
      }
    }
    // The opening record and unmatched escrow transfers also go out here, with chkRecord left
    // unset.
    out.push_back(t);
  }
  for (; next < checkTransfers.size(); ++next) {
    Transfer lone;
    lone.chkRecord = checkTransfers[next];
    lone.chk = chk[static_cast<std::size_t>(lone.chkRecord - 1)];
    out.push_back(lone);
  }
  return out;
}

std::string ExportCsv(const AccountFiles& account) {
  std::string s =
      "Date,Kind,Amount,Escrow record,Escrow balance,Checkbook record,Checking balance,"
      "Description\r\n";
  for (const Transfer& t : PairTransfers(account)) {
    const AccountRecord& r = t.escRecord ? t.esc : t.chk;
    s += IsoDate(r.date) + "," + KindName(r.kind) + "," + Money(r.amount) + ",";
    s += t.escRecord ? std::to_string(t.escRecord) + "," + Money(t.esc.balance) : ",";
    s += ",";
    s += t.chkRecord ? std::to_string(t.chkRecord) + "," + Money(t.chk.balance) : ",";
    s += "," + CsvField(TrimBlanks(r.description)) + "\r\n";
  }
  return s;
}

namespace {

// Whole cents of an amount, so that sums are exact.
std::int64_t CentsOf(double v) {
  // Rounding is needed because 0.29 * 100 is slightly below 29 in a double, and a plain cast would
  // give 28.
  return std::llround(RNDAMT(v) * 100);
}

// The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
std::string CentsText(std::int64_t cents) {
  const std::int64_t whole = (cents < 0 ? -cents : cents) / 100;
  const std::int64_t rest = (cents < 0 ? -cents : cents) % 100;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(whole), static_cast<long long>(rest));
  return buf;
}

// The checking balance the account ends with: the balance file's, else the
// last checkbook record's; nothing when neither can be read.
std::optional<std::int64_t> EndingChecking(const AccountFiles& account) {
  if (account.bal) {
    const std::string text(account.bal->begin(), account.bal->end());
    try {
      // Only the first line is parsed. A line that fails with DosError falls through to the
      // checkbook's last record.
      return CentsOf(ParseBalanceLine(text.substr(0, text.find_first_of("\r\n"))).balance);
    } catch (const DosError&) {
    }
  }
  const auto chk = Records(account.chk);
  if (!chk.empty() && std::isfinite(chk.back().balance)) return CentsOf(chk.back().balance);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> NotAnEscrowFile(const AccountFiles& account) {
  const std::string name = account.name + ".ESC";
  const auto esc = Records(account.esc);
  // A missing file, an empty one and one shorter than a record all end here, since each yields no
  // records.
  if (esc.empty() || esc[0].kind != 0 || esc[0].mark != ' ') {
    return name + ": not an escrow file (its first record is not an opening record)";
  }
  for (std::size_t i = 1; i < esc.size(); ++i) {
    const AccountRecord& r = esc[i];
    const bool in = r.mark == '+' && r.kind == kDepositCode;
    const bool out = r.mark == '-' && r.kind == kWithdrawCode;
    // The finite test is needed beside the sign test, because a NaN amount is not below zero and
    // would pass.
    if ((!in && !out) || r.kind2 != r.kind || !std::isfinite(r.amount) || r.amount < 0) {
      return name + ": record " + std::to_string(i + 1) +
             " is not a transfer; escrow --check tells more";
    }
  }
  return std::nullopt;
}

std::string ExportLedger(const AccountFiles& account) {
  const std::vector<Transfer> transfers = PairTransfers(account);
  // The opening entry: escrow's opening balance, and checking's at the
  // balance that makes its last posting end at the account's balance.
  std::int64_t escrowOpening = 0, checkingMoves = 0;
  std::optional<int> opened, firstTransfer;
  for (const Transfer& t : transfers) {
    const AccountRecord& r = t.escRecord ? t.esc : t.chk;
    const bool valid = r.date >= kFirstDay && r.date <= kLastDay;
    if (!IsTransfer(r)) {
      escrowOpening = CentsOf(r.balance);
      if (valid) opened = r.date;
      continue;
    }
    checkingMoves += r.kind == kDepositCode ? -CentsOf(r.amount) : CentsOf(r.amount);
    if (valid && (!firstTransfer || r.date < *firstTransfer)) firstTransfer = r.date;
  }
  const std::optional<std::int64_t> ending = EndingChecking(account);
  const std::int64_t checkingOpening = ending ? *ending - checkingMoves : 0;
  std::optional<int> openingDay = opened;
  if (firstTransfer) {
    const int before = *firstTransfer > kFirstDay ? *firstTransfer - 1 : *firstTransfer;
    if (!openingDay || *openingDay > before) openingDay = before;
  }
  const std::string openingDate = openingDay ? IsoDate(*openingDay) : std::string("1980-01-01");

  std::string s = "; escrow account " + account.name + " (" + account.name + ".ESC and " +
                  account.name + ".CHK)\n\n";
  s += "account assets:checking\naccount assets:escrow\naccount equity:opening\n";
  // The amounts carry no symbol: that commodity is declared too (two
  // decimals, no thousands mark), so strict readers take the journal.
  s += "commodity 1000.00\n";
  if (escrowOpening != 0 || checkingOpening != 0) {
    s += "\n" + openingDate + " * Opening balance\n";
    if (ending) {
      s += "    ; checking opens where its last posting ends at " + CentsText(*ending) + " (" +
           (account.bal ? account.name + ".bal" : account.name + ".CHK") + ")\n";
    }
    if (escrowOpening != 0) s += "    assets:escrow    " + CentsText(escrowOpening) + "\n";
    if (checkingOpening != 0) s += "    assets:checking  " + CentsText(checkingOpening) + "\n";
    s += "    equity:opening   " + CentsText(-(escrowOpening + checkingOpening)) + "\n";
  }
  for (const Transfer& t : transfers) {
    const AccountRecord& r = t.escRecord ? t.esc : t.chk;
    if (!IsTransfer(r)) continue;
    const std::string date = IsoDate(r.date);
    const bool toEscrow = r.kind == kDepositCode;
    const std::string amount = CentsText(CentsOf(r.amount));
    const std::string negative = CentsText(-CentsOf(r.amount));
    s += "\n" + (date.empty() ? openingDate : date) + " * " + TrimBlanks(r.description) + "\n";
    if (!t.escRecord)
      s += "    ; only in " + account.name + ".CHK, record " + std::to_string(t.chkRecord) + "\n";
    if (!t.chkRecord)
      s += "    ; only in " + account.name + ".ESC, record " + std::to_string(t.escRecord) + "\n";
    if (date.empty()) s += "    ; the record holds no valid date\n";
    s += "    assets:escrow    " + (toEscrow ? amount : negative) + "\n";
    s += "    assets:checking  " + (toEscrow ? negative : amount) + "\n";
  }
  return s;
}

}  // namespace vwk::escrow
