// An account's journal belongs to its files, not to its folder, and a
// transfer checks that the files it locked are still the ones under their
// names, as long as it left them: a hard link of the account in another
// folder, a backup moved into place while the transfer waits for the locks,
// or a program that cuts a file never takes or undoes a transfer silently.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "escrow/held_account.h"
#include "platform/error.h"
#include "tests/escrow/escrow_fixture.h"

namespace vwk::escrow {
namespace {

using testing::RawRecord;
using testing::RecordingPc;
namespace fs = std::filesystem;

class AccountIdentityTest : public testing::TempDirTest {
 protected:
  void MakeAccount(const std::string& dir) {
    RawRecord r;
    r.leading = 0x11;
    r.mark = 251;
    r.balance = 600;
    Write(dir + "/HOME.ESC", r.bytes() + r.bytes());
    Write(dir + "/HOME.CHK", r.bytes());
    Write(dir + "/HOME.bal", "600.00,1,\"home\"\r\n");
  }
  // Whether the folder holds the account's journal (HOME.ES$ in any case).
  bool HasJournal(const std::string& dir) const {
    for (const auto& e : fs::directory_iterator(Path(dir))) {
      std::string n = e.path().filename().string();
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (n == "HOME.ES$") return true;
    }
    return false;
  }
  std::string Books(const std::string& dir) const {
    return Read(dir + "/HOME.ESC") + "|" + Read(dir + "/HOME.CHK") + "|" + Read(dir + "/HOME.bal");
  }
  // A transfer as the program makes one: a record appended to the escrow
  // and the checkbook files, the balance line rewritten.
  static void Transfer(HeldAccount& held, double amount) {
    RawRecord r;
    r.amount = amount;
    r.description = "transfer";
    const std::string bal = std::to_string(amount) + ",2,\"home\"\r\n";
    held.apply({{HeldAccount::kEscrow, held.length(HeldAccount::kEscrow), r.bytes()},
                {HeldAccount::kCheck, held.length(HeldAccount::kCheck), r.bytes()},
                {HeldAccount::kBalance, 0, bal, static_cast<std::int64_t>(bal.size())}});
  }
};

// Folder A's program loses the power in a transfer and leaves its journal;
// folder H holds hard links to A's account files and makes three transfers;
// A's next opening must leave them all.
TEST_F(AccountIdentityTest, AJournalInOneFolderNeverUndoesTransfersMadeThroughHardLinks) {
  int tried = 0;
  for (long cut = 4; cut <= 8; ++cut) {
    const std::string a = "A" + std::to_string(cut), h = "H" + std::to_string(cut);
    MakeAccount(a);
    fs::create_directories(Path(h));
    for (const char* f : {"/HOME.ESC", "/HOME.CHK", "/HOME.bal"})
      fs::create_hard_link(Path(a + f), Path(h + f));
    {
      RecordingPc t;
      HeldAccount held(t.pc, a + "/HOME", true);
      t.files.armPowerCut(cut, 3);
      try {
        Transfer(held, 1);
        ADD_FAILURE() << "no power cut at " << cut;
      } catch (const PowerCut&) {
      }
    }
    if (!HasJournal(a)) continue;  // the cut came before the journal was lasting
    ++tried;
    {
      RecordingPc t;
      HeldAccount held(t.pc, h + "/HOME", true);
      EXPECT_EQ(held.journalNotice(), "");
      for (int k = 1; k <= 3; ++k) Transfer(held, 10 * k);
    }
    const std::string saved = Books(h);
    RecordingPc t;
    HeldAccount again(t.pc, a + "/HOME", true);
    EXPECT_EQ(Books(a), saved) << "cut at " << cut;
    EXPECT_NE(again.journalNotice().find(" set aside"), std::string::npos) << again.journalNotice();
    EXPECT_NE(again.journalNotice().find("written since"), std::string::npos)
        << again.journalNotice();
  }
  EXPECT_GT(tried, 0);
}

// Another program changes a file of the account behind the locks: a backup
// moved over the escrow file while the transfer waits for its locks, or a
// file cut or lengthened after the transfer read it. Error 75 names the
// file and nothing is written.
TEST_F(AccountIdentityTest, AFileReplacedOrCutBehindTheLocksTakesNoTransfer) {
  MakeAccount("DATA");
  const std::string backup = RawRecord{}.bytes();
  {
    // The escrow file is held by another program; as the transfer tries
    // the locks again, the backup is moved in and the other program ends.
    HostFiles other;
    const int oh = other.open("DATA/HOME.ESC", OpenHow::kReadWrite);
    ASSERT_TRUE(other.tryLock(oh, true));
    bool moved = false;
    RecordingPc t;
    t.files.faults().atNth(FileOp::kLock, 2, [&] {
      Write("DATA/backup", backup);
      fs::rename(Path("DATA/backup"), Path("DATA/HOME.ESC"));
      other.close(oh);
      moved = true;
    });
    try {
      HeldAccount held(t.pc, "DATA/HOME", true);
      ADD_FAILURE() << "the account opened on a replaced file";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), err::kPathFileAccessError);
      EXPECT_EQ(e.detail(), "DATA/HOME.esc: deleted or replaced while open");
    }
    EXPECT_TRUE(moved) << "the transfer never waited";
    EXPECT_EQ(Read("DATA/HOME.ESC"), backup);
  }
  struct Case {
    const char* what;
    const char* file;
    std::function<void()> change;
    const char* message;
  };
  const Case cases[] = {
      {"opened O_TRUNC", "DATA/HOME.CHK", [&] { Write("DATA/HOME.CHK", ""); },
       "DATA/HOME.chk: changed by another program (0 bytes where this program left 80)"},
      {"written past its end", "DATA/HOME.ESC",
       [&] { std::ofstream(Path("DATA/HOME.ESC"), std::ios::app) << backup; },
       "DATA/HOME.esc: changed by another program (240 bytes where this program left 160)"},
  };
  for (const Case& c : cases) {
    MakeAccount("DATA");
    RecordingPc t;
    HeldAccount held(t.pc, "DATA/HOME", true);
    c.change();
    const std::string changed = Books("DATA");
    try {
      Transfer(held, 5);
      ADD_FAILURE() << c.what << ": the transfer was shown as done";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), err::kPathFileAccessError) << c.what;
      EXPECT_EQ(e.detail(), c.message) << c.what;
    }
    EXPECT_EQ(Books("DATA"), changed) << c.what;
    EXPECT_FALSE(HasJournal("DATA")) << c.what;
  }
}

}  // namespace
}  // namespace vwk::escrow
