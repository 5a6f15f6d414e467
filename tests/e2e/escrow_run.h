// Running the real escrow program headless for the end-to-end tests: a
// scratch account (SETUP.DAT, DATA/HOME.CHK, DATA/HOME.bal), starting the
// program with a key script and settings, waiting for it with a bound, and
// checking that the three account files agree.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "escrow/account_files.h"
#include "platform/headless_device.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::test::escrow_run {

namespace fs = std::filesystem;

inline constexpr char kSetup[] = "14,1,3,1,5\r\n\"DATA\",\"/\"\r\n";
inline constexpr char kBalance[] = "512.37,7,\"Home account\"\r\n";

inline std::string CheckRecord(std::uint8_t leading, double balance) {
  escrow::AccountRecord r;
  r.leading = leading;
  r.mark = escrow::kCheckMark;
  r.balance = balance;
  r.description = "Opening";
  const auto b = r.encode();
  return {b.begin(), b.end()};
}

// Two checkbook records; the last one holds the balance 512.37.
inline std::string Checkbook() {
  return CheckRecord(0x11, 600) + CheckRecord(0x5A, 512.37);
}

// A fresh directory with the setup file and the HOME account, removed at
// the end of the test.
struct Scratch : ScratchDir {
  Scratch() : ScratchDir("vwkescrow") {
    Put("SETUP.DAT", kSetup);
    fs::create_directories(dir / "DATA");
    Put("DATA/HOME.CHK", Checkbook());
    Put("DATA/HOME.bal", kBalance);
  }
  // Names in DATA other than the account's three files.
  std::vector<std::string> Strays() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir / "DATA")) {
      const std::string n = e.path().filename().string();
      if (n != "HOME.CHK" && n != "HOME.bal" && n != "HOME.esc") out.push_back(n);
    }
    return out;
  }
};

inline std::string EscrowProgram() {
  return std::string(VWK_BINARY_DIR) + "/bin/escrow";
}

struct Launch {
  std::string keys;                        // the key script
  std::map<std::string, std::string> env;  // extra settings
  std::optional<rlim_t> fileSizeLimit;     // RLIMIT_FSIZE in bytes
  std::string account = "HOME";
  std::string screenFile = "screen.txt";  // in the scratch directory
};

// Starts escrow headless in dir (key script written to a file of its own).
inline pid_t Start(const fs::path& dir, const Launch& l, const std::string& tag = "run") {
  const fs::path keys = dir / (tag + ".keys");
  std::ofstream(keys, std::ios::binary | std::ios::trunc) << l.keys;
  const std::string program = EscrowProgram();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const char* v : {"VWK_PRINTER", "VWK_PRINTER_CP437", "VWK_SYNC", "VWK_ROWS"}) unsetenv(v);
    setenv("VWK_KEYS", keys.c_str(), 1);
    setenv("VWK_SCREEN", (dir / l.screenFile).c_str(), 1);
    setenv("VWK_NOMOUSE", "1", 1);
    for (const auto& [k, v] : l.env) setenv(k.c_str(), v.c_str(), 1);
    if (l.fileSizeLimit) {
      const rlimit lim{*l.fileSizeLimit, *l.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    const int err = open((dir / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), l.account.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Runs to the end; the exit code, or -1 (and a test failure) when it did not
// exit normally within a minute.
inline int RunToEnd(const fs::path& dir, const Launch& l, const std::string& tag = "run") {
  const std::optional<int> ws = WaitWithin(Start(dir, l, tag), 60);
  if (!ws) {
    ADD_FAILURE() << tag << ": escrow did not end within a minute";
    return -1;
  }
  if (!WIFEXITED(*ws)) {
    ADD_FAILURE() << tag << ": escrow ended by signal " << WTERMSIG(*ws);
    return -1;
  }
  return WEXITSTATUS(*ws);
}

// The whole text of every screen dump of a run, joined.
inline std::string ScreenText(const fs::path& file) {
  std::string all;
  for (const ScreenDump& d : ReadScreenDumps(file.string())) all += d.screenText() + "\n";
  return all;
}

// Keys: one deposit of `amount` to escrow (the main menu's first item) and
// the answer Y, from the main menu; then back at the menu.
inline std::string Deposit(const std::string& amount) {
  return "<Home><Enter>" + amount + "<Enter>Y";
}
// Keys: leave through the main menu's last item.
inline constexpr char kLeave[] = "<End><Enter>";

// The records of an account file (whole records only; `tail` gets the
// length of a partial one).
inline std::vector<escrow::AccountRecord> Records(const std::string& bytes, std::size_t* tail) {
  std::vector<escrow::AccountRecord> out;
  for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
    std::array<std::uint8_t, 80> b{};
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + 80), b.begin());
    out.push_back(escrow::AccountRecord::decode(b));
  }
  if (tail) *tail = bytes.size() % 80;
  return out;
}

// What is wrong with the books of the scratch account, "" when they agree:
// both files whole records, each transfer record's balance following from
// the one before it and its amount, as many transfers in the escrow file as
// in the checkbook (after its `checkbookBase` records), the two balances
// adding up to `total`, and the balance file holding the checkbook's last
// balance.
inline std::string Disagreement(const Scratch& s, std::size_t checkbookBase, double total) {
  std::size_t escTail = 0, chkTail = 0;
  std::string escBytes = s.Get("DATA/HOME.esc");
  const auto esc = Records(escBytes, &escTail);
  const auto chk = Records(s.Get("DATA/HOME.CHK"), &chkTail);
  if (escTail != 0) return "escrow file ends in a partial record";
  if (chkTail != 0) return "checkbook ends in a partial record";
  if (esc.empty()) return "escrow file has no opening record";
  if (chk.size() < checkbookBase) return "checkbook lost records";
  const std::size_t transfers = esc.size() - 1;
  if (chk.size() - checkbookBase != transfers) {
    return std::to_string(transfers) + " transfers in the escrow file, " +
           std::to_string(chk.size() - checkbookBase) + " in the checkbook";
  }
  auto cents = [](double v) { return std::llround(v * 100); };
  for (std::size_t i = 1; i < esc.size(); ++i) {
    const long long sign = esc[i].mark == '+' ? 1 : -1;
    if (cents(esc[i].balance) != cents(esc[i - 1].balance) + sign * cents(esc[i].amount))
      return "escrow record " + std::to_string(i + 1) + " does not follow from the one before";
    const auto& c = chk[checkbookBase + i - 1];
    const auto& before = chk[checkbookBase + i - 2];
    if (cents(c.balance) != cents(before.balance) - sign * cents(c.amount))
      return "checkbook record " + std::to_string(checkbookBase + i) +
             " does not follow from the one before";
  }
  if (cents(esc.back().balance) + cents(chk.back().balance) != cents(total))
    return "the two balances do not add up";
  const escrow::BalanceLine bal = escrow::ParseBalanceLine(s.Get("DATA/HOME.bal"));
  if (cents(bal.balance) != cents(chk.back().balance)) return "the balance file disagrees";
  return {};
}

}  // namespace vwk::test::escrow_run
