// Headless sessions of the forms program on a copy of the demo application:
// the 24- and 23-row views, the way out of the small-terminal notice, pasted text and
// the mouse on forms, the menu bar and pick-lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless_device.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace vwk {
namespace {

namespace fs = std::filesystem;

class DemoCopy {
 public:
  DemoCopy() {
    const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
    for (const auto& entry : fs::directory_iterator(demo))
      if (entry.is_regular_file())
        fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename());
  }
  std::string file(const std::string& name) const { return (fs::path(path_) / name).string(); }
  const std::string& path() const { return path_; }

 private:
  test::ScratchDir scratch_{"vwk-session-"};
  std::string path_ = scratch_.dir.string();
};

struct Session {
  int status = -1;
  std::vector<ScreenDump> dumps;
  const ScreenDump& dump(const std::string& name) const {
    for (const ScreenDump& d : dumps)
      if (d.name == name) return d;
    throw std::runtime_error("no dump " + name);
  }
};

// Runs VWK-DB in the directory with a key script and settings.
Session RunForms(const DemoCopy& dir, const std::string& keys, const std::vector<std::string>& args,
                 const std::vector<std::string>& settings = {}) {
  std::ofstream(dir.file("keys.txt"), std::ios::binary) << keys;
  std::vector<std::string> env = {"VWK_KEYS=" + dir.file("keys.txt"),
                                  "VWK_SCREEN=" + dir.file("screen.txt")};
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("VWK_", 0) != 0) env.push_back(s);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  std::vector<std::string> argv = {std::string(VWK_BINARY_DIR) + "/bin/VWK-DB"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> av, ev;
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (std::string& e : env) ev.push_back(e.data());
  ev.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Session run;
  pid_t pid = -1;
  if (posix_spawn(&pid, av[0], &actions, nullptr, av.data(), ev.data()) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.dumps = ReadScreenDumps(dir.file("screen.txt"));
  return run;
}

// The cells of a dump's grid row (1-based) and columns, as text.
std::string Cells(const ScreenDump& d, int row, int first, int last) {
  const std::string* shown = d.row(row);
  if (shown == nullptr) return "<row not shown>";
  // Rows are UTF-8: count characters, not bytes.
  const std::string& line = *shown;
  std::string out;
  int col = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    ++col;
    if (col >= first && col <= last) out += line.substr(i, len);
    i += len;
  }
  return out;
}

std::uintmax_t Size(const DemoCopy& dir, const std::string& name) {
  return fs::file_size(dir.file(name));
}

const std::vector<std::string> kCompany = {"CONTACTS", "COMPANY"};

// Notes is the last field of the company form: row 20, columns 17-76.
TEST(TerminalSession, PasteStaysInTheCurrentField) {
  struct Case {
    const char* name;
    std::string moveTo;  // keys that reach the field
    std::string paste;
    int row, first, last;
    std::string shown;
  };
  const std::string longText(170, 'x');
  const Case cases[] = {
      {"170 characters into Notes", "<C-End>", "Call back " + longText, 20, 17, 76,
       "Call back " + std::string(50, 'x')},
      {"digits only into an INTEGER field", "", "12ab34", 5, 17, 21, "1234 "},
      {"upper case into an UPPER field", "<Down*2>", "retail trade", 8, 17, 36,
       "RETAIL TRADE        "},
  };
  for (const Case& c : cases) {
    DemoCopy dir;
    const auto before = Size(dir, "COMPANY.DAT");
    const Session run = RunForms(
        dir, c.moveTo + "<paste " + c.paste + "><mark pasted><Esc><mark asked>n", kCompany);
    const ScreenDump& pasted = run.dump("pasted");
    EXPECT_EQ(Cells(pasted, c.row, c.first, c.last), c.shown) << c.name;
    EXPECT_EQ(pasted.cursorRow, c.row) << c.name << ": the cursor stayed in the field";
    EXPECT_EQ(Cells(pasted, 5, 17, 21), c.row == 5 ? c.shown : "     ") << c.name;
    EXPECT_EQ(Cells(pasted, 16, 45, 54), "  -  -19  ") << c.name << ": the date is untouched";
    EXPECT_NE(run.dump("asked").screenText().find("This form has changed!"), std::string::npos)
        << c.name << ": nothing was saved by the paste";
    EXPECT_EQ(Size(dir, "COMPANY.DAT"), before) << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

// Pasted text is never an answer or a command outside a field: the question
// "This form has changed!" stays after a pasted "n".
TEST(TerminalSession, PasteAnswersNoQuestion) {
  DemoCopy dir;
  const Session run =
      RunForms(dir, "<Down>Acme<Esc><paste nN><mark pasted><Esc><mark kept>", kCompany);
  EXPECT_NE(run.dump("pasted").screenText().find("This form has changed!"), std::string::npos)
      << run.dump("pasted").screenText();
  EXPECT_EQ(Cells(run.dump("kept"), 7, 17, 20), "Acme") << "Esc at the question stays";
}

// A click moves to the field clicked, as the keys would: the field left
// keeps its rules (a bad month keeps the cursor in the date).
TEST(TerminalSession, ClickMovesToTheFieldClicked) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> settings;
    int row, col;  // where the cursor ends
  };
  const Case cases[] = {
      {"click on Notes", "<press 20 40><release 20 40>", {}, 20, 17},
      {"click inside the field moves the cursor there", "<press 5 19><release 5 19>", {}, 5, 19},
      {"click on the form's frame stays", "<press 3 40><release 3 40>", {}, 5, 17},
      {"click on a no-entry field stays", "<press 18 47><release 18 47>", {}, 5, 17},
      {"without a mouse nothing moves", "<press 20 40><release 20 40>", {"VWK_NOMOUSE=1"}, 5, 17},
      {"a bad month keeps the date",
       "<press 16 45><release 16 45>13<press 20 40><release 20 40>",
       {},
       16,
       45},
  };
  for (const Case& c : cases) {
    DemoCopy dir;
    const Session run = RunForms(dir, c.keys + "<mark at><Esc>n", kCompany, c.settings);
    const ScreenDump& at = run.dump("at");
    EXPECT_EQ(at.cursorRow, c.row) << c.name;
    EXPECT_EQ(at.cursorCol, c.col) << c.name;
  }
}

// The main menu: titles (columns 4-11 " File ", 22-29 " Quit ") and items
// answer clicks.
TEST(TerminalSession, MenuBarAnswersClicks) {
  DemoCopy dir;
  const Session run = RunForms(dir,
                               "<press 1 6><release 1 6><mark file>"
                               "<press 5 8><release 5 8><mark item><Esc>"
                               "<press 1 24><release 1 24><mark quit><press 1 24><release 1 24>",
                               {});
  EXPECT_NE(run.dump("file").screenText().find("Change Directory..."), std::string::npos)
      << run.dump("file").screenText();
  EXPECT_NE(run.dump("item").screenText().find("Change Directory to:"), std::string::npos)
      << run.dump("item").screenText();
  EXPECT_EQ(run.dump("quit").screenText().find("Change Directory..."), std::string::npos)
      << "the Quit title opened";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.dump("end").screenText().find("Quit"), std::string::npos)
      << "the second click on Quit quit: the screen was cleared";
}

// The wheel moves the pick-list's choice: forms CALLS, COMPANY, CONTACT.
TEST(TerminalSession, WheelScrollsThePickList) {
  DemoCopy dir;
  const Session run = RunForms(
      dir, "<wheel 6 5 down><wheel 6 5 down><wheel 6 5 down><wheel 6 5 up><Enter><mark form>",
      {"CONTACTS"});
  EXPECT_NE(run.dump("form").screenText().find("Companies"), std::string::npos)
      << run.dump("form").screenText();
}

// A 24-row terminal: the form's empty row 22 is left out, so the top frame,
// the key legend, the question on row 25 and the cursor's row stay in view
// and typing moves nothing.
TEST(TerminalSession, TwentyFourRowsKeepTheFrameAndTheLegend) {
  DemoCopy dir;
  const Session run =
      RunForms(dir, "<mark start>7<mark typed><F7><mark question><Esc><mark ignored>n", kCompany,
               {"VWK_TERMINAL_SIZE=80x24"});
  for (const char* mark : {"start", "typed", "question", "ignored"}) {
    const ScreenDump& d = run.dump(mark);
    EXPECT_EQ(d.text.size(), 24u) << mark;
    EXPECT_EQ(d.row(22), nullptr) << mark << ": the empty row 22 is left out";
    EXPECT_NE(Cells(d, 1, 1, 80).find("═══"), std::string::npos) << mark << ": the top frame";
    EXPECT_NE(Cells(d, d.cursorRow, 1, 80), "<row not shown>") << mark << ": the cursor's row";
  }
  EXPECT_NE(Cells(run.dump("start"), 25, 1, 80).find("F1Help"), std::string::npos);
  EXPECT_NE(Cells(run.dump("typed"), 25, 1, 80).find("F1Help"), std::string::npos)
      << "the key legend stays while a field is typed into";
  EXPECT_NE(Cells(run.dump("question"), 25, 1, 80).find("DELETE this Record!"), std::string::npos);
  EXPECT_NE(Cells(run.dump("ignored"), 25, 1, 80).find("DELETE this Record!"), std::string::npos)
      << "a key the question ignores keeps it in view";
  EXPECT_EQ(run.status, 0);
}

// Every screen of the demo on terminals of 24 and 23 rows keeps row 1, row 25
// and the cursor's row in view, from the first frame to the last.
TEST(TerminalSession, ShortTerminalsKeepRowsOneAndTwentyFiveAndTheCursor) {
  struct Run {
    std::vector<std::string> args;
    const char* keys;
  };
  const Run runs[] = {
      {{}, "<mark menu><Right><mark pull-down>"},
      {{"CONTACTS"},
       "<mark pick-list><Down><Enter><mark company>7<mark typed><F7><mark question>n<F8>"
       "<mark printer><F9><Down>zzzz<S-F4><mark no-match>"},
      {{"CONTACTS", "CONTACT"}, "<mark contact><C-End><mark last-field>"},
      {{"CONTACTS", "CALLS"}, "<mark calls><C-End><mark last-field>"},
  };
  for (const char* size : {"80x24", "80x23"}) {
    const std::size_t rows = std::string(size) == "80x24" ? 24u : 23u;
    for (const Run& r : runs) {
      DemoCopy dir;
      const Session run = RunForms(dir, r.keys, r.args, {std::string("VWK_TERMINAL_SIZE=") + size});
      ASSERT_GE(run.dumps.size(), 2u) << r.keys;
      for (const ScreenDump& d : run.dumps) {
        const std::string what = d.name + " at " + size;
        EXPECT_EQ(d.viewRows.size(), rows) << what;
        EXPECT_NE(d.row(1), nullptr) << what;
        EXPECT_NE(d.row(25), nullptr) << what;
        if (d.cursorShown) {
          EXPECT_NE(d.row(d.cursorRow), nullptr) << what << ": the cursor's row";
        }
      }
    }
  }
}

// The notice of a terminal too small: q ends the program; a changed record is
// saved first (Yes is the answer Esc's question offers), an unchanged one is
// not written.
TEST(TerminalSession, NoticeQuitSavesAChangedRecord) {
  struct Case {
    const char* name;
    std::string keys;
    bool saved;
  };
  const Case cases[] = {
      {"unchanged form", "<resize 80 20><F2>q", false},
      {"typed into Company", "<Down>Acme Tools<resize 80 20>q", true},
      {"typed, then left the field", "<Down>Acme Tools<Tab><resize 60 30><Esc>", true},
  };
  for (const Case& c : cases) {
    DemoCopy dir;
    const auto before = Size(dir, "COMPANY.DAT");
    const Session run = RunForms(dir, c.keys, kCompany, {"VWK_TERMINAL_SIZE=80x24"});
    EXPECT_EQ(run.status, 0) << c.name;
    ASSERT_FALSE(run.dumps.empty()) << c.name;
    EXPECT_TRUE(run.dumps.back().notice) << c.name;
    EXPECT_EQ(Size(dir, "COMPANY.DAT") > before, c.saved) << c.name;
  }
}

}  // namespace
}  // namespace vwk
