// escrow --export and --check over small account files.
#include "escrow/account_tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "services/journal.h"
#include "tests/escrow/escrow_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/test_files.h"

namespace vwk::escrow::testing {
namespace {

// Status starts at -1, which none of the tests expects, so a run that never set it cannot pass.
// The two streams are kept apart because a refused export must leave the output empty and explain
// itself only on the error stream.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Holds a small consistent account in memory and writes it out as HOME.ESC, HOME.CHK and HOME.bal.
// Changing escrow_ or check_ has no effect on the tool until WriteAll runs again.
class AccountToolTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The two sides mirror each other. Escrow goes 0, 100, 70 while checking goes 512.37, 412.37,
    // 442.37, and each pair of transfers shares its kind, day and amount. Day 1 is 1980-01-01, and
    // day 367 is 1981-01-01 because 1980 has 366 days.
    escrow_ = {Opening(), Transfer('+', -6, 1, 100, 100), Transfer('-', -7, 367, 30, 70)};
    check_ = {Check(0, 1, 0, 512.37), Check(-6, 1, 100, 412.37), Check(-7, 367, 30, 442.37)};
    WriteAll("442.37,3,\"Home\"\r\n");
  }

  static RawRecord Opening() {
    RawRecord r;
    r.description = "C:\\DATA\\";
    r.secondText = "HOME.ESC";
    return r;
  }
  // Kind -6 moves money into escrow and -7 takes it out; the kind is stored in both kind fields.
  // The blanks around the description are deliberate: the exports are expected to trim them.
  static RawRecord Transfer(char mark, int kind, int day, double amount, double balance) {
    RawRecord r;
    r.mark = static_cast<std::uint8_t>(mark);
    r.kind = r.kind2 = static_cast<std::int16_t>(kind);
    r.date = static_cast<std::int16_t>(day);
    r.amount = amount;
    r.balance = balance;
    r.description = kind == -6 ? " Deposit to escrow " : " Withdraw from escrow ";
    return r;
  }

 public:
  // Builds the checkbook side from the same fields as Transfer, then replaces the mark. Kind 0 is
  // the opening deposit, which would otherwise keep the withdrawal text that Transfer gives every
  // kind but -6. Public because the damage table calls it from outside the class.
  static RawRecord Check(int kind, int day, double amount, double balance) {
    RawRecord r = Transfer(' ', kind, day, amount, balance);
    r.mark = kind == 0 ? 'C' : 251;
    if (kind == 0) r.description = "Opening deposit";
    return r;
  }

  // Replaces all three files from the current lists. An empty bal still creates an empty HOME.bal,
  // so a test that wants the file missing must remove it afterwards.
  void WriteAll(const std::string& bal) {
    std::string e, c;
    for (const auto& r : escrow_) e += r.bytes();
    for (const auto& r : check_) c += r.bytes();
    Write("HOME.ESC", e);
    Write("HOME.CHK", c);
    Write("HOME.bal", bal);
  }

  ToolRun Tool(std::vector<std::string> args) {
    std::ostringstream out, err;
    ToolRun r;
    r.status = RunAccountTool(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // The path carries no extension; the tool derives the names of the account's files from it.
  std::string Account() const { return Path("HOME").string(); }

  std::vector<RawRecord> escrow_, check_;
};

// The opening row leaves the checkbook columns empty, and the checkbook's own opening deposit gets
// no row, since it is not a transfer.
TEST_F(AccountToolTest, CsvPairsEachEscrowRecordWithItsCheckbookTransfer) {
  const ToolRun r = Tool({"--export", "csv", Account()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Date,Kind,Amount,Escrow record,Escrow balance,Checkbook record,Checking balance,"
            "Description\r\n"
            "1979-12-31,opening,0.00,1,0.00,,,C:\\DATA\\\r\n"
            "1980-01-01,to escrow,100.00,2,100.00,2,412.37,Deposit to escrow\r\n"
            "1981-01-01,from escrow,30.00,3,70.00,3,442.37,Withdraw from escrow\r\n");
}

// -o writes the file in one step beside itself: a link there is replaced,
// what it pointed at is never written, and a folder that is not there is
// refused with the reason and nothing left behind.
TEST_F(AccountToolTest, ExportToAFileReplacesItAndNeverWritesThroughALink) {
  // The export to standard output serves as the reference for the bytes expected in the file.
  const std::string csv = Tool({"--export", "csv", Account()}).out;
  { std::ofstream(Path("victim.txt")) << "keep me"; }
  std::filesystem::create_symlink(Path("victim.txt"), Path("out.csv"));
  ToolRun r = Tool({"--export", "csv", Account(), "-o", Path("out.csv").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::is_symlink(Path("out.csv")));
  EXPECT_EQ(vwk::test::Slurp(Path("out.csv")), csv);
  EXPECT_EQ(vwk::test::Slurp(Path("victim.txt")), "keep me");

  const std::filesystem::path missing = Path("no such folder") / "out.csv";
  r = Tool({"--export", "csv", Account(), "-o", missing.string()});
  EXPECT_EQ(r.status, 1);
  // Only the start of the message is compared, because the reason after the colon comes from the
  // system.
  EXPECT_EQ(r.err.rfind("escrow: cannot write " + missing.string() + ": ", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

// The export never replaces a file of the account it reads, however the
// output is named: its own name, another spelling, a hard link elsewhere, or
// the transfer journal's name before it exists.
TEST_F(AccountToolTest, ExportNeverReplacesAFileOfTheAccount) {
  namespace fs = std::filesystem;
  fs::create_directories(Path("elsewhere"));
  fs::create_hard_link(Path("HOME.CHK"), Path("elsewhere/checks.txt"));
  { std::ofstream(Path("SETUP.DAT")) << "setup"; }
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {Path("HOME.ESC").string(), "HOME.ESC"},
      {Path("HOME.CHK").string(), "HOME.CHK"},
      {Path("HOME.bal").string(), "HOME.bal"},
      {(Path("elsewhere") / ".." / "." / "HOME.ESC").string(), "HOME.ESC"},
      {Path("elsewhere/checks.txt").string(), "HOME.CHK"},
      {Path("home.chk").string(), "HOME.CHK"},
      {Path("HOME.ES$").string(), "HOME.ES$"},
      {Path("SETUP.DAT").string(), "SETUP.DAT"},
  };
  std::map<std::string, std::string> before;
  for (const char* f : {"HOME.ESC", "HOME.CHK", "HOME.bal", "SETUP.DAT"})
    before[f] = vwk::test::Slurp(Path(f));
  for (const auto& [out, named] : outputs) {
    for (const char* format : {"csv", "ledger"}) {
      const ToolRun r = Tool({"--export", format, Account(), "-o", out});
      EXPECT_EQ(r.status, 1) << out << ": " << r.err;
      EXPECT_NE(r.err.find(out + ": is " + named + " of the account"), std::string::npos)
          << out << ": " << r.err;
    }
    for (const auto& [f, bytes] : before) EXPECT_EQ(vwk::test::Slurp(Path(f)), bytes) << out;
    EXPECT_FALSE(fs::exists(Path("home.chk")));
    EXPECT_FALSE(fs::exists(Path("HOME.ES$")));
  }
  EXPECT_EQ(fs::hard_link_count(Path("HOME.CHK")), 2u);
}

TEST_F(AccountToolTest, LedgerIsABalancedDoubleEntryJournal) {
  const ToolRun r = Tool({"--export", "ledger", Account()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Checking opens at 442.37 - (-100 + 30): its last posting ends at the
  // balance file's 442.37; the opening entry is the day before the first
  // transfer when the opening record has no date.
  EXPECT_EQ(r.out,
            "; escrow account HOME (HOME.ESC and HOME.CHK)\n"
            "\naccount assets:checking\naccount assets:escrow\naccount equity:opening\n"
            "commodity 1000.00\n"
            "\n1979-12-31 * Opening balance\n"
            "    ; checking opens where its last posting ends at 442.37 (HOME.bal)\n"
            "    assets:checking  512.37\n"
            "    equity:opening   -512.37\n"
            "\n1980-01-01 * Deposit to escrow\n"
            "    assets:escrow    100.00\n"
            "    assets:checking  -100.00\n"
            "\n1981-01-01 * Withdraw from escrow\n"
            "    assets:escrow    -30.00\n"
            "    assets:checking  30.00\n");
}

// Sums of the postings of each account over a ledger journal, in cents; and
// whether every entry sums to zero.
struct LedgerSums {
  std::map<std::string, long long> accounts;
  bool entriesBalance = true;
};
LedgerSums SumLedger(const std::string& text) {
  LedgerSums sums;
  long long entry = 0;
  // The added newline leaves an empty line after the last posting, so the last entry is also
  // tested for zero.
  std::istringstream in(text + "\n");
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      sums.entriesBalance = sums.entriesBalance && entry == 0;
      entry = 0;
      continue;
    }
    // Postings are the indented lines. Account declarations and entry headings start at the
    // margin, and an indented line with a semicolon is a comment.
    if (!line.starts_with("    ") || line.find(';') != std::string::npos) continue;
    std::istringstream words(line);
    std::string account, amount;
    words >> account >> amount;
    // Rounding to whole cents keeps binary fractions out of the sums, so the comparison with zero
    // can be exact.
    const long long cents = std::llround(std::stod(amount) * 100);
    sums.accounts[account] += cents;
    entry += cents;
  }
  return sums;
}

TEST_F(AccountToolTest, LedgerBalancesEndAtTheAccountsBalances) {
  struct Case {
    const char* name;
    double escrowOpening;
    std::string bal;
    long long checking, escrow;
  };
  const Case cases[] = {
      {"balance file", 0, "442.37,3,\"Home\"\r\n", 44237, 7000},
      {"escrow opening balance", 250.5, "442.37,3,\"Home\"\r\n", 44237, 32050},
      {"no balance file: the last checkbook record", 0, "", 44237, 7000},
      {"balance file differs from the checkbook", 0, "1000,3,\"Home\"\r\n", 100000, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The opening balance shifts every later escrow balance by the same amount, which keeps the
    // file consistent: 250.50, then 350.50, then 320.50, the 32050 cents expected.
    escrow_[0].balance = c.escrowOpening;
    escrow_[1].balance = c.escrowOpening + 100;
    escrow_[2].balance = c.escrowOpening + 70;
    WriteAll(c.bal);
    // With no balance file the last checkbook record supplies 442.37. When the file exists but
    // disagrees, the file wins: 1000 gives 100000 cents.
    if (c.bal.empty()) std::filesystem::remove(Path("HOME.bal"));
    const ToolRun r = Tool({"--export", "ledger", Account()});
    ASSERT_EQ(r.status, 0) << r.err;
    LedgerSums sums = SumLedger(r.out);
    EXPECT_TRUE(sums.entriesBalance) << r.out;
    EXPECT_EQ(sums.accounts["assets:checking"], c.checking) << r.out;
    EXPECT_EQ(sums.accounts["assets:escrow"], c.escrow) << r.out;
  }
}

// The strictest reader takes every journal: accounts and the commodity
// declared, every entry balanced, the sums those of the files.
TEST_F(AccountToolTest, HledgerStrictTakesTheJournal) {
  if (std::system("command -v hledger > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "hledger is not installed (scripts/deps installs it)";
  const struct {
    const char* name;
    double escrowOpening;
    const char* escrow;  // the balance hledger shows
  } cases[] = {{"no escrow opening", 0, "70.00"}, {"an escrow opening", 250.5, "320.50"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    escrow_[0].balance = c.escrowOpening;
    escrow_[1].balance = c.escrowOpening + 100;
    escrow_[2].balance = c.escrowOpening + 70;
    WriteAll("442.37,3,\"Home\"\r\n");
    const std::string journal = Path("home.journal").string();
    ToolRun r = Tool({"--export", "ledger", Account(), "-o", journal});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = Path("hledger.out").string();
    const std::string command =
        "hledger -f '" + journal + "' --strict bal --flat -N > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string shown = vwk::test::Slurp(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find(std::string(c.escrow) + "  assets:escrow"), std::string::npos) << shown;
    EXPECT_NE(shown.find("442.37  assets:checking"), std::string::npos) << shown;
  }
}

TEST_F(AccountToolTest, LedgerRefusesAFileThatIsNoEscrowJournal) {
  struct Case {
    const char* name;
    std::function<void(std::vector<RawRecord>&)> damage;
    const char* says;
  };
  const Case cases[] = {
      {"first record a transfer", [](auto& e) { e.erase(e.begin()); },
       "HOME.ESC: not an escrow file (its first record is not an opening record)"},
      {"zeros",
       [](auto& e) {
         RawRecord zero;
         zero.mark = 0;
         e.assign(50, zero);
       },
       "HOME.ESC: not an escrow file (its first record is not an opening record)"},
      {"a second opening record", [](auto& e) { e.push_back(Opening()); },
       "HOME.ESC: record 4 is not a transfer; escrow --check tells more"},
  };
  // Each case damages escrow_ in place, so it is restored from this copy before the next one.
  const std::vector<RawRecord> whole = escrow_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    escrow_ = whole;
    c.damage(escrow_);
    WriteAll("442.37,3,\"Home\"\r\n");
    const ToolRun r = Tool({"--export", "ledger", Account()});
    EXPECT_EQ(r.status, 1);
    // The refusal has to come before any output, or a caller could keep half a journal.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("escrow: ") + c.says + "\n");
  }
}

TEST_F(AccountToolTest, ACheckbookTransferWithoutEscrowRecordIsExportedOnItsOwn) {
  // Checkbook record 3 now has no partner. It is still exported, with its two escrow columns
  // empty.
  escrow_.pop_back();
  WriteAll("442.37,3,\"Home\"\r\n");
  const ToolRun csv = Tool({"--export", "csv", Account()});
  EXPECT_NE(csv.out.find("\r\n1981-01-01,from escrow,30.00,,,3,442.37,Withdraw from escrow\r\n"),
            std::string::npos)
      << csv.out;
  const ToolRun ledger = Tool({"--export", "ledger", Account()});
  EXPECT_NE(ledger.out.find("    ; only in HOME.CHK, record 3\n"), std::string::npos) << ledger.out;
}

TEST_F(AccountToolTest, WholeAccountChecksClean) {
  const ToolRun r = Tool({"--check", Account()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "HOME: whole\n");
}

struct Damage {
  const char* name;
  // Receives the fixture, then the escrow and checkbook lists. A change to a list must be followed
  // by Rewrite to reach the disk, while a change to the files themselves needs no Rewrite, which
  // would undo it.
  std::function<void(AccountToolTest&, std::vector<RawRecord>&, std::vector<RawRecord>&)> apply;
  const char* line;
};

// Opens the fixture's protected file helpers to the table's lambdas, which are not members. Their
// casts to this class hold because only its own parameterized test applies them.
class AccountDamage : public AccountToolTest, public ::testing::WithParamInterface<int> {
 public:
  void Rewrite(const std::string& bal) { WriteAll(bal); }
  void Put(const std::string& name, const std::string& bytes) { Write(name, bytes); }
  std::string Get(const std::string& name) { return Read(name); }
  void Remove(const std::string& name) { std::filesystem::remove(Path(name)); }
};

const Damage kDamages[] = {
    {"escrow tail",
     [](AccountToolTest& t, auto&, auto&) {
       auto& d = static_cast<AccountDamage&>(t);
       d.Put("HOME.ESC", d.Get("HOME.ESC") + std::string(17, 'x'));
     },
     "HOME.ESC: partial record of 17 bytes at the end (after record 3)"},
    {"checkbook tail",
     [](AccountToolTest& t, auto&, auto&) {
       auto& d = static_cast<AccountDamage&>(t);
       d.Put("HOME.CHK", d.Get("HOME.CHK") + std::string(40, 'x'));
     },
     "HOME.CHK: partial record of 40 bytes at the end (after record 3)"},
    {"escrow balance",
     [](AccountToolTest& t, auto& esc, auto&) {
       esc[2].balance = 75;
       static_cast<AccountDamage&>(t).Rewrite("442.37,3,\"Home\"\r\n");
     },
     "HOME.ESC: record 3: balance 75.00 should be 70.00 (100.00 - 30.00)"},
    {"balance file",
     [](AccountToolTest& t, auto&, auto&) {
       static_cast<AccountDamage&>(t).Rewrite("412.37,3,\"Home\"\r\n");
     },
     "HOME.bal: checking balance 412.37, the last record of HOME.CHK (3) says 442.37"},
    {"transfer on the escrow side only",
     [](AccountToolTest& t, auto&, auto& chk) {
       // The balance file is lowered to 412.37 along with the checkbook, so it still agrees with
       // the last record and the lone escrow transfer is what remains wrong.
       chk.pop_back();
       static_cast<AccountDamage&>(t).Rewrite("412.37,3,\"Home\"\r\n");
     },
     "HOME.ESC: record 3: no matching transfer in HOME.CHK"},
    {"transfer on the checkbook side only",
     [](AccountToolTest& t, auto& esc, auto&) {
       esc.pop_back();
       static_cast<AccountDamage&>(t).Rewrite("442.37,3,\"Home\"\r\n");
     },
     "HOME.CHK: record 3: a transfer with no matching record in HOME.ESC"},
    {"checkbook transfer of another amount first",
     [](AccountToolTest& t, auto&, auto& chk) {
       // Same kind and day as the real deposit but 50 instead of 100, so pairing has to compare
       // amounts too. Escrow record 2 must pass over this record and pair with the next one.
       chk.insert(chk.begin() + 1, AccountToolTest::Check(-6, 1, 50, 462.37));
       static_cast<AccountDamage&>(t).Rewrite("442.37,3,\"Home\"\r\n");
     },
     "HOME.CHK: record 2: a transfer with no matching record in HOME.ESC"},
    {"balance file left half written",
     [](AccountToolTest& t, auto&, auto&) {
       static_cast<AccountDamage&>(t).Put("HOME.$$$", "442.");
     },
     "HOME.$$$: left behind by an unfinished transfer"},
    {"balance file missing",
     [](AccountToolTest& t, auto&, auto&) { static_cast<AccountDamage&>(t).Remove("HOME.bal"); },
     "HOME.bal: missing"},
};

TEST_P(AccountDamage, IsReported) {
  const Damage& d = kDamages[GetParam()];
  SCOPED_TRACE(d.name);
  d.apply(*this, escrow_, check_);
  const ToolRun r = Tool({"--check", Account()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The report may hold other lines as well, since one kind of damage can upset several checks.
  // The newline makes sure the message ends where expected.
  EXPECT_NE(r.out.find(std::string(d.line) + "\n"), std::string::npos) << r.out;
}

// The range follows the size of the table, so a new row becomes a test without further changes.
INSTANTIATE_TEST_SUITE_P(Kinds, AccountDamage,
                         ::testing::Range(0, static_cast<int>(std::size(kDamages))),
                         [](const auto& info) {
                           return vwk::test::CaseName(kDamages[info.param].name);
                         });

TEST_F(AccountToolTest, RefusesAnAccountAnotherProgramHolds) {
  HostFiles other;
  const int h = other.open(Path("HOME.CHK").string(), OpenHow::kReadWrite);
  // The lock has to be held before the tool runs, otherwise a refusal would prove nothing.
  ASSERT_TRUE(other.tryLock(h, true));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", Account()}, {"--export", "csv", Account()}}) {
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("HOME.CHK: in use by another program"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  other.close(h);
  // The same check succeeds once the file is released, which shows that the lock alone caused the
  // refusal.
  EXPECT_EQ(Tool({"--check", Account()}).status, 0);
}

TEST_F(AccountToolTest, AnUnfinishedTransferIsRolledBackBeforeTheCheck) {
  const std::string esc = Read("HOME.ESC");
  {
    // A transfer's journal as escrow writes it before appending; escrow
    // then dies after the escrow record was appended.
    RecordingPc m;
    Journal j(m.pc, {Path("HOME.ESC").string(), Path("HOME.CHK").string()});
    j.saveLength(Path("HOME.ESC").string());
    j.saveLength(Path("HOME.CHK").string());
    j.write();
    // Leaving the scope ends the journal object and its file with it, so the copy is taken first
    // and put back afterwards to stand for the one a dead process leaves.
    std::filesystem::copy_file(Path("HOME.ES$"), Path("journal"));
  }  // (the journal object rolls back here; the copy stays)
  std::filesystem::copy_file(Path("journal"), Path("HOME.ES$"));
  // Adds a fourth escrow record with no checkbook partner. If it were not rolled back, the check
  // would report an unmatched transfer.
  Write("HOME.ESC", esc + Transfer('+', -6, 400, 5, 75).bytes());
  const ToolRun r = Tool({"--check", Account()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "HOME.ES$: rolled back an unfinished transfer\nHOME: whole\n");
  // Rolling back cuts the file to the length saved in the journal, which restores it byte for
  // byte.
  EXPECT_EQ(Read("HOME.ESC"), esc);
  EXPECT_FALSE(Exists("HOME.ES$"));

  // An empty journal (a crash as it was being created) is no journal.
  Write("HOME.CH$", "");
  // No rollback is announced this time, yet the empty file is still removed.
  const ToolRun empty = Tool({"--check", Account()});
  EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
  EXPECT_EQ(empty.out, "HOME: whole\n");
  EXPECT_FALSE(Exists("HOME.CH$"));
}

TEST_F(AccountToolTest, AnAccountNameIsLookedUpInTheSetupDataLocation) {
  std::filesystem::create_directories(Path("data"));
  for (const char* f : {"HOME.ESC", "HOME.CHK", "HOME.bal"})
    std::filesystem::rename(Path(f), Path(std::string("data/") + f));
  Write("SETUP.DAT", "7,1,0,0,0,\"" + dir_.string() + "/\",\"data/\"\r\n");
  // A bare name goes through SETUP.DAT to the data folder, and lower case "home" still finds the
  // HOME files.
  const ToolRun r = Tool({"--check", "home"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // A missing account and an unknown format are usage errors with status 2, distinct from the 1
  // given when an account is refused or damaged.
  EXPECT_EQ(Tool({"--export", "csv"}).status, 2);
  EXPECT_EQ(Tool({"--export", "qif", "home"}).status, 2);
}

}  // namespace
}  // namespace vwk::escrow::testing
