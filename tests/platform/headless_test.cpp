/*
 * Runs programs without a terminal: a key script is parsed into steps, HeadlessDevice plays them
 * against a simulated clock, and marks in the script write screen dumps that the tests read back
 * and compare. The same device is also opened through OpenHost from environment variables, and
 * PrinterSink is tried with files and commands. Most device tests follow one order: build the
 * script, run or wait until it ends, call finish, then read the dumps. Scripts and dumps count
 * rows and columns from 1, while input events and the cell grid count from 0.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/headless_device.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/printer_sink.h"
#include "services/pc.h"
#include "tests/support/test_files.h"
#include "tests/tinyterm/tiny_program.h"

namespace vwk {
namespace {

namespace fs = std::filesystem;

// Builds the two-byte form of a key without a character: a zero byte, then the scan code, so X(72)
// is the Up key. The braces make a string of exactly two chars; a C string would end at the zero.
std::string X(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

class TempDir {
 public:
  std::string file(const std::string& name) const { return (scratch_ / name).string(); }

 private:
  test::ScratchDir scratch_{"vwk-headless-"};
};

// A file that can't be opened yields an empty string, the same as an empty file, so comparisons
// need expected text that isn't empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the caller goes on. Earlier contents are replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// Items as readable words: "k:<key>", "a:<key>" (Alt), "p:<key>" (pasted),
// "m:r,c,b", "wheel:r,c,n", "w:s", "#name", "size:CxR".
std::vector<std::string> Describe(const std::vector<ScriptItem>& items) {
  std::vector<std::string> out;
  for (const ScriptItem& i : items) {
    switch (i.kind) {
      case ScriptItem::Kind::kInput:
        // The order of these tests matters: pasted wins over alt, and a nonzero wheel marks a
        // wheel event, whose held buttons are then not shown.
        if (i.event.kind == InputEvent::Kind::kKey)
          out.push_back((i.event.pasted ? "p:" : i.event.alt ? "a:" : "k:") + i.event.key);
        else if (i.event.wheel != 0)
          out.push_back("wheel:" + std::to_string(i.event.row) + "," + std::to_string(i.event.col) +
                        "," + std::to_string(i.event.wheel));
        else
          out.push_back("m:" + std::to_string(i.event.row) + "," + std::to_string(i.event.col) +
                        "," + std::to_string(i.event.buttons));
        break;
      case ScriptItem::Kind::kWait: {
        std::ostringstream s;
        // The stream prints 1.5 as "1.5", where std::to_string would give "1.500000".
        s << "w:" << i.seconds;
        out.push_back(s.str());
        break;
      }
      case ScriptItem::Kind::kMark:
        out.push_back("#" + i.name);
        break;
      case ScriptItem::Kind::kResize:
        out.push_back("size:" + std::to_string(i.columns) + "x" + std::to_string(i.rows));
        break;
    }
  }
  return out;
}

TEST(KeyScript, ParsesKeysMouseWaitsAndMarks) {
  struct Case {
    std::string script;
    std::vector<std::string> items;
  };
  // Mouse positions drop by one on the way to an event: "press 3 5" becomes row 2, column 4.
  // Buttons add up as bits, 1 left, 2 right and 4 middle, so pressing middle while right is held
  // gives 6. A line break in a script is no key; Enter has to be spelled out. UTF-8 text becomes
  // code page 437 bytes, so é is the single byte 82h.
  const Case cases[] = {
      {"ab<Enter>", {"k:a", "k:b", "k:\r"}},
      {"a\nb\r\n", {"k:a", "k:b"}},
      {"<Esc><Tab><S-Tab><BS><Space>", {"k:\x1b", "k:\t", "k:" + X(15), "k:\b", "k: "}},
      {"<F1><F10><S-F1><S-F4><S-F10>",
       {"k:" + X(59), "k:" + X(68), "k:" + X(84), "k:" + X(87), "k:" + X(93)}},
      {"<Up><Down><Left><Right><Home><End><PgUp><PgDn><Ins><Del>",
       {"k:" + X(72), "k:" + X(80), "k:" + X(75), "k:" + X(77), "k:" + X(71), "k:" + X(79),
        "k:" + X(73), "k:" + X(81), "k:" + X(82), "k:" + X(83)}},
      {"<C-Left><C-Right><C-Home><C-End><C-PgUp>",
       {"k:" + X(115), "k:" + X(116), "k:" + X(119), "k:" + X(117), "k:" + X(132)}},
      {"<Alt-C><Alt-r><Alt-1><A-F4>", {"a:" + X(46), "a:" + X(19), "a:" + X(120), "a:" + X(107)}},
      {"<C-A><c-z>", {"k:\x01", "k:\x1a"}},
      {"<lt>x>", {"k:<", "k:x", "k:>"}},
      {"<enter><f2>", {"k:\r", "k:" + X(60)}},
      {"<Down*3>", {"k:" + X(80), "k:" + X(80), "k:" + X(80)}},
      {"\xc3\xa9\xe2\x94\x82", {"k:\x82", "k:\xb3"}},
      {"<press 3 5><move 4 6><release 4 6><press 1 80 right><press 1 80 middle>",
       {"m:2,4,1", "m:3,5,1", "m:3,5,0", "m:0,79,2", "m:0,79,6"}},
      {"<wait 1.5><mark after save>x", {"w:1.5", "#after save", "k:x"}},
      {"<mark a><mark r>", {"#a", "#r"}},  // names that also occur in "mark"
      {"<paste a b\xc3\xa9>x", {"p:a", "p: ", "p:b", "p:\x82", "k:x"}},
      {"<press 2 2><wheel 3 4 down><wheel 1 1 UP>", {"m:1,1,1", "wheel:2,3,1", "wheel:0,0,-1"}},
      {"<resize 80 24>a", {"size:80x24", "k:a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(ParseKeyScript(c.script)), c.items) << c.script;
}

TEST(KeyScript, RejectsBadScriptsNamingTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab\n<Foo>", "line 2"},
      {"<press 0 1>", "row"},
      {"<press 3 81>", "column"},
      {"<press 3 4 thumb>", "button"},
      {"<wait x>", "seconds"},
      {"<wait -1>", "seconds"},
      {"x\n\n<", "line 3"},
      {"<mark>", "mark"},
      {"<Down*0>", "repeat"},
      {"\xe2\x82\xac", "437"},
      {"<S-Up>", "unknown"},
      {"<Alt-!>", "unknown"},
      {"<>", "empty"},
      {"<paste>", "paste"},
      {"<wheel 3 4>", "wheel"},
      {"<wheel 3 4 left>", "up or down"},
      {"<resize 80>", "resize"},
      {"<resize 0 24>", "sizes"},
  };
  for (const auto& [script, words] : cases) {
    try {
      ParseKeyScript(script);
      ADD_FAILURE() << "accepted: " << script;
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos)
          << script << " -> " << e.what();
    }
  }
}

// From 23:59:30, a wait of 45.25 seconds uses 30 to reach midnight and leaves 15.25 in the new
// day, which here also starts a new month and year.
TEST(HeadlessClock, ParsesAndAdvancesAcrossMidnight) {
  HeadlessOptions o;
  o.start = ParseClock("1990-12-31 23:59:30");
  o.script = ParseKeyScript("<wait 45.25>x");
  HeadlessDevice d(o);
  CellGrid g;
  // Building the device spends no simulated time.
  EXPECT_EQ(d.monotonic(), HeadlessDevice::kClockStart);
  d.wait(g, std::nullopt);  // waits through the step; 'x' is then ready
  const LocalTime t = d.localTime();
  EXPECT_EQ(t.year, 1991);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 15);
  EXPECT_DOUBLE_EQ(t.secondsSinceMidnight, 15.25);

  // In turn: a day that doesn't exist, no time of day, hour 24, the last second before 1980, and a
  // stray character after a valid time.
  for (const char* bad : {"1990-02-30 10:00:00", "1990-07-04", "1990-07-04 24:00:00",
                          "1979-12-31 23:59:59", "1990-07-04 10:30:00x"})
    EXPECT_THROW(ParseClock(bad), ScriptError) << bad;
}

// Walks one script through alternating polls and waits. poll only hands out input that is ready,
// while wait moves the clock or writes a due mark.
TEST(HeadlessDevice, WaitStepsHoldBackInputAndGiveWayToDeadlines) {
  HeadlessOptions o;
  o.script = ParseKeyScript("<wait 3>a<mark one>b");
  TempDir dir;
  o.screenPath = dir.file("screen.txt");
  HeadlessDevice d(o);
  CellGrid g;
  const double t0 = d.monotonic();
  EXPECT_FALSE(d.poll()) << "a wait step blocks later input";
  d.wait(g, t0 + 1);
  EXPECT_DOUBLE_EQ(d.monotonic(), t0 + 1) << "returns at the deadline inside the step";
  EXPECT_FALSE(d.poll());
  d.wait(g, t0 + 2.5);
  EXPECT_DOUBLE_EQ(d.monotonic(), t0 + 2.5);
  // The step has used 2.5 of its 3 seconds. Without a deadline the wait takes the remaining half
  // second and stops there, because 'a' is then ready.
  d.wait(g, std::nullopt);
  EXPECT_DOUBLE_EQ(d.monotonic(), t0 + 3) << "the rest of the step";
  auto a = d.poll();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->key, "a");
  EXPECT_FALSE(d.poll()) << "a mark waits for the screen to settle";
  // Changed after 'a' was taken and before the next wait, so finding the Z in dump "one" proves
  // that the mark records the grid handed to that wait.
  g.page(0)[0] = 'Z';
  d.wait(g, t0 + 100);  // writes the mark, then 'b' is ready
  // The clock stands still although the deadline was far off: a mark costs no time, and input that
  // is ready ends the wait.
  EXPECT_DOUBLE_EQ(d.monotonic(), t0 + 3);
  auto b = d.poll();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->key, "b");
  EXPECT_TRUE(d.scriptDone());
  EXPECT_THROW(d.wait(g, t0 + 100), InputClosed) << "script ran out";
  // Read before finish is called, so the "end" dump was already written by the wait that threw.
  const std::vector<ScreenDump> dumps = ReadScreenDumps(o.screenPath);
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0].name, "one");
  EXPECT_EQ(dumps[0].text[0].substr(0, 1), "Z");
  EXPECT_EQ(dumps[1].name, "end");
  d.finish();
  EXPECT_EQ(ReadScreenDumps(o.screenPath).size(), 2u) << "the final dump is written once";
}

TEST(HeadlessDevice, DumpHoldsTextAttributesAndCursor) {
  CellGrid g;
  // A cell is two bytes, the character and then its attribute, with 80 cells to a row. So 2 * 79
  // is the character in the last column of the top row, and 2 * 80 * 24 + 1 is the attribute of
  // the first cell in row 25.
  g.page(0)[0] = 0xc9;
  g.page(0)[1] = 0x1f;
  g.page(0)[2 * 79] = 0x01;
  g.page(0)[2 * 80 * 24 + 1] = 0x9e;
  g.cursor() = {4, 9};
  g.setCursorShape(0, 7);
  TempDir dir;
  WriteFile(dir.file("d.txt"), FormatScreenDump("x y", g));
  const std::vector<ScreenDump> dumps = ReadScreenDumps(dir.file("d.txt"));
  ASSERT_EQ(dumps.size(), 1u);
  const ScreenDump& d = dumps[0];
  EXPECT_EQ(d.name, "x y");
  // The grid's cursor {4, 9} counts from 0 and is dumped as row 5, column 10.
  EXPECT_EQ(d.cursorRow, 5);
  EXPECT_EQ(d.cursorCol, 10);
  EXPECT_TRUE(d.cursorShown);
  EXPECT_TRUE(d.cursorBlock);
  ASSERT_EQ(d.text.size(), 25u);
  // Untouched cells read as blanks with attribute 07h. Byte 01h is dumped as its code page 437
  // glyph and not as a control character.
  EXPECT_EQ(d.text[0], "╔" + std::string(78, ' ') + "☺");
  ASSERT_EQ(d.attrs.size(), 25u);
  EXPECT_EQ(d.attrs[0][0], 0x1f);
  EXPECT_EQ(d.attrs[0][1], 0x07);
  EXPECT_EQ(d.attrs[24][0], 0x9e);
}

// Finds the dump of a name.
const ScreenDump& Dump(const std::vector<ScreenDump>& dumps, const std::string& name) {
  for (const ScreenDump& d : dumps)
    if (d.name == name) return d;
  // Throwing fails the test with the missing name. The reference returned above points into the
  // caller's vector, so that vector must live as long as the dump is used.
  throw std::runtime_error("no dump " + name);
}

TEST(HeadlessDevice, RunsTheTinyProgramFromAScript) {
  TempDir dir;
  HeadlessOptions o;
  o.screenPath = dir.file("screen.txt");
  // The five marks and the final "end" make the six dumps expected below. Each mark stands after
  // the input whose effect it records, as it is written only once the program has taken that input
  // and waits again.
  o.script = ParseKeyScript(
      "<mark start>ab\xc3\xa9<S-F4><mark keys><Alt-C><press 6 10><move 7 12><mark drag>"
      "<release 7 12><wait 2><mark later><F10><Ins><mark shell><Esc>");
  HeadlessDevice device(o);
  HostFiles files;
  Pc pc(device, files);
  tiny::RunTinyProgram(pc);  // ends with Esc
  device.finish();
  const std::vector<ScreenDump> dumps = ReadScreenDumps(o.screenPath);
  ASSERT_EQ(dumps.size(), 6u);
  const ScreenDump& start = Dump(dumps, "start");
  EXPECT_EQ(start.text[0].substr(0, 18), " VWK terminal test");
  // No start was set in the options, so the clock shows its default; the two-second wait later
  // brings it to 10:30:02.
  EXPECT_NE(start.text[0].find("10:30:00"), std::string::npos);
  EXPECT_EQ(start.text[2].substr(4, 9), "╔══") << "three 3-byte glyphs";
  EXPECT_EQ(start.attrs[0][0], 0x70);
  EXPECT_EQ(start.attrs[24][0], 0x4f);

  const std::string keys = Dump(dumps, "keys").screenText();
  EXPECT_NE(keys.find("Typed: abé"), std::string::npos);
  // Shift-F4 arrives as a zero byte and scan code 87, and the program shows the second byte.
  EXPECT_NE(keys.find("Last key: ext 87"), std::string::npos);
  // The é fills one column on the screen although it takes two bytes in the dump's text.
  EXPECT_EQ(Dump(dumps, "keys").cursorCol, 17) << "cursor after the typed text";

  const std::string drag = Dump(dumps, "drag").screenText();
  // Alt-C has scan code 46. The mouse events after it leave this line as it was.
  EXPECT_NE(drag.find("Last key: ext 46"), std::string::npos);
  EXPECT_NE(drag.find("Alt: yes"), std::string::npos);
  EXPECT_NE(drag.find("Mouse: row 7 col 12 buttons 1"), std::string::npos);

  const ScreenDump& later = Dump(dumps, "later");
  EXPECT_NE(later.text[0].find("10:30:02"), std::string::npos) << later.text[0];
  EXPECT_NE(later.screenText().find("buttons 0"), std::string::npos);

  const ScreenDump& shell = Dump(dumps, "shell");
  EXPECT_NE(shell.screenText().find("Shells: 1"), std::string::npos);
  EXPECT_TRUE(shell.cursorBlock);
  EXPECT_EQ(shell.attrs[7][6], 0x9e);
  // The device keeps a list of the programs it was asked to run; F10 added the one entry.
  ASSERT_EQ(device.programsRun().size(), 1u);
  EXPECT_EQ(device.programsRun()[0], "<shell>");
  EXPECT_EQ(dumps.back().name, "end");
}

// Sets environment variables for the scope of a test.
class Env {
 public:
  void set(const char* name, const std::string& value) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change. A variable that was unset is remembered as nullopt, so that it
    // can be removed again and not left empty.
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    // Restores backwards: when one name was set several times, the value saved first is the one
    // from outside the test, and it has to be written last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Host, OpensHeadlessFromTheEnvironment) {
  TempDir dir;
  // With the clock set to 04:05:06 below, the 61 seconds bring it to 04:06:07, the time expected
  // in dump "m".
  WriteFile(dir.file("keys.txt"), "hi<wait 61><mark m>");
  Env env;
  env.set("VWK_KEYS", dir.file("keys.txt"));
  env.set("VWK_SCREEN", dir.file("screen.txt"));
  env.set("VWK_CLOCK", "2001-02-03 04:05:06");
  env.set("VWK_PRINTER", dir.file("printer.txt"));
  env.set("VWK_NOMOUSE", "1");
  env.set("VWK_ROWS", "50");
  std::unique_ptr<Host> host = OpenHost();
  ASSERT_TRUE(host->headless());
  Device& d = host->device();
  EXPECT_FALSE(d.hasMouse());
  EXPECT_EQ(d.terminalRows(), 50);
  EXPECT_TRUE(d.printerReady());
  EXPECT_TRUE(d.printerWrite("ok\r\n"));
  HostFiles files;
  // The row count has to be passed on to Pc; it is what makes the dumps 50 lines long.
  Pc pc(d, files, d.terminalRows());
  // The script holds no Esc, so the program doesn't end by itself: its next wait finds the script
  // used up and throws.
  EXPECT_THROW(tiny::RunTinyProgram(pc), InputClosed);
  host->finish(pc.screen);
  const std::vector<ScreenDump> dumps = ReadScreenDumps(dir.file("screen.txt"));
  // Mark "m" and one final dump, although the script ran out and finish was called as well.
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0].text.size(), 50u);
  EXPECT_NE(dumps[0].text[0].find("04:06:07"), std::string::npos) << dumps[0].text[0];
  EXPECT_NE(dumps[0].screenText().find("Typed: hi"), std::string::npos);
  EXPECT_NE(dumps[0].screenText().find("Mouse: none"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.file("printer.txt")), "ok\r\n");
}

// A terminal one row short: the dumps hold the rows the terminal shows, and
// a click is placed through the view the user saw.
TEST(HeadlessDevice, ShowsAViewOnATerminalOneRowShort) {
  TempDir dir;
  HeadlessOptions o;
  o.screenPath = dir.file("screen.txt");
  o.terminalRows = 24;
  o.terminalColumns = 80;
  // The button is down and up again before the mark, so the dump shows the position of the click
  // with no button held.
  o.script = ParseKeyScript("<mark start><press 5 10><release 5 10><mark click>a<mark typed><Esc>");
  HeadlessDevice device(o);
  EXPECT_EQ(device.terminalRows(), 25) << "the grid keeps 25 rows";
  HostFiles files;
  Pc pc(device, files);
  tiny::RunTinyProgram(pc);
  device.finish();
  const std::vector<ScreenDump> dumps = ReadScreenDumps(o.screenPath);

  const ScreenDump& start = Dump(dumps, "start");
  // viewRows gives the grid row, from 1, shown on each terminal row. Here it runs 1 to 23 and then
  // 25, so index 23 of text and attrs is grid row 25, and row(24) finds nothing.
  ASSERT_EQ(start.viewRows.size(), 24u);
  EXPECT_EQ(start.viewRows.front(), 1) << "the title bar";
  EXPECT_EQ(start.viewRows.back(), 25) << "the key legend";
  ASSERT_EQ(start.text.size(), 24u);
  EXPECT_EQ(start.text[0].substr(0, 18), " VWK terminal test");
  EXPECT_EQ(start.text[23].substr(0, 9), " Esc Quit");
  ASSERT_EQ(start.attrs.size(), 24u);
  EXPECT_EQ(start.attrs[23][0], 0x4f);
  ASSERT_NE(start.row(5), nullptr);
  EXPECT_EQ(start.row(24), nullptr) << "the empty row nearest the bottom is left out\n"
                                    << start.screenText();

  const ScreenDump& click = Dump(dumps, "click");
  EXPECT_NE(click.screenText().find("Mouse: row 5 col 10"), std::string::npos)
      << "terminal row 5 showed grid row 5\n"
      << click.screenText();

  const ScreenDump& typed = Dump(dumps, "typed");
  // The view must stay put between a dump and the next click, or the click would land on a
  // different grid row from the one seen.
  EXPECT_EQ(typed.viewRows, start.viewRows) << "typing moved nothing";
  EXPECT_NE(typed.screenText().find("Typed: a"), std::string::npos);
}

// Below 23 rows only the notice shows; other keys are dropped and q, Esc or
// Ctrl+C end the program.
TEST(HeadlessDevice, NoticeOnASmallTerminalEndsOnItsQuitKeys) {
  struct Case {
    const char* script;
    int rows, columns;
  };
  // One case is too low, one has rows enough but is a column too narrow, and one is both. Each
  // uses a different quit key.
  const Case cases[] = {
      {"ab<F10>q<mark after>x", 22, 80},
      {"ab<Esc>", 30, 79},
      {"ab<C-C>", 10, 40},
  };
  for (const Case& c : cases) {
    TempDir dir;
    HeadlessOptions o;
    o.screenPath = dir.file("screen.txt");
    o.terminalRows = c.rows;
    o.terminalColumns = c.columns;
    o.script = ParseKeyScript(c.script);
    HeadlessDevice device(o);
    HostFiles files;
    Pc pc(device, files);
    EXPECT_THROW(tiny::RunTinyProgram(pc), QuitRequested) << c.script;
    // The quit is remembered by the device, so a program that swallowed the first exception still
    // can't go on waiting.
    EXPECT_THROW(device.wait(pc.screen, std::nullopt), QuitRequested)
        << "every later wait ends too";
    device.finish();
    const std::vector<ScreenDump> dumps = ReadScreenDumps(o.screenPath);
    ASSERT_EQ(dumps.size(), 1u) << "the quit key came before the mark";
    const ScreenDump& end = dumps[0];
    EXPECT_TRUE(end.notice);
    ASSERT_FALSE(end.text.empty());
    // rfind with position 0 tests only the start of the line.
    EXPECT_EQ(end.text[0].rfind("Please make this", 0), 0u) << end.text[0];
    EXPECT_EQ(device.programsRun().size(), 0u) << "F10 on the notice started nothing";
    // Looks in the program's own grid, since the dump holds just the notice.
    EXPECT_EQ(pc.screen.charAt(0, 4, 13), ' ') << "typed keys were dropped: " << c.script;
  }
}

TEST(Host, TakesTheTerminalSizeFromTheEnvironment) {
  TempDir dir;
  WriteFile(dir.file("keys.txt"), "<mark m>");
  Env env;
  env.set("VWK_KEYS", dir.file("keys.txt"));
  // Columns come first: 100x24 is 100 columns by 24 rows.
  env.set("VWK_TERMINAL_SIZE", "100x24");
  EXPECT_EQ(HeadlessOptions::FromEnvironment().terminalRows, 24);
  EXPECT_EQ(HeadlessOptions::FromEnvironment().terminalColumns, 100);
  // Both numbers must be there and above zero, with a bare "x" between them and nothing after.
  for (const char* bad : {"80", "80x", "x24", "80x24x", "0x24", "80 x 24"}) {
    env.set("VWK_TERMINAL_SIZE", bad);
    EXPECT_THROW(HeadlessOptions::FromEnvironment(), ScriptError) << bad;
  }
}

TEST(Host, ReportsABadKeyScript) {
  TempDir dir;
  WriteFile(dir.file("keys.txt"), "<Nope>");
  Env env;
  env.set("VWK_KEYS", dir.file("keys.txt"));
  try {
    OpenHost();
    ADD_FAILURE() << "bad script accepted";
  } catch (const HostError& e) {
    // The parser's ScriptError reaches the caller of OpenHost as a HostError that still quotes the
    // faulty step. A script file that can't be read ends in the same type.
    EXPECT_NE(std::string(e.what()).find("<Nope>"), std::string::npos);
  }
  env.set("VWK_KEYS", dir.file("missing.txt"));
  EXPECT_THROW(OpenHost(), HostError);
}

TEST(PrinterSink, FilePipeAndConversion) {
  TempDir dir;
  // Box characters B3h and C9h around printer control bytes. With false as second argument the
  // sink writes the box characters as UTF-8 and passes control bytes through unchanged; with true
  // every byte goes out as it is.
  const std::string bytes = std::string("A\xb3\x0c\x0f\x12\r\n\xc9", 8);
  {
    // The block destroys the sink before the file is read back, so no output is still held in it.
    PrinterSink utf8(dir.file("p1.txt"), false);
    EXPECT_TRUE(utf8.ready());
    EXPECT_TRUE(utf8.write(bytes));
  }
  EXPECT_EQ(ReadFile(dir.file("p1.txt")), "A│\x0c\x0f\x12\r\n╔");
  {
    PrinterSink raw(dir.file("p1.txt"), true);
    EXPECT_TRUE(raw.write(bytes));
  }
  EXPECT_EQ(ReadFile(dir.file("p1.txt")), "A│\x0c\x0f\x12\r\n╔" + bytes) << "appended";

  {
    // A leading "|" makes the rest a command that receives the output; tee copies it into the
    // file.
    PrinterSink pipe("|tee " + dir.file("p2.txt"), false);
    EXPECT_TRUE(pipe.ready());
    EXPECT_TRUE(pipe.write("page\x0c"));
    // Without this wait the file could be read before tee has written it.
    pipe.close();  // waits for the command
  }
  EXPECT_EQ(ReadFile(dir.file("p2.txt")), "page\x0c");

  // No destination, a command that can't be run and a file in a missing folder all report not
  // ready and don't throw.
  PrinterSink none("", false);
  EXPECT_FALSE(none.ready());
  EXPECT_FALSE(none.write("x"));
  PrinterSink missing("|/nonexistent/printer-command", false);
  EXPECT_FALSE(missing.ready());
  PrinterSink badDir(dir.file("no/such/dir.txt"), false);
  EXPECT_FALSE(badDir.ready());
}

TEST(PrinterSink, CommandThatEndsIsNotReady) {
  PrinterSink quick("|true", false);
  ASSERT_TRUE(quick.write(""));  // started
  // Writing into a pipe whose reader has ended fails instead of killing us:
  // once the pipe is full the write blocks until the command ends.
  bool failed = false;
  // Up to about 4 MB is offered, far more than a pipe holds, so the writes can't all vanish into
  // its buffer. The bound keeps the test finite if no write ever fails.
  for (int i = 0; i < 1000 && !failed; ++i) failed = !quick.write(std::string(4096, 'x'));
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace vwk
