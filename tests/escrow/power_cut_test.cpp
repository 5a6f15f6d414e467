// Power cuts in a transfer: the host layer's simulator stops the machine at
// every change a deposit makes, keeping, dropping or tearing at 512-byte
// sectors what was not synced yet, with several seeds. The next start must
// find the three account files exactly as before the transfer or exactly as
// a clean run leaves them, and a transfer that came back to the menu must be
// there.
#include <gtest/gtest.h>

#include <string>

#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "platform/error.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/journal_image.h"
#include "tests/escrow/escrow_fixture.h"
#include "tests/support/run_words.h"

namespace vwk::escrow {
namespace {

using testing::RawRecord;
using testing::RecordingPc;

constexpr char kSetup[] = "14,1,3,1,5\r\n\"DATA\",\"\\\"\r\n";

struct Books {
  std::string esc, chk, bal;
  bool operator==(const Books&) const = default;
};

// Which of two states each file is in, for the failure message.
std::string Compare(const Books& got, const Books& before, const Books& after) {
  auto one = [](const char* name, const std::string& g, const std::string& b,
                const std::string& a) {
    return std::string(name) +
           (g == b   ? " old"
            : g == a ? " new"
                     : " other") +
           "(" + std::to_string(g.size()) + ") ";
  };
  return one("esc", got.esc, before.esc, after.esc) + one("chk", got.chk, before.chk, after.chk) +
         one("bal", got.bal, before.bal, after.bal);
}

class PowerCutTest : public testing::TempDirTest {
 protected:
  void Reset() {
    Write("SETUP.DAT", kSetup);
    RawRecord first;
    first.leading = 0x11;
    first.mark = 251;
    first.balance = 600;
    RawRecord second = first;
    second.balance = 512.37;
    Write("DATA/HOME.CHK", first.bytes() + second.bytes());
    // A long balance text: the balance file spans several sectors.
    Write("DATA/HOME.bal", "512.37,7,\"" + std::string(1500, 'h') + "\"\r\n");
    RawRecord opening;
    opening.description = "DATA\\";
    opening.secondText = "HOME.ESC";
    std::string esc;
    for (int i = 0; i < 7; ++i) esc += opening.bytes();  // the append starts inside a sector
    Write("DATA/HOME.ESC", esc);
    for (const auto& e : std::filesystem::directory_iterator(Path("DATA"))) {
      if (e.path().filename() != "HOME.CHK" && e.path().filename() != "HOME.bal" &&
          e.path().filename() != "HOME.ESC")
        std::filesystem::remove(e.path());
    }
  }
  Books Now() const {
    return {Read("DATA/HOME.ESC"), Read("DATA/HOME.CHK"), Read("DATA/HOME.bal")};
  }
  // One deposit of 100; with `cutAt` > 0 the power goes at that change.
  // Returns whether the transfer came back to the menu.
  bool Deposit(long cutAt, std::uint64_t seed, long* changes = nullptr) {
    RecordingPc t;
    t.device.type("\r100\rY");
    t.device.ext(scan::kEnd);
    t.device.type("\r");
    return RunUntilCut(t, cutAt, seed, changes);
  }
  // Runs the program on the keys typed into `t` with the power going at
  // change `cutAt`; whether it came back to the menu.
  static bool RunUntilCut(RecordingPc& t, long cutAt, std::uint64_t seed, long* changes) {
    EscrowState st;
    t.files.armPowerCut(cutAt, seed);
    bool done = false;
    try {
      RunEscrow(t.pc, st, "home");
      done = true;
    } catch (const PowerCut&) {
    }
    if (changes) *changes = t.files.changesCounted();
    return done;
  }
  // The next start: the account is opened (a journal rolled back) and left.
  void NextStart() {
    RecordingPc t;
    EscrowState st;
    t.device.ext(scan::kEnd);
    t.device.type("\r");
    RunEscrow(t.pc, st, "home");
  }
};

TEST_F(PowerCutTest, EveryCutLeavesTheBooksBeforeOrAfterTheTransfer) {
  Reset();
  const Books before = Now();
  long changes = 0;
  ASSERT_TRUE(Deposit(0, 0, &changes));
  const Books after = Now();
  ASSERT_NE(after, before);
  ASSERT_GT(changes, 3);

  int rolledBack = 0, kept = 0;
  for (long n = 1; n <= changes + 1; ++n) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE("cut at change " + std::to_string(n) + ", seed " + std::to_string(seed));
      Reset();
      const bool done = Deposit(n, seed);
      NextStart();
      const Books got = Now();
      if (got == after) {
        ++kept;
      } else {
        ++rolledBack;
        EXPECT_TRUE(got == before) << Compare(got, before, after);
        EXPECT_FALSE(done) << "a transfer shown as done was lost";
      }
      // The journal is gone after the next start.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("DATA")),
                              std::filesystem::directory_iterator()),
                3);
    }
  }
  RecordProperty("kept", kept);
  RecordProperty("rolledBack", rolledBack);
  EXPECT_GT(kept, 0);
  EXPECT_GT(rolledBack, 0);
}

// The report written into a file, with the power cut at every change it
// makes: the account's files are never touched, the next start finds them
// as they were, and the report file (never synced) holds, if anything, the
// report's own bytes or the zeros of sectors that did not reach the disk.
TEST_F(PowerCutTest, ACutWhileTheReportIsWrittenLeavesTheBooksAlone) {
  const auto report = [&](long cutAt, std::uint64_t seed, long* changes) {
    RecordingPc t;
    t.device.ext(scan::kDown);
    t.device.ext(scan::kDown);
    t.device.type("\r");
    t.device.ext(scan::kDown);
    t.device.ext(scan::kDown);
    t.device.type("\rout.rpt\rT");
    t.device.ext(scan::kEnd);
    t.device.type("\r");
    return RunUntilCut(t, cutAt, seed, changes);
  };
  Reset();
  std::filesystem::remove(Path("out.rpt"));
  const Books before = Now();
  long changes = 0;
  ASSERT_TRUE(report(0, 0, &changes));
  const std::string clean = Read("out.rpt");
  ASSERT_GT(clean.size(), 1000u);
  ASSERT_EQ(Now(), before);
  ASSERT_GT(changes, 0);
  RecordProperty("changes", static_cast<int>(changes));
  int partial = 0;
  for (long n = 1; n <= changes; ++n) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE("cut at change " + std::to_string(n) + ", seed " + std::to_string(seed));
      Reset();
      std::filesystem::remove(Path("out.rpt"));
      EXPECT_FALSE(report(n, seed, nullptr));
      NextStart();
      EXPECT_EQ(Now(), before);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("DATA")),
                              std::filesystem::directory_iterator()),
                3);
      if (!std::filesystem::exists(Path("out.rpt"))) continue;
      const std::string got = Read("out.rpt");
      ASSERT_LE(got.size(), clean.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i] == clean[i] || got[i] == '\0') << "byte " << i;
      }
      if (got != clean) ++partial;
    }
  }
  EXPECT_GT(partial, 0);
}

// A journal planted beside the account, with a right checksum: the program
// starts, writes nothing anywhere, sets the journal aside and says so on
// row 25 before the menu.
TEST_F(PowerCutTest, APlantedJournalWritesNothingAndIsSetAside) {
  using Kind = JournalEntry::Kind;
  const std::string victim = Path("victim.txt").string();
  struct Case {
    const char* what;
    std::vector<JournalEntry> entries;
  };
  const Case cases[] = {
      {"a host path",
       {{Kind::kOldBytes, victim, 0, 0, "owned"}, {Kind::kLength, victim, -1, 5, {}}}},
      {"a path above", {{Kind::kLength, "..\\victim.txt", -1, -1, {}}}},
      {"another account", {{Kind::kOldBytes, "WORK.ESC", 0, 0, "owned"}}},
      {"its own file deleted", {{Kind::kLength, "HOME.CHK", -1, -1, {}}}},
      {"its own file grown", {{Kind::kLength, "home.bal", -1, 1 << 24, {}}}},
  };
  for (const Case& c : cases) {
    Reset();
    Write("victim.txt", "victim");
    Write("DATA/WORK.ESC", "work");
    const Books before = Now();
    const std::string journal = WriteJournalImage(c.entries);
    Write("DATA/HOME.ES$", journal);
    RecordingPc t;
    EscrowState st;
    t.device.type("x");
    t.device.ext(scan::kEnd);
    t.device.type("\r");
    RunEscrow(t.pc, st, "home");
    EXPECT_EQ(Now(), before) << c.what;
    EXPECT_EQ(Read("victim.txt"), "victim") << c.what;
    EXPECT_EQ(Read("DATA/WORK.ESC"), "work") << c.what;
    EXPECT_FALSE(Exists("DATA/HOME.ES$")) << c.what;
    EXPECT_EQ(Read("DATA/HOME.ES$.bad"), journal) << c.what;
    bool told = false;
    for (const auto& rows : t.device.screens) {
      told = told || (rows.size() >= 25 &&
                      rows[24].find("HOME.ES$ set aside as HOME.ES$.bad") != std::string::npos);
    }
    EXPECT_TRUE(told) << c.what;
  }
}

}  // namespace
}  // namespace vwk::escrow
