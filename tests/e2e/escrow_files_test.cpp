// The real escrow program over account files an adversary or an accident
// has shaped: links, special files, modes, a file-size limit, partial
// records, a long balance text, names planted where the program creates
// files. Each case makes one deposit of 100 (512.37 / 0 before) and checks
// the three files, the screen and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tests/e2e/escrow_run.h"

namespace vwk::test {
namespace {

using namespace escrow_run;

constexpr char kNewBalance[] = "412.37,7,\"Home account\"\r\n";

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct Case {
  const char* name;
  std::function<void(const Scratch&)> setup;
  bool lands;         // the deposit is in all three files
  const char* shown;  // text on the screen after the answer Y ("" = none)
  int exitCode = 0;
  std::function<void(const Scratch&, const std::string& what)> check = nullptr;
  std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

TEST(EscrowFiles, HostileAccountFilesLandWholeOrAreRefusedClearly) {
  const std::string longText(70000, 'x');
  const Case cases[] = {
      {"plain files", [](const Scratch&) {}, true, ""},
      // Nothing is written through a link, not even to a file beside it.
      {"balance file a symlink to its real file",
       [](const Scratch& s) {
         s.Put("DATA/real.txt", kBalance);
         fs::remove(s / "DATA/HOME.bal");
         fs::create_symlink("real.txt", s / "DATA/HOME.bal");
       },
       false, "HOME.BAL is not a regular file: transfer refused.", 0,
       [](const Scratch& s, const std::string& what) {
         EXPECT_TRUE(fs::is_symlink(s / "DATA/HOME.bal")) << what;
         EXPECT_EQ(s.Get("DATA/real.txt"), kBalance) << what;
       }},
      {"balance file hard-linked",
       [](const Scratch& s) { fs::create_hard_link(s / "DATA/HOME.bal", s / "other.lnk"); }, true,
       "", 0,
       [](const Scratch& s, const std::string& what) {
         EXPECT_EQ(s.Get("other.lnk"), kNewBalance) << what;
         EXPECT_EQ(fs::hard_link_count(s / "DATA/HOME.bal"), 2u) << what;
       }},
      {"balance file mode 0640",
       [](const Scratch& s) { fs::permissions(s / "DATA/HOME.bal", fs::perms(0640)); }, true, "", 0,
       [](const Scratch& s, const std::string& what) {
         EXPECT_EQ(ModeOf(s / "DATA/HOME.bal"), 0640u) << what;
       }},
      {"balance file mode 0606",
       [](const Scratch& s) { fs::permissions(s / "DATA/HOME.bal", fs::perms(0606)); }, true, "", 0,
       [](const Scratch& s, const std::string& what) {
         EXPECT_EQ(ModeOf(s / "DATA/HOME.bal"), 0606u) << what;
       }},
      {"balance file a FIFO",
       [](const Scratch& s) {
         fs::remove(s / "DATA/HOME.bal");
         ASSERT_EQ(::mkfifo((s / "DATA/HOME.bal").c_str(), 0644), 0);
       },
       false, "HOME.BAL is not a regular file: transfer refused."},
      {"balance file a device",
       [](const Scratch& s) {
         fs::remove(s / "DATA/HOME.bal");
         fs::create_symlink("/dev/zero", s / "DATA/HOME.bal");
       },
       false, "HOME.BAL is not a regular file: transfer refused."},
      {"a symlink planted as the old temporary name",
       [](const Scratch& s) {
         s.Put("victim.txt", "keep");
         fs::create_symlink("../victim.txt", s / "DATA/HOME.$$$");
       },
       true, "", 0,
       [](const Scratch& s, const std::string& what) {
         EXPECT_EQ(s.Get("victim.txt"), "keep") << what;
         EXPECT_FALSE(fs::is_symlink(s / "DATA/HOME.bal")) << what;
       }},
      {"checkbook ending in a partial record of 41 bytes",
       [](const Scratch& s) { s.Put("DATA/HOME.CHK", Checkbook() + std::string(41, 'z')); }, false,
       "HOME.CHK ends in a partial record of 41 bytes: transfer refused."},
      {"checkbook ending in a partial record of 30 bytes",
       [](const Scratch& s) { s.Put("DATA/HOME.CHK", Checkbook() + std::string(30, 'z')); }, false,
       "HOME.CHK ends in a partial record of 30 bytes: transfer refused."},
      {"escrow file ending in a partial record",
       [](const Scratch& s) {
         escrow::AccountRecord opening;
         opening.mark = ' ';
         const auto b = opening.encode();
         s.Put("DATA/HOME.esc", std::string(b.begin(), b.end()) + std::string(79, 'z'));
       },
       false, "HOME.ESC ends in a partial record of 79 bytes: transfer refused."},
      {"balance text longer than 64 KiB",
       [&](const Scratch& s) { s.Put("DATA/HOME.bal", "512.37,7,\"" + longText + "\"\r\n"); }, true,
       "", 0,
       [&](const Scratch& s, const std::string& what) {
         EXPECT_EQ(s.Get("DATA/HOME.bal"), "412.37,7,\"" + longText + "\"\r\n") << what;
       }},
      {"file-size limit below the checkbook's new length",
       [](const Scratch& s) {
         std::string chk;
         for (int i = 0; i < 10; ++i) chk += CheckRecord(0x11, i == 9 ? 512.37 : 600);
         s.Put("DATA/HOME.CHK", chk);
       },
       false, "", 1,
       [](const Scratch& s, const std::string& what) {
         EXPECT_NE(s.Get("run.err").find("Disk full"), std::string::npos) << what;
       },
       850},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    c.setup(s);
    const std::string chkBefore = s.Get("DATA/HOME.CHK");
    const std::string escBefore = s.Get("DATA/HOME.esc");
    const bool regularBalance = fs::is_regular_file(s / "DATA/HOME.bal");
    const std::string balBefore = regularBalance ? s.Get("DATA/HOME.bal") : "";
    Launch l;
    // A partial record is refused before the amount is asked (mark "start"),
    // the other refusals after the answer (mark "after"); the key after a
    // refusal dismisses it.
    l.keys = "<Home><Enter><mark start>100<Enter>Y<mark after><Home>" + std::string(kLeave);
    l.fileSizeLimit = c.fileSizeLimit;
    EXPECT_EQ(RunToEnd(s.dir, l), c.exitCode) << s.Get("run.err");
    const std::string chk = s.Get("DATA/HOME.CHK");
    const std::string esc = s.Get("DATA/HOME.esc");
    if (c.lands) {
      EXPECT_EQ(chk.size(), chkBefore.size() + 80);
      EXPECT_EQ(chk.substr(0, chkBefore.size()), chkBefore);
      EXPECT_EQ(esc.size(), 160u);
      EXPECT_EQ(Disagreement(s, 2, 512.37), "");
      if (c.check == nullptr) {
        EXPECT_EQ(s.Get("DATA/HOME.bal"), kNewBalance);
      }
    } else {
      EXPECT_EQ(chk, chkBefore);
      if (regularBalance) {
        EXPECT_EQ(s.Get("DATA/HOME.bal"), balBefore);
      }
      // A new escrow file holds its opening record only.
      if (escBefore.empty()) {
        EXPECT_EQ(esc.size(), 80u);
      } else {
        EXPECT_EQ(esc, escBefore);
      }
    }
    if (c.shown[0] != '\0') {
      EXPECT_NE(ScreenText(s / "screen.txt").find(c.shown), std::string::npos)
          << ScreenText(s / "screen.txt");
    }
    if (c.check) c.check(s, c.name);
    // Nothing left behind: no journal, no temporary file.
    for (const std::string& n : s.Strays()) {
      if (n != "HOME.$$$" && n != "real.txt") ADD_FAILURE() << "left in DATA: " << n;
    }
  }
}

// A report file name that is taken by a dangling symbolic link is refused
// like any existing name; the link's target is never created.
TEST(EscrowFiles, ReportFileNamedLikeADanglingLinkIsRefused) {
  Scratch s;
  fs::create_symlink("target.txt", s / "OUT.RPT");
  Launch l;
  // Report, disk file output, the name, then leave the routing menu.
  l.keys = "<Home><Down><Down><Enter><Home><Down><Down><Enter>OUT.RPT<Enter><mark refused><Esc>" +
           std::string(kLeave);
  EXPECT_EQ(RunToEnd(s.dir, l), 0) << s.Get("run.err");
  EXPECT_FALSE(fs::exists(s / "target.txt"));
  EXPECT_NE(ScreenText(s / "screen.txt").find("OUT.RPT allready existes."), std::string::npos)
      << ScreenText(s / "screen.txt");
}

}  // namespace
}  // namespace vwk::test
