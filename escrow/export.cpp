#include <cmath>
#include <cstdio>
#include <filesystem>

#include "escrow/account_tool.h"
#include "escrow/rdsetup.h"
#include "escrow/support.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk::escrow {

namespace {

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
    out.resize(files.readAt(h, 0, out.data(), out.size()));
  } catch (...) {
    files.close(h);
    throw;
  }
  files.close(h);
  return out;
}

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

bool SameTransfer(const AccountRecord& a, const AccountRecord& b) {
  return a.kind == b.kind && a.date == b.date && std::fabs(a.amount - b.amount) < 0.005;
}

std::string Money(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", RNDAMT(v) + 0.0);
  return buf;
}

std::string Trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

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
  a.name = base.substr(s == std::string::npos ? 0 : s + 1);
  for (char& c : a.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  a.esc = ReadIfThere(files, base + ".ESC");
  a.chk = ReadIfThere(files, base + ".CHK");
  a.bal = ReadIfThere(files, base + ".bal");
  return a;
}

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
    s += "," + CsvField(Trim(r.description)) + "\r\n";
  }
  return s;
}

std::string ExportLedger(const AccountFiles& account) {
  std::string s = "; escrow account " + account.name + " (" + account.name + ".ESC and " +
                  account.name + ".CHK)\n";
  for (const Transfer& t : PairTransfers(account)) {
    const AccountRecord& r = t.escRecord ? t.esc : t.chk;
    const std::string date = IsoDate(r.date);
    if (!IsTransfer(r)) {
      // The opening record: only a balance it starts with is an entry.
      if (RNDAMT(r.balance) == 0) continue;
      s += "\n" + (date.empty() ? std::string("1980-01-01") : date) + " * Opening balance\n";
      s += "    assets:escrow    " + Money(r.balance) + "\n";
      s += "    equity:opening   " + Money(-r.balance) + "\n";
      continue;
    }
    const bool toEscrow = r.kind == kDepositCode;
    const std::string amount = Money(r.amount);
    const std::string negative = Money(-r.amount);
    s += "\n" + (date.empty() ? std::string("1980-01-01") : date) + " * " + Trim(r.description) +
         "\n";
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
