// Several escrow programs on one account at the same moment, and escrow
// killed with SIGKILL in the middle of transfers. Every transfer must land
// in all three files or be refused on the screen; after the next start the
// escrow file, the checkbook and the balance file agree.
//
// VWK_ESCROW_PROCESSES x VWK_ESCROW_TRANSFERS for the concurrent runs
// (default 3 x 40) and VWK_ESCROW_KILLS for the kill runs (default 20);
// scripts/reliability runs more.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <random>

#include "tests/e2e/escrow_run.h"
#include "tests/support/harness.h"

namespace vwk::test {
namespace {

using namespace escrow_run;

// Keys for `count` transfers of amounts in whole dollars, deposits and
// withdrawals mixed; a mark after each answer shows whether it was refused,
// and the key after it dismisses a refusal or does nothing at the menu.
std::string Transfers(int count, int seed, int* net) {
  std::string keys;
  for (int i = 0; i < count; ++i) {
    const int amount = 1 + (seed * 7 + i * 13) % 50;
    const bool deposit = (i + seed) % 3 != 0;
    keys += std::string(deposit ? "<Home>" : "<Home><Down>") + "<Enter>" + std::to_string(amount) +
            "<Enter>Y<mark t" + std::to_string(i) + "><Home>\n";
    if (net) *net += deposit ? amount : -amount;
  }
  return keys + kLeave;
}

TEST(EscrowConcurrency, ProgramsOnOneAccountLoseNoTransfer) {
  const int processes = std::min(4, Setting("VWK_ESCROW_PROCESSES", 3));
  const int transfers = Setting("VWK_ESCROW_TRANSFERS", 40);
  Scratch s;
  // The escrow file gets its opening record once, before the race.
  Launch first;
  first.keys = kLeave;
  ASSERT_EQ(RunToEnd(s.dir, first, "first"), 0);

  // Two programs with the same deposit at the same moment: both land.
  std::vector<pid_t> pids;
  for (int p = 0; p < 2; ++p) {
    Launch l;
    l.keys = Deposit("100") + "<Home>" + kLeave;
    l.screenFile = "pair" + std::to_string(p) + ".txt";
    pids.push_back(Start(s.dir, l, "pair" + std::to_string(p)));
  }
  for (pid_t pid : pids) {
    const std::optional<int> ws = WaitWithin(pid, 60);
    ASSERT_TRUE(ws && WIFEXITED(*ws) && WEXITSTATUS(*ws) == 0);
  }
  EXPECT_EQ(Disagreement(s, 2, 512.37), "");
  EXPECT_EQ(s.Get("DATA/HOME.bal"), "312.37,7,\"Home account\"\r\n");

  pids.clear();
  for (int p = 0; p < processes; ++p) {
    Launch l;
    l.keys = Transfers(transfers, p, nullptr);
    l.screenFile = "screen" + std::to_string(p) + ".txt";
    pids.push_back(Start(s.dir, l, "p" + std::to_string(p)));
  }
  for (pid_t pid : pids) {
    const std::optional<int> ws = WaitWithin(pid, 300);
    ASSERT_TRUE(ws.has_value()) << "a program did not end";
    EXPECT_TRUE(WIFEXITED(*ws) && WEXITSTATUS(*ws) == 0);
  }
  // Refusals are counted from the screens; everything else landed.
  int refused = 0;
  for (int p = 0; p < processes; ++p) {
    for (const ScreenDump& d :
         ReadScreenDumps((s / ("screen" + std::to_string(p) + ".txt")).string())) {
      if (d.name.rfind('t', 0) != 0) continue;
      const std::string text = d.screenText();
      if (text.find("is in use by another program: transfer refused.") != std::string::npos)
        ++refused;
      else
        EXPECT_NE(text.find("ESCROW, a maintenance routine"), std::string::npos) << text;
    }
  }
  std::size_t tail = 0;
  const std::size_t landed = Records(s.Get("DATA/HOME.esc"), &tail).size() - 3;
  EXPECT_EQ(landed + static_cast<std::size_t>(refused),
            static_cast<std::size_t>(processes * transfers));
  EXPECT_EQ(Disagreement(s, 2, 512.37), "");
  EXPECT_TRUE(s.Strays().empty());
  RecordProperty("landed", static_cast<int>(landed));
  RecordProperty("refused", refused);
}

TEST(EscrowConcurrency, KilledInTransfersTheBooksAgreeAfterTheNextStart) {
  const int kills = Setting("VWK_ESCROW_KILLS", 20);
  Scratch s;
  Launch first;
  first.keys = kLeave;
  ASSERT_EQ(RunToEnd(s.dir, first, "first"), 0);

  // How long an undisturbed run of the script takes, to kill inside it.
  Launch l;
  l.keys = Transfers(30, 1, nullptr);
  const double t0 = Now();
  ASSERT_EQ(RunToEnd(s.dir, l, "timing"), 0);
  const double span = std::max(0.05, Now() - t0);
  ASSERT_EQ(Disagreement(s, 2, 512.37), "");

  std::mt19937 rng(Seed("escrow kills"));
  int killed = 0, journals = 0, disagreedBefore = 0;
  // Runs go on past `kills` (up to five times as many) until a few kills
  // have landed inside a transfer: a run whose kills all fell between
  // transfers would prove nothing about the journal.
  constexpr int kInsideWanted = 3;
  for (int run = 0; run < kills || (journals < kInsideWanted && run < 5 * kills); ++run) {
    const pid_t pid = Start(s.dir, l, "kill");
    const double delay = std::uniform_real_distribution<double>(0, span)(rng);
    ::usleep(static_cast<useconds_t>(delay * 1e6));
    if (::kill(pid, SIGKILL) == 0) ++killed;
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A kill inside a transfer leaves its journal, and the books may then
    // disagree until the next start rolls the transfer back.
    if (fs::exists(s / "DATA/HOME.es$")) {
      ++journals;
      if (Disagreement(s, 2, 512.37) != "") ++disagreedBefore;
    }
    Launch next;
    next.keys = kLeave;
    ASSERT_EQ(RunToEnd(s.dir, next, "next"), 0) << s.Get("next.err");
    const std::string d = Disagreement(s, 2, 512.37);
    ASSERT_EQ(d, "") << "after kill " << run << " (" << delay << " s)";
    const std::vector<std::string> strays = s.Strays();
    ASSERT_TRUE(strays.empty()) << strays.front();
  }
  RecordProperty("killed", killed);
  RecordProperty("journalsLeft", journals);
  EXPECT_GE(journals, kInsideWanted) << "too few kills landed inside a transfer";
  RecordProperty("disagreedBeforeRecovery", disagreedBefore);
  std::size_t tail = 0;
  RecordProperty("transfers", static_cast<int>(Records(s.Get("DATA/HOME.esc"), &tail).size() - 1));
}

}  // namespace
}  // namespace vwk::test
