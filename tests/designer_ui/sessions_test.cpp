// The designer run whole: the real Vform headless from a key script in a
// scratch folder, its files read back from the disk and its screens from
// the dumps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Vform/model/application.h"
#include "Vform/ui/dialogs.h"
#include "platform/cp437.h"
#include "platform/headless_device.h"
#include "tests/support/fake_device.h"
#include "tests/support/harness.h"
#include "tests/support/test_files.h"

namespace vwk::designer {
namespace {

namespace fs = std::filesystem;
using test::Slurp;

struct Ran {
  int status = -1;
  std::string err;
  std::map<std::string, ScreenDump> dumps;
};

class DesignerSessions : public ::testing::Test {
 protected:
  void SetUp() override { dir = fs::canonical(scratch.dir); }

  void CopyDemo() const {
    const fs::path demo = fs::path(VWK_BINARY_DIR) / "demo";
    for (const char* f : {"CONTACTS.VSL", "COMPANY.FRM", "CONTACT.FRM", "CALLS.FRM", "COMPANY.DAT",
                          "CONTACT.DAT", "CALLS.DAT"})
      fs::copy_file(demo / f, dir / f);
  }

  // Runs a program of the build in the scratch folder.
  Ran Run(const std::string& program, const std::vector<std::string>& args, const std::string& keys,
          bool mouse = false, const char* terminal = nullptr,
          const std::map<std::string, std::string>& settings = {}) const {
    std::ofstream(dir / "keys.txt", std::ios::trunc) << keys;
    const std::string path = std::string(VWK_BINARY_DIR) + "/bin/" + program;
    const fs::path screen = dir / "screen.txt";
    fs::remove(screen);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      for (const char* v : {"VWK_PRINTER", "VWK_ROWS", "VWK_CLOCK", "VWK_TERMINAL_SIZE"})
        unsetenv(v);
      setenv("VWK_KEYS", (dir / "keys.txt").c_str(), 1);
      setenv("VWK_SCREEN", screen.c_str(), 1);
      if (terminal) setenv("VWK_TERMINAL_SIZE", terminal, 1);
      for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
      if (mouse) {
        unsetenv("VWK_NOMOUSE");
      } else {
        setenv("VWK_NOMOUSE", "1", 1);
      }
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      std::vector<char*> argv = {const_cast<char*>(path.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(125);
    }
    Ran r;
    const auto ws = test::WaitWithin(pid, 120);
    if (ws && WIFEXITED(*ws)) r.status = WEXITSTATUS(*ws);
    r.err = Slurp(dir / "err.txt");
    if (fs::exists(screen))
      for (ScreenDump& d : ReadScreenDumps(screen.string())) r.dumps[d.name] = std::move(d);
    return r;
  }

  std::string app(const std::string& name) const { return (dir / name).string(); }

  // Writes the application LIM with the forms given, in that order, through
  // the designer's own Save.
  void MakeApp(const std::vector<std::pair<std::string, Document>>& forms) const {
    Application a = NewApplication(dir.string() + "/", "LIM");
    for (const auto& [name, doc] : forms) {
      ASSERT_FALSE(AddForm(a, name)) << name;
      StoreForm(a, name, doc);
    }
    test::FakeDevice device;
    HostFiles files;
    Pc pc{device, files};
    SaveApplication(a, pc);
  }

  test::ScratchDir scratch{"vformsession"};
  fs::path dir;
};

FieldSpec Field(const std::string& name, int row, int first, int last, int type = forms::kText) {
  FieldSpec f;
  f.name = name;
  f.row = row;
  f.first = first;
  f.last = last;
  f.type = type;
  return f;
}

// Keys that put the cursor on a cell from anywhere on the screen.
std::string GoTo(int row, int col) {
  std::string k = "<PgUp><Home>";
  if (row > 1) k += "<Down*" + std::to_string(row - 1) + ">";
  if (col > 1) k += "<Right*" + std::to_string(col - 1) + ">";
  return k;
}

// A code page 437 text as the key script types it.
std::string Typed(const std::string& codes) {
  std::string out;
  for (char c : Cp437ToUtf8(codes)) out += c == '<' ? std::string("<lt>") : std::string(1, c);
  return out;
}

char Hex(int v) {
  return "0123456789ABCDEF"[v & 15];
}

// The keys that paint a screen and make its fields from nothing: the text
// row by row, each run of one colour as a block, each field through its
// property editor.
std::string PaintKeys(const Document& want) {
  std::string k;
  for (int r = 1; r <= kRows; ++r) {
    std::string text = want.canvas.rowText(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) k += GoTo(r, 1) + Typed(text);
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns;) {
      const int a = want.canvas.attr(r, c);
      int end = c;
      while (end < kColumns && want.canvas.attr(r, end + 1) == a) ++end;
      if (a != kBlankAttr) {
        k += GoTo(r, c) + "<F5>";
        if (end > c) k += "<Right*" + std::to_string(end - c) + ">";
        k += std::string("C") + Hex(a >> 4) + Hex(a) + "<Enter>";
      }
      c = end + 1;
    }
  }
  const std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16};
  for (const FieldSpec& f : want.fields) {
    k += GoTo(f.row, f.first) + "<F6>";
    if (f.last > f.first) k += "<Right*" + std::to_string(f.last - f.first) + ">";
    const int pos = static_cast<int>(std::find(order.begin(), order.end(), f.type) - order.begin());
    k += "<Enter><Home>";
    if (pos > 0) k += "<Down*" + std::to_string(pos) + ">";
    k += "<Enter>";
    // The property editor, line by line from Name.
    k += "<Alt-C>" + f.name + "<Down*5>";  // to Decimals
    k += "<Alt-C>" + std::to_string(f.decimals) + "<Down>";
    k += "<Alt-C>" + f.indexName + "<Down>";
    if (f.type == forms::kToggle)
      k += std::string("<Alt-C>") + static_cast<char>(f.toggle[0]) + static_cast<char>(f.toggle[1]);
    k += "<Down><Alt-C>";
    k += f.noEntry ? "Y" : "N";
    k += "<F10>";
  }
  return k;
}

TEST_F(DesignerSessions, TheDemosCompanyFormPaintedFromNothingBuildsTheSampleBytes) {
  // The sample built by the form tool, as the demo is.
  const fs::path sample = dir / "sample";
  fs::create_directories(sample);
  const std::string tool = std::string(VWK_BINARY_DIR) + "/bin/vwkforms build " +
                           std::string(VWK_SOURCE_DIR) + "/samples/contacts/CONTACTS.src -o " +
                           sample.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(tool.c_str()), 0);
  const Application built = OpenApplication((sample / "CONTACTS.VSL").string());
  const Document want = LoadForm(built, "COMPANY");
  ASSERT_EQ(want.fields.size(), 18u);

  const Ran r = Run("Vform", {app("FIRMS"), "COMPANY"}, PaintKeys(want) + "<F2><mark saved>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("saved"));
  EXPECT_NE(r.dumps.at("saved").row(25)->find("Saved FIRMS.VSL"), std::string::npos)
      << r.dumps.at("saved").screenText();
  // The definition is the sample's, byte for byte; the screen the same cells.
  EXPECT_EQ(Slurp(dir / "COMPANY.FRM"), Slurp(sample / "COMPANY.FRM"));
  const Application made = OpenApplication(app("FIRMS"));
  EXPECT_EQ(LoadForm(made, "COMPANY").canvas, want.canvas);
}

TEST_F(DesignerSessions, AFieldMovedInAFormWithRecordsKeepsThem) {
  CopyDemo();
  const std::string dat = Slurp(dir / "CONTACT.DAT");
  const std::string frm = Slurp(dir / "CONTACT.FRM");
  // Title (row 6) to row 7: Tab to the third field, its properties, Row.
  const Ran r = Run("Vform", {app("CONTACTS"), "CONTACT"},
                    "<C-O><mark order><C-O><Tab*3><F6><mark props><Down*2><Alt-C>7<F10><F2>"
                    "<mark saved>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("props") && r.dumps.count("saved"));
  EXPECT_NE(r.dumps.at("props").screenText().find("Title"), std::string::npos);
  // The entry order shown over the fields: 3 at Title's first column.
  ASSERT_TRUE(r.dumps.count("order"));
  EXPECT_EQ(Utf8ToCp437(*r.dumps.at("order").row(6)).substr(16, 1), "3");
  EXPECT_EQ(Utf8ToCp437(*r.dumps.at("order").row(11)).substr(16, 1), "7");
  EXPECT_NE(r.dumps.at("saved").row(25)->find("Saved CONTACTS.VSL"), std::string::npos)
      << *r.dumps.at("saved").row(25);
  EXPECT_EQ(Slurp(dir / "CONTACT.DAT"), dat);
  const std::string now = Slurp(dir / "CONTACT.FRM");
  ASSERT_EQ(now.size(), frm.size());
  // Only the row word of field 3 differs (bytes 7 + 2 * (20 * 3 + 1)).
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != frm[i]) differ.push_back(i);
  EXPECT_EQ(differ, (std::vector<std::size_t>{7 + 2 * 61}));
  EXPECT_EQ(now[7 + 2 * 61], 7);
  // The forms program shows the same first record with the moved field.
  const Ran shown = Run("VWK-DB", {app("CONTACTS"), "CONTACT"}, "<F4><mark first>");
  ASSERT_TRUE(shown.dumps.count("first")) << shown.err;
  // Row 7 shows the title of the first record where row 6 showed it.
  const std::string row7 = Utf8ToCp437(*shown.dumps.at("first").row(7));
  const std::string title = dat.substr(1 + 24 + 16, 24);
  ASSERT_NE(title.find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(row7.substr(16, 24), title) << row7;
}

TEST_F(DesignerSessions, ABlockColouredByKeysAndByTheMouseAndLinesDrawnByDragging) {
  CopyDemo();
  const Application before = OpenApplication(app("CONTACTS"));
  const Document old = LoadForm(before, "CALLS");
  // Keys: rows 19-20, columns 5-10 yellow on red; mouse: row 21, columns
  // 30-34 dragged, then white on green; the pen (F4) dragged along row 22.
  const std::string keys = GoTo(19, 5) + "<F5><Down><Right*5>Cyellow on red<Enter>" +
                           "<press 21 30><move 21 32><move 21 34><release 21 34>C2F<Enter>" +
                           "<F4><press 22 40><move 22 43><release 22 43><F4><F4><F2><mark saved>";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys, true);
  EXPECT_EQ(r.status, 0) << r.err;
  const Document now = LoadForm(OpenApplication(app("CONTACTS")), "CALLS");
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      const bool keyBlock = row >= 19 && row <= 20 && col >= 5 && col <= 10;
      const bool mouseBlock = row == 21 && col >= 30 && col <= 34;
      const bool line = row == 22 && col >= 40 && col <= 43;
      const int attr = keyBlock ? 0x4E : mouseBlock ? 0x2F : old.canvas.attr(row, col);
      const int ch = line ? 0xC4 : old.canvas.ch(row, col);
      ASSERT_EQ(now.canvas.attr(row, col), attr) << row << "," << col;
      ASSERT_EQ(now.canvas.ch(row, col), ch) << row << "," << col;
    }
  }
  EXPECT_EQ(Slurp(dir / "CALLS.DAT"), test::Slurp(fs::path(VWK_BINARY_DIR) / "demo/CALLS.DAT"));
}

TEST_F(DesignerSessions, BlocksCopiedMovedClearedAndBoxed) {
  CopyDemo();
  // "AB" on row 20 copied to row 21, column 60; "CD" on row 22 moved to
  // column 40; the copy cleared again on row 21 column 60..61 after a box
  // drawn around rows 19-23, columns 30-36.
  const std::string keys = GoTo(20, 5) + "AB" + GoTo(20, 5) + "<F5><Right>K" + GoTo(21, 60) +
                           "<Enter>" + GoTo(22, 5) + "CD" + GoTo(22, 5) + "<F5><Right>M" +
                           GoTo(22, 40) + "<Enter>" + GoTo(19, 30) + "<F5><Down*4><Right*6>D" +
                           GoTo(21, 60) + "<F5><Right><mark marked>X<F2>";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("marked"));
  const Document d = LoadForm(OpenApplication(app("CONTACTS")), "CALLS");
  EXPECT_EQ(d.canvas.rowText(20).substr(4, 2), "AB");
  EXPECT_EQ(d.canvas.rowText(21).substr(59, 2), "  ");  // copied, then cleared
  EXPECT_EQ(d.canvas.rowText(22).substr(4, 2), "  ");   // moved away
  EXPECT_EQ(d.canvas.rowText(22).substr(39, 2), "CD");
  // The double box: corners and sides.
  EXPECT_EQ(d.canvas.ch(19, 30), 201);
  EXPECT_EQ(d.canvas.ch(23, 36), 188);
  EXPECT_EQ(d.canvas.ch(21, 30), 186);
  EXPECT_EQ(d.canvas.ch(19, 33), 205);
  // While marked, the copy showed there in the block's colours.
  EXPECT_EQ(Utf8ToCp437(*r.dumps.at("marked").row(21)).substr(59, 2), "AB");
}

TEST_F(DesignerSessions, UndoAndRedoOverTextColoursAndFields) {
  CopyDemo();
  // Typed ABCD on row 20, a block coloured, a field made; then undone back
  // to "AB" and redone to "ABC".
  const std::string keys = GoTo(20, 5) + "ABCD" + GoTo(21, 5) + "<F5><Right*3>C1E<Enter>" +
                           GoTo(22, 17) + "<F6><Right*4><Enter><Home><Enter><Alt-C>Extra<F10>" +
                           "<mark made><C-Z*4><mark undone><C-R><mark redone><F2><mark saved>";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("made") && r.dumps.count("undone") && r.dumps.count("redone"));
  EXPECT_NE(r.dumps.at("made").screenText().find("#12 Extra TEXT"), std::string::npos)
      << r.dumps.at("made").screenText();
  const auto cells = [&](const char* mark) {
    return Utf8ToCp437(*r.dumps.at(mark).row(20)).substr(4, 4);
  };
  EXPECT_EQ(cells("made"), "ABCD");
  EXPECT_EQ(cells("undone"), "AB  ");
  EXPECT_EQ(cells("redone"), "ABC ");
  const Application saved = OpenApplication(app("CONTACTS"));
  const Document d = LoadForm(saved, "CALLS");
  EXPECT_EQ(d.canvas.rowText(20).substr(4, 4), "ABC ");
  EXPECT_EQ(d.fields.size(), 11u);  // the new field was undone
  const Document old =
      LoadForm(OpenApplication((fs::path(VWK_BINARY_DIR) / "demo/CONTACTS.VSL").string()), "CALLS");
  EXPECT_EQ(d.canvas.attr(21, 5), old.canvas.attr(21, 5));  // the colour was undone
}

TEST_F(DesignerSessions, SavingAWidenedFieldOverRecordsShowsThePlanAndKeepsTheValues) {
  CopyDemo();
  const std::string dat = Slurp(dir / "COMPANY.DAT");
  // Industry (field 5, columns 17-36) widened to 40; first No, then Yes.
  const std::string widen = "<Tab*5><F6><Down*4><Alt-C>40<F10>";
  const Ran no = Run("Vform", {app("CONTACTS"), "COMPANY"},
                     widen + "<F2><mark plan><F1><mark planhelp><Esc>N<mark no>");
  EXPECT_EQ(no.status, 0) << no.err;
  ASSERT_TRUE(no.dumps.count("plan") && no.dumps.count("no"));
  const std::string plan = no.dumps.at("plan").screenText();
  EXPECT_NE(plan.find("which holds 16 records"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Industry"), std::string::npos) << plan;
  ASSERT_TRUE(no.dumps.count("planhelp"));
  EXPECT_NE(no.dumps.at("planhelp").screenText().find("Changing a form that holds records"),
            std::string::npos);
  EXPECT_NE(no.dumps.at("no").row(25)->find("declined"), std::string::npos)
      << *no.dumps.at("no").row(25);
  EXPECT_EQ(Slurp(dir / "COMPANY.DAT"), dat);

  const Ran yes = Run("Vform", {app("CONTACTS"), "COMPANY"}, widen + "<F2>Y<mark saved>");
  EXPECT_EQ(yes.status, 0) << yes.err;
  ASSERT_TRUE(yes.dumps.count("saved"));
  EXPECT_NE(yes.dumps.at("saved").row(25)->find("Saved"), std::string::npos)
      << *yes.dumps.at("saved").row(25);
  EXPECT_EQ(Slurp(dir / "COMPANY.DBK"), dat);  // the old records kept as the backup
  // The forms program shows the first company's Industry as before.
  const Ran shown = Run("VWK-DB", {app("CONTACTS"), "COMPANY"}, "<F4><mark first>");
  ASSERT_TRUE(shown.dumps.count("first")) << shown.err;
  const std::string row8 = Utf8ToCp437(*shown.dumps.at("first").row(8));
  EXPECT_NE(row8.substr(16, 24).find_first_not_of(' '), std::string::npos) << row8;
  EXPECT_EQ(LoadForm(OpenApplication(app("CONTACTS")), "COMPANY").fields[4].last, 40);
}

// The designer names an application's files by their host paths: a drive
// C mapped for the forms program elsewhere changes nothing of where a Save
// over records or a rename works.
TEST_F(DesignerSessions, ASaveOverRecordsWorksInTheFolderGivenWhereverDriveCIsMapped) {
  CopyDemo();
  fs::create_directories(dir / "cdrive");
  const std::map<std::string, std::string> mapped = {{"VWK_DRIVE_C", (dir / "cdrive").string()}};
  const std::string company = Slurp(dir / "COMPANY.DAT");
  // COMPANY's Industry widened to 40, saved; then COMPANY renamed FIRMS
  // (CONTACT's links follow), saved.
  const Ran r = Run("Vform", {app("CONTACTS"), "COMPANY"},
                    "<Tab*5><F6><Down*4><Alt-C>40<F10><F2>Y<mark widened>"
                    "<Alt-S><Down*3><Enter><Alt-C>FIRMS<Enter><F2><mark renamed>",
                    false, nullptr, mapped);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* mark : {"widened", "renamed"}) {
    ASSERT_TRUE(r.dumps.count(mark)) << mark;
    EXPECT_NE(r.dumps.at(mark).row(25)->find("Saved"), std::string::npos)
        << mark << ": " << *r.dumps.at(mark).row(25);
  }
  EXPECT_TRUE(Slurp(dir / "COMPANY.DBK") == company);  // the old records kept as the backup
  EXPECT_FALSE(fs::exists(dir / "COMPANY.DAT"));
  EXPECT_FALSE(fs::exists(dir / "COMPANY.FRM"));
  const Application saved = OpenApplication(app("CONTACTS"));
  EXPECT_EQ(saved.formNames(), (std::vector<std::string>{"FIRMS", "CONTACT", "CALLS"}));
  EXPECT_EQ(RecordsOnDisk(saved, "FIRMS"), 16);
  EXPECT_EQ(LoadForm(saved, "FIRMS").fields[4].last, 40);
  EXPECT_TRUE(fs::is_empty(dir / "cdrive"));
}

// Trying the form hands the forms program its scratch folder by a DOS name
// under the drives mapped; a scratch folder on no drive is told.
TEST_F(DesignerSessions, TryingTheFormFindsItsScratchFolderUnderTheDrivesMapped) {
  CopyDemo();
  fs::create_directories(dir / "cdrive/tmp");
  fs::create_directories(dir / "elsewhere");
  const std::string c = (dir / "cdrive").string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    bool tried;
  };
  for (const Case& k :
       {Case{"scratch on drive C", {{"VWK_DRIVE_C", c}, {"TMPDIR", c + "/tmp"}}, true},
        Case{"scratch on drive D",
             {{"VWK_DRIVE_C", c},
              {"VWK_DRIVE_D", (dir / "elsewhere").string()},
              {"TMPDIR", (dir / "elsewhere").string()}},
             true},
        Case{"scratch on no drive",
             {{"VWK_DRIVE_C", c}, {"TMPDIR", (dir / "elsewhere").string()}},
             false}}) {
    SCOPED_TRACE(k.name);
    const Ran r =
        Run("Vform", {app("CONTACTS"), "COMPANY"},
            GoTo(22, 50) + "TRIED<F8><mark shown><Esc><mark back>", false, nullptr, k.settings);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.dumps.count("shown") && r.dumps.count("back"));
    // The forms program's blank record (its entry date filled in), or the
    // designer's notice.
    EXPECT_EQ(r.dumps.at("shown").row(18)->find("07-04-1990") != std::string::npos, k.tried)
        << r.dumps.at("shown").screenText();
    const std::string told = *r.dumps.at(k.tried ? "back" : "shown").row(25);
    EXPECT_NE(told.find(k.tried ? "nothing was saved" : "on no drive mapped"), std::string::npos)
        << told;
    EXPECT_TRUE(fs::is_empty(dir / "cdrive/tmp"));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  }
}

TEST_F(DesignerSessions, TryingTheFormShowsItsRecordsAndSavesNothing) {
  CopyDemo();
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "keys.txt") before[e.path().filename()] = Slurp(e.path());
  // An edit not saved yet is what is tried: a new label on row 22.
  const std::string keys = GoTo(22, 50) + "TRIED" + "<F8><F4><mark shown>Typed over<F2>" +
                           "<C-Home><F9>4<S-F4><mark query><Esc><mark back>";
  const Ran r = Run("Vform", {app("CONTACTS"), "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("shown") && r.dumps.count("back"));
  const std::string shown = r.dumps.at("shown").screenText();
  EXPECT_NE(shown.find("TRIED"), std::string::npos) << shown;
  // The first record, as the forms program shows it.
  const Ran forms = Run("VWK-DB", {app("CONTACTS"), "COMPANY"}, "<F4><mark first>");
  ASSERT_TRUE(forms.dumps.count("first"));
  EXPECT_EQ(*r.dumps.at("shown").row(7), *forms.dumps.at("first").row(7));
  // A query by form over the records: company number 4.
  ASSERT_TRUE(r.dumps.count("query"));
  EXPECT_NE(r.dumps.at("query").row(7)->find("Delmar Office Furniture"), std::string::npos)
      << r.dumps.at("query").screenText();
  EXPECT_NE(r.dumps.at("back").row(25)->find("nothing was saved"), std::string::npos)
      << *r.dumps.at("back").row(25);
  for (const auto& [name, bytes] : before) EXPECT_EQ(Slurp(dir / name), bytes) << name;
}

// The fenced blocks of a kind in a document, in order.
std::vector<std::string> Blocks(const std::string& doc, const std::string& kind) {
  std::vector<std::string> out;
  const std::string open = "```" + kind + "\n";
  for (std::size_t at = doc.find(open); at != std::string::npos; at = doc.find(open, at)) {
    at += open.size();
    const std::size_t end = doc.find("```", at);
    out.push_back(doc.substr(at, end - at));
    at = end;
  }
  return out;
}

TEST_F(DesignerSessions, TheWalkThroughOfTheDocumentDoesWhatItSays) {
  const std::string doc = Slurp(fs::path(VWK_SOURCE_DIR) / "docs/designer.md");
  const auto keys = Blocks(doc, "vwk-keys");
  const auto csv = Blocks(doc, "csv");
  ASSERT_EQ(keys.size(), 2u);
  ASSERT_EQ(csv.size(), 1u);
  const Ran made = Run("Vform", {"BOOKS"}, keys[0] + "<mark made>");
  EXPECT_EQ(made.status, 0) << made.err;
  Application books = OpenApplication(app("BOOKS"));
  ASSERT_EQ(books.formNames(), (std::vector<std::string>{"AUTHOR", "TITLE"}));
  const auto& title = books.form("TITLE")->fields;
  ASSERT_EQ(title.size(), 2u);
  EXPECT_EQ(title[1].type, forms::kChoice);
  EXPECT_EQ(title[1].linkForm, "AUTHOR");
  EXPECT_EQ(title[1].linkField, "Name");

  std::ofstream(dir / "authors.csv") << csv[0];
  const std::string tool = std::string(VWK_BINARY_DIR) + "/bin/vwkforms import " +
                           (dir / "AUTHOR.FRM").string() + " " + (dir / "authors.csv").string() +
                           " >/dev/null 2>&1";
  ASSERT_EQ(std::system(tool.c_str()), 0);
  const std::string before = Slurp(dir / "AUTHOR.DAT");

  const Ran changed = Run("Vform", {app("BOOKS"), "AUTHOR"},
                          keys[1].substr(0, keys[1].find("<F2>")) + "<F2><mark plan>" +
                              keys[1].substr(keys[1].find("<F2>") + 4) + "<mark done>");
  EXPECT_EQ(changed.status, 0) << changed.err;
  ASSERT_TRUE(changed.dumps.count("plan") && changed.dumps.count("done"));
  const std::string plan = changed.dumps.at("plan").screenText();
  EXPECT_NE(plan.find("\"ENGLAND\""), std::string::npos) << plan;
  EXPECT_NE(plan.find("\"RUSSIA\""), std::string::npos) << plan;
  EXPECT_NE(changed.dumps.at("done").row(25)->find("Saved"), std::string::npos)
      << *changed.dumps.at("done").row(25);
  EXPECT_EQ(Slurp(dir / "AUTHOR.DBK"), before);
  const std::string dat = Slurp(dir / "AUTHOR.DAT");
  // Two records of a status byte, 30 + 5 bytes.
  ASSERT_EQ(dat.size(), 2u * 36);
  EXPECT_EQ(dat.substr(1, 30), Fit("Jane Austen", 30));
  EXPECT_EQ(dat.substr(31, 5), "ENGLA");
  EXPECT_EQ(dat.substr(37 + 30, 5), "RUSSI");
}

TEST_F(DesignerSessions, ShortTerminalsKeepTheFirstRowTheStatusRowAndTheCursorsRow) {
  CopyDemo();
  for (const char* size : {"80x24", "80x23"}) {
    const Ran r =
        Run("Vform", {app("CONTACTS"), "COMPANY"},
            "<mark paint>" + GoTo(20, 10) + "<mark low><F10><mark menu><Esc>", false, size);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* mark : {"paint", "low", "menu"}) {
      ASSERT_TRUE(r.dumps.count(mark)) << size << " " << mark;
      const ScreenDump& d = r.dumps.at(mark);
      EXPECT_TRUE(d.row(1) && d.row(25)) << size << " " << mark;
      if (d.cursorShown) {
        EXPECT_TRUE(d.row(d.cursorRow)) << size << " " << mark;
      }
    }
    EXPECT_NE(r.dumps.at("low").row(25)->find("r20 c10"), std::string::npos) << size;
  }
}

TEST_F(DesignerSessions, AFieldDraggedWithTheMouseMovesUnlessItWouldOverlap) {
  CopyDemo();
  const std::string dat = Slurp(dir / "CALLS.DAT");
  // Minutes (row 5, 54-57) onto Date (row 5, 17-26): refused; then to row 13.
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"},
                    "<press 5 55><move 5 30><move 5 20><release 5 20><mark refused>"
                    "<press 5 55><move 9 55><move 13 55><release 13 55>"
                    // Subject (row 10, 17-66) widened to 17-70 by its last
                    // column; the DATE field Date cannot be widened.
                    "<press 10 66><move 11 68><release 11 70>"
                    "<press 5 26><release 5 30><mark wide><F2>Y<mark saved>",
                    true);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("refused"));
  EXPECT_NE(r.dumps.at("refused").row(25)->find("Not moved"), std::string::npos)
      << *r.dumps.at("refused").row(25);
  const Document now = LoadForm(OpenApplication(app("CONTACTS")), "CALLS");
  EXPECT_EQ(now.fields[1].row, 13);
  EXPECT_EQ(now.fields[1].first, 54);
  EXPECT_EQ(now.fields[1].last, 57);
  EXPECT_EQ(now.fields[0].row, 5);
  EXPECT_EQ(now.fields[0].last, 26);
  EXPECT_EQ(now.fields[4].row, 10);
  EXPECT_EQ(now.fields[4].last, 70);
  ASSERT_TRUE(r.dumps.count("wide"));
  EXPECT_NE(r.dumps.at("wide").row(25)->find("Not resized"), std::string::npos)
      << *r.dumps.at("wide").row(25);
  // Subject's records widened (the old bytes kept as the backup).
  EXPECT_EQ(Slurp(dir / "CALLS.DBK"), dat);
}

TEST_F(DesignerSessions, CharactersByCodeAndFromTheTableAndARowInserted) {
  CopyDemo();
  const std::string keys = GoTo(22, 50) + "<F3>65<Enter><F3><Enter><Right><mark table><Enter>" +
                           GoTo(4, 1) + "<C-N><F2>";
  const Ran r = Run("Vform", {app("CONTACTS"), "COMPANY"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("table"));
  EXPECT_NE(r.dumps.at("table").screenText().find("Character 220"), std::string::npos);
  const Document now = LoadForm(OpenApplication(app("CONTACTS")), "COMPANY");
  // Row 4 inserted: the typed characters are on row 23 now, the fields a row lower.
  EXPECT_EQ(now.canvas.ch(23, 50), 'A');
  EXPECT_EQ(now.canvas.ch(23, 51), 220);
  EXPECT_EQ(now.canvas.rowText(4).substr(1, 78), std::string(78, ' '));
  EXPECT_EQ(now.fields[0].row, 6);
  EXPECT_EQ(now.fields.back().row, 21);
}

TEST_F(DesignerSessions, RemovingAFormThatHoldsRecordsAsksWithTheirCount) {
  CopyDemo();
  const int records = RecordsOnDisk(OpenApplication(app("CONTACTS")), "CALLS");
  ASSERT_GT(records, 0);
  const std::string dat = Slurp(dir / "CALLS.DAT");
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"},
                    "<Alt-S><Down*4><Enter><mark asked>Y<Left><Home><Down*2><Enter><mark saved>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("asked") && r.dumps.count("saved"));
  EXPECT_NE(r.dumps.at("asked").row(25)->find("CALLS holds " + std::to_string(records) +
                                              " records: remove it"),
            std::string::npos)
      << *r.dumps.at("asked").row(25);
  EXPECT_FALSE(fs::exists(dir / "CALLS.FRM"));
  EXPECT_EQ(Slurp(dir / "CALLS.DAT"), dat);
  EXPECT_EQ(OpenApplication(app("CONTACTS")).formNames(),
            (std::vector<std::string>{"COMPANY", "CONTACT"}));
  // COMPANY, which CONTACT links to, is refused at once: no question about
  // its records comes first (the Y typed after it would be painted text).
  const Ran linked =
      Run("Vform", {app("CONTACTS"), "COMPANY"}, "<Alt-S><Down*4><Enter><mark refused>Y<F2>");
  EXPECT_EQ(linked.status, 0) << linked.err;
  ASSERT_TRUE(linked.dumps.count("refused"));
  EXPECT_NE(linked.dumps.at("refused").row(25)->find("form CONTACT links to it"), std::string::npos)
      << *linked.dumps.at("refused").row(25);
  EXPECT_TRUE(fs::exists(dir / "COMPANY.FRM"));
  EXPECT_EQ(OpenApplication(app("CONTACTS")).formNames(),
            (std::vector<std::string>{"COMPANY", "CONTACT"}));
}

TEST_F(DesignerSessions, ANewApplicationFromTheMenuAndAHelpScreenPainted) {
  // No arguments: the menu bar is open at File, New Application.
  const std::string keys = "<Enter>NEWAPP<Enter><Right><Down><Enter>ONE<Enter>Label" + GoTo(2, 10) +
                           "<F6><Right*4><Enter><Home><Enter><F10>" + "<F9>" + GoTo(3, 3) +
                           "Help for ONE<F9><F2><mark saved>";
  const Ran r = Run("Vform", {}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("saved"));
  EXPECT_NE(r.dumps.at("saved").row(25)->find("Saved NEWAPP.VSL"), std::string::npos)
      << *r.dumps.at("saved").row(25);
  const Application made = OpenApplication(app("NEWAPP"));
  ASSERT_EQ(made.formNames(), (std::vector<std::string>{"ONE"}));
  EXPECT_EQ(made.form("ONE")->fields.size(), 1u);
  EXPECT_EQ(LoadHelp(made, "ONE").canvas.rowText(3).substr(2, 12), "Help for ONE");
  EXPECT_EQ(LoadForm(made, "ONE").canvas.rowText(3).substr(2, 12), std::string(12, ' '));
}

TEST_F(DesignerSessions, AFormRenamedTakesItsFilesAlong) {
  CopyDemo();
  const std::string dat = Slurp(dir / "CALLS.DAT");
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"},
                    "<Alt-S><Down*3><Enter><Alt-C>LOG<Enter><F2><mark saved>");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "CALLS.DAT"));
  EXPECT_FALSE(fs::exists(dir / "CALLS.FRM"));
  EXPECT_EQ(Slurp(dir / "LOG.DAT"), dat);
  EXPECT_EQ(OpenApplication(app("CONTACTS")).formNames(),
            (std::vector<std::string>{"COMPANY", "CONTACT", "LOG"}));
}

TEST_F(DesignerSessions, CtrlCAsksAboutUnsavedChangesAndEnds) {
  CopyDemo();
  const std::string vsl = Slurp(dir / "CONTACTS.VSL");
  // Esc at the question stays; No ends without saving.
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"},
                    GoTo(22, 40) + "xyz<C-C><mark asked><Esc><mark stayed><C-C>N<mark after>");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("asked") && r.dumps.count("stayed"));
  EXPECT_NE(r.dumps.at("asked").row(25)->find("Save the changes to CONTACTS.VSL first?  ( Yes"),
            std::string::npos)
      << *r.dumps.at("asked").row(25);
  EXPECT_NE(r.dumps.at("stayed").screenText().find("xyz"), std::string::npos);
  // Ended at the No: no screen was drawn after it.
  EXPECT_FALSE(r.dumps.count("after"));
  EXPECT_EQ(Slurp(dir / "CONTACTS.VSL"), vsl);
}

TEST_F(DesignerSessions, HelpOnEveryScreen) {
  CopyDemo();
  // F1 on the painting screen, in a block, at a new field's columns, in
  // the type list, in the property editor, in the menu bar.
  const std::string keys =
      "<F1><mark canvas><Esc><F5><F1><mark block><Esc><Esc>" + GoTo(20, 30) +
      "<F6><F1><mark mark><Esc><Enter><mark typelist><F1><mark types><Esc><Enter><F1><mark props>"
      "<Esc><Esc>"
      "<F10><F1><mark menu><Esc><Esc>"
      "<F3><Enter><F1><mark chars><Esc><Esc><F5>C<Enter><F1><mark colours><Esc><Esc><Esc>";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::map<std::string, std::string> heading = {{"canvas", "Painting the screen"},
                                                      {"block", "A marked block"},
                                                      {"mark", "A new field"},
                                                      {"types", "Field types"},
                                                      {"props", "A field's properties"},
                                                      {"menu", "The menu bar"},
                                                      {"chars", "The arrows choose one of the 256"},
                                                      {"colours", "16 foregrounds, 8 backgrounds"}};
  // The type list's own hint, not the marking's.
  ASSERT_TRUE(r.dumps.count("typelist"));
  EXPECT_NE(r.dumps.at("typelist").row(25)->find("Type of the new field (row 20, columns 30-30)"),
            std::string::npos)
      << *r.dumps.at("typelist").row(25);
  for (const auto& [mark, text] : heading) {
    ASSERT_TRUE(r.dumps.count(mark)) << mark;
    EXPECT_NE(r.dumps.at(mark).screenText().find(text), std::string::npos)
        << mark << "\n"
        << r.dumps.at(mark).screenText();
  }
}

TEST_F(DesignerSessions, TheEntryOrderIsChangedOnItsOwnScreenByKeysAndTheMouse) {
  CopyDemo();
  // F7: Minutes one place later (+), the last field one earlier
  // (Ctrl+PgUp), then Contact, now second, dragged down three places; Esc
  // and one Ctrl+Z take back the drag alone. Save carries the new order
  // into the records (Y to the plan).
  const std::string keys =
      "<F7><mark list><Down>+<End><C-PgUp><mark keys><press 5 30><move 6 30>"
      "<move 8 30><release 8 30><mark dragged><Esc><mark back><C-Z><F2>Y";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys, true);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* m : {"list", "keys", "dragged", "back"}) ASSERT_TRUE(r.dumps.count(m)) << m;
  // The list, with the bar (its colours) on the field moved.
  const ScreenDump& list = r.dumps.at("list");
  EXPECT_NE(list.screenText().find("Entry order of CALLS"), std::string::npos) << list.screenText();
  EXPECT_NE(list.row(5)->find("2    Minutes"), std::string::npos) << *list.row(5);
  // Each line inside the list's frame, columns 14 and 67.
  for (int row = 4; row <= 14; ++row) {
    const std::string cells = Utf8ToCp437(*list.row(row));
    EXPECT_EQ(static_cast<unsigned char>(cells[13]), 0xBA) << row << ": " << *list.row(row);
    EXPECT_EQ(static_cast<unsigned char>(cells[66]), 0xBA) << row << ": " << *list.row(row);
    EXPECT_EQ(cells.substr(14, 2), " " + std::to_string(row - 3).substr(0, 1)) << row;
  }
  const ScreenDump& moved = r.dumps.at("keys");
  EXPECT_NE(moved.row(6)->find("3    Minutes"), std::string::npos) << moved.screenText();
  EXPECT_NE(moved.row(13)->find("10   F11"), std::string::npos) << moved.screenText();
  EXPECT_EQ(moved.attrs[12][20], 0x70) << "the bar stays on the field moved";
  const ScreenDump& dragged = r.dumps.at("dragged");
  EXPECT_NE(dragged.row(8)->find("5    Contact"), std::string::npos) << dragged.screenText();
  EXPECT_EQ(r.dumps.at("back").screenText().find("Entry order"), std::string::npos);

  const std::vector<std::string> want = {"Date",         "Contact", "Minutes",       "Company",
                                         "Subject",      "Outcome", "Amount_quoted", "Follow_up",
                                         "Follow_up_on", "F10",     "Notes"};
  std::vector<std::string> got;
  for (const FieldSpec& f : LoadForm(OpenApplication(app("CONTACTS")), "CALLS").fields)
    got.push_back(f.name);
  EXPECT_EQ(got, want);
}

TEST_F(DesignerSessions, TheEntryOrderOfALongFormScrolls) {
  Document many;
  for (int i = 0; i < 149; ++i)
    many.fields.push_back(
        Field("F" + std::to_string(i), 1 + i / 8, 1 + (i % 8) * 10, 5 + (i % 8) * 10));
  MakeApp({{"MANY", many}});
  // The last field shown at the bottom with the rest above it, moved one
  // place earlier; then Home, the first field moved one later twice.
  const Ran r = Run("Vform", {app("LIM"), "MANY"},
                    "<F7><mark first><End><mark last>-<mark earlier><Home>++<Esc><F2>");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* m : {"first", "last", "earlier"}) ASSERT_TRUE(r.dumps.count(m)) << m;
  const std::string first = r.dumps.at("first").screenText();
  EXPECT_NE(first.find("more below"), std::string::npos) << first;
  EXPECT_EQ(first.find("more above"), std::string::npos) << first;
  const ScreenDump& end = r.dumps.at("last");
  EXPECT_NE(end.screenText().find("more above"), std::string::npos) << end.screenText();
  // The bar on the line of the text given; false when no line shows it.
  const auto barOn = [](const ScreenDump& d, const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (d.row(row) && d.row(row)->find(text) != std::string::npos)
        return d.attrs[static_cast<std::size_t>(row - 1)][20] == 0x70;
    return false;
  };
  EXPECT_TRUE(barOn(end, "149  F149")) << end.screenText();
  const ScreenDump& earlier = r.dumps.at("earlier");
  EXPECT_TRUE(barOn(earlier, "148  F149")) << earlier.screenText();
  // Saved, the fields are known by their places (they have no labels).
  const auto at = [](const FieldSpec& f) { return std::make_pair(f.row, f.first); };
  const std::vector<FieldSpec> saved = LoadForm(OpenApplication(app("LIM")), "MANY").fields;
  ASSERT_EQ(saved.size(), 149u);
  EXPECT_EQ(at(saved[0]), at(many.fields[1]));
  EXPECT_EQ(at(saved[1]), at(many.fields[2]));
  EXPECT_EQ(at(saved[2]), at(many.fields[0]));
  EXPECT_EQ(at(saved[147]), at(many.fields[148]));
  EXPECT_EQ(at(saved[148]), at(many.fields[147]));
}

TEST_F(DesignerSessions, ALinkedFieldsListOpensBesideItsLineOnTheFieldLinkedNow) {
  CopyDemo();
  // CALLS' Contact links to CONTACT.Last_name: Phone chosen instead, then
  // the list opened again.
  const std::string keys =
      GoTo(7, 17) + "<F6><Down*10><Enter><Down*3><Enter><mark chosen><Enter><mark again>";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys);
  ASSERT_TRUE(r.dumps.count("chosen") && r.dumps.count("again")) << r.err;
  const ScreenDump& chosen = r.dumps.at("chosen");
  int line = 0;
  for (int row = 1; row <= 25; ++row)
    if (chosen.row(row)->find("Linked field") != std::string::npos) line = row;
  ASSERT_GT(line, 0) << chosen.screenText();
  EXPECT_NE(chosen.row(line)->find("Linked field        Phone"), std::string::npos)
      << *chosen.row(line);
  // Open again: beside the values, which stay in sight, with the bar on
  // Phone (13 fields do not fit with it on the line's own row).
  const ScreenDump& again = r.dumps.at("again");
  EXPECT_NE(again.row(line)->find("Linked field        Phone"), std::string::npos)
      << again.screenText();
  int phone = 0;
  for (int row = 2; row <= 24; ++row)
    if (Utf8ToCp437(*again.row(row)).find("Phone", 50) != std::string::npos) phone = row;
  ASSERT_GT(phone, 2) << again.screenText();
  const auto attr = [&](int row) { return again.attrs[static_cast<std::size_t>(row - 1)][55]; };
  EXPECT_NE(attr(phone), attr(phone - 1)) << "the bar is on Phone\n" << again.screenText();
  EXPECT_EQ(attr(phone - 1), attr(phone + 1));
}

TEST_F(DesignerSessions, ACopiedBlockTakesItsFieldsAlongUnderNewNames) {
  CopyDemo();
  // Row 10 of CALLS (the label Subject and its field, columns 3-66) copied
  // to row 20; then once more onto row 10 itself, which is refused.
  const std::string keys = GoTo(10, 3) + "<F5><End>K" + GoTo(20, 3) + "<Enter><mark copied>" +
                           GoTo(10, 3) + "<F5><End>K" + GoTo(10, 4) + "<Enter><mark onto>" +
                           GoTo(20, 17) + "<mark on>" + "<F2>Y";
  const Ran r = Run("Vform", {app("CONTACTS"), "CALLS"}, keys);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.dumps.count("onto") && r.dumps.count("on"));
  EXPECT_NE(r.dumps.at("onto").row(25)->find("would overlap field Subject"), std::string::npos)
      << *r.dumps.at("onto").row(25);
  EXPECT_NE(r.dumps.at("on").row(25)->find("#12 Subject_2 TEXT"), std::string::npos)
      << *r.dumps.at("on").row(25);
  const Document d = LoadForm(OpenApplication(app("CONTACTS")), "CALLS");
  ASSERT_EQ(d.fields.size(), 12u);  // one copy; the refused one left nothing
  const FieldSpec& copy = d.fields.back();
  EXPECT_EQ(copy.name, "Subject_2");
  EXPECT_EQ(copy.row, 20);
  EXPECT_EQ(copy.first, 17);
  EXPECT_EQ(copy.last, 66);
  EXPECT_EQ(copy.type, forms::kText);
  EXPECT_EQ(d.canvas.rowText(20).substr(3, 7), "Subject");
  EXPECT_EQ(d.fields[4].name, "Subject");  // the original kept its place
}

// Each refusal comes when the edit is made: the message on the bottom row
// and, in the property editor, the cursor on the line at fault.
TEST_F(DesignerSessions, EveryRefusalIsToldAtTheFieldWhenTheEditIsMade) {
  // MANY: 149 fields. WIDE: records of 32,752 bytes. LINKS: four linked
  // forms used, a fifth there to choose.
  Document many;
  for (int i = 0; i < 149; ++i)
    many.fields.push_back(
        Field("F" + std::to_string(i), 1 + i / 8, 1 + (i % 8) * 10, 5 + (i % 8) * 10));
  Document wide;
  for (int i = 0; i < 23; ++i) {
    FieldSpec f = Field("W" + std::to_string(i), i + 1, 1, 60);
    f.width = 1424;
    wide.fields.push_back(f);
  }
  Document key;
  key.fields.push_back(Field("Key", 1, 1, 10));
  Document links;
  for (int i = 1; i <= 4; ++i) {
    FieldSpec f = Field("P" + std::to_string(i), i, 1, 10, forms::kChoice);
    f.linkForm = "L" + std::to_string(i);
    f.linkField = "Key";
    links.fields.push_back(f);
  }
  MakeApp({{"L1", key},
           {"L2", key},
           {"L3", key},
           {"L4", key},
           {"L5", key},
           {"MANY", many},
           {"WIDE", wide},
           {"LINKS", links}});
  ASSERT_TRUE(fs::exists(dir / "LIM.VSL"));

  // A new TEXT field of five columns at (row, col), its property editor open.
  const auto newText = [](int row, int col) {
    return GoTo(row, col) + "<F6><Right*4><Enter><Home><Enter>";
  };
  struct Case {
    const char* name;
    const char* form;
    std::string keys;
    const char* says;  // on the bottom row
    const char* line;  // the property editor's line the cursor is on ("" none)
  } cases[] = {
      {"overlap", "LINKS", newText(20, 20) + "<Down*2><Alt-C>1<Down><Alt-C>5<F10>", "overlaps",
       "First column"},
      {"a date's width", "LINKS",
       GoTo(20, 20) + "<F6><Right*4><Enter><Home><Down*5><Enter><Down*4><Alt-C>24<F10>",
       "10 columns", "Last column"},
      {"a 150th field", "MANY", GoTo(20, 20) + "<F6>", "149", ""},
      {"records over their limit", "WIDE", newText(24, 62) + "<Down*4><Alt-C>79<F10>", "32767",
       "Last column"},
      {"a fifth linked form", "LINKS",
       GoTo(20, 20) + "<F6><Right*4><Enter><Home><Down*12><Enter>" +
           "<Down*9><Enter><Home><Down*4><Enter><Down><Enter><Enter><F10>",
       "four linked forms", "Linked form"},
      {"an index no DOS file can have", "LINKS", newText(20, 20) + "<Down*6><Alt-C>A*B<F10>",
       "index", "Index file"},
      {"a 150th field by a copied block", "MANY",
       GoTo(1, 1) + "<F5><Right*4>K" + GoTo(20, 20) + "<Enter>", "149", ""},
  };
  for (const Case& c : cases) {
    const Ran r = Run("Vform", {app("LIM"), c.form}, c.keys + "<mark at>");
    ASSERT_TRUE(r.dumps.count("at")) << c.name << ": " << r.err;
    const ScreenDump& d = r.dumps.at("at");
    EXPECT_NE(d.row(25)->find(c.says), std::string::npos) << c.name << ": " << *d.row(25);
    if (*c.line) {
      EXPECT_NE(d.row(d.cursorRow)->find(c.line), std::string::npos)
          << c.name << ": the cursor is on " << *d.row(d.cursorRow);
    }
  }
  // Nothing refused reached the files.
  const Application after = OpenApplication(app("LIM"));
  EXPECT_EQ(LoadForm(after, "MANY").fields.size(), 149u);
  EXPECT_EQ(LoadForm(after, "LINKS").fields.size(), 4u);
}

}  // namespace
}  // namespace vwk::designer
