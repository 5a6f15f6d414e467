// The headless driver: runs a program from a key script instead of a
// terminal, with a fixed clock, and writes screen dumps to a file.
//
// Key script (the file named by VWK_KEYS; UTF-8 text):
//   - Plain characters are typed as they are (mapped to code page 437).
//     Newlines (and carriage returns) in the script are ignored: use <Enter>.
//   - Named keys in angle brackets (names are matched without regard to case):
//       <Enter> <Esc> <Tab> <S-Tab> <BS> <Space> <Up> <Down> <Left> <Right>
//       <Home> <End> <PgUp> <PgDn> <Ins> <Del> <F1>..<F10> <S-F1>..<S-F10>
//       <C-F1>..<C-F10> <A-F1>..<A-F10> <C-Left> <C-Right> <C-Home> <C-End>
//       <C-PgUp> <C-PgDn> <C-A>..<C-Z> (control characters 1-26)
//       <Alt-X> (X a letter or digit: its PC Alt scan code, Alt flag set)
//       <lt> (a literal "<")
//     A named key may carry a repeat count: <Down*3>.
//   - Mouse, at a 1-based row and column:
//       <press R C [left|right|middle]>  (default left)
//       <release R C [left|right|middle]>
//       <move R C>                        (buttons still held: a drag)
//   - <wheel R C up|down>: one notch of the wheel at a 1-based row and column.
//   - <paste TEXT>: TEXT (up to the ">") as pasted text, as a terminal with
//     bracketed paste delivers it.
//   - <resize COLUMNS ROWS>: the terminal takes that size from here on.
//   - <wait SECONDS>: advances the fixed clock. Later input is held back until
//     the program has waited through the step; a program waiting with a
//     deadline inside the step returns at its deadline and uses up that part
//     of the step.
//   - <mark NAME>: writes a screen dump named NAME when the program next waits
//     for input (its screen is then complete).
// When the script has run out and the program waits for input, the driver
// writes the final dump (named "end") and throws InputClosed: the program
// ends as if the terminal had closed. End a script with <wait N> to let timed
// things (a clock, a message) run first.
//
// Screen dump file (VWK_SCREEN; rewritten from the start of each run):
//   @@ screen NAME
//   cursor ROW COL shown|hidden block|underline     (1-based grid row)
//   view ROW ROW ...    only on a terminal shorter than the grid: the grid
//                       rows shown (1-based, ascending); text and attributes
//                       hold those
//   notice              only on a terminal too small for the grid: text holds
//                       the notice lines the terminal shows
//   text
//   <one line per screen row: the 80 cells as UTF-8>
//   attributes
//   <one line per screen row: 160 hex digits, two per cell>
//   @@ end
//
// Terminal size: VWK_TERMINAL_SIZE = "COLUMNSxROWS" (default: the grid's).
// A terminal up to two rows short shows a view of the grid (screen_view.h);
// the rows of <press>/<release>/<move>/<wheel> are then terminal rows. On a smaller one
// the notice is shown, input other than q, Esc and Ctrl+C is dropped, and
// those end the program (QuitRequested).
//
// Clock: VWK_CLOCK = "YYYY-MM-DD HH:MM:SS" (default 1990-07-04 10:30:00);
// monotonic time starts at 1000 s and moves only through waits.
// Printer: as the terminal's (VWK_PRINTER); not ready when unset.
// Child programs: runShell and runProgram only record the request and return
// 0, since a script-driven session has nobody to talk to the shell.
// Signals: SIGTERM, SIGHUP and SIGINT end the run at its next wait for input
// or a printer write as if the script had run out (InputClosed), and main()
// returns 128 + the signal; a second one ends the process at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/printer_sink.h"
#include "platform/screen_view.h"

namespace vwk {

// A bad key script, clock or setting.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScriptItem {
  enum class Kind { kInput, kWait, kMark, kResize };
  Kind kind = Kind::kInput;
  InputEvent event;           // kInput
  double seconds = 0;         // kWait
  std::string name;           // kMark
  int columns = 0, rows = 0;  // kResize
};

// Parses a key script; throws ScriptError naming the line of the fault.
std::vector<ScriptItem> ParseKeyScript(std::string_view text);

// "YYYY-MM-DD HH:MM:SS"; throws ScriptError when malformed or not a date.
LocalTime ParseClock(std::string_view text);

// One screen dump as written by the driver.
struct ScreenDump {
  std::string name;
  int cursorRow = 1, cursorCol = 1;  // 1-based
  bool cursorShown = false;
  bool cursorBlock = false;
  std::vector<std::string> text;                 // UTF-8 rows
  std::vector<std::vector<std::uint8_t>> attrs;  // attributes per row
  std::vector<int> viewRows;                     // 1-based grid rows shown; empty = all
  bool notice = false;                           // the small-terminal notice
  // The text of a 1-based grid row, or nullptr when the terminal did not show it.
  const std::string* row(int gridRow) const;
  // The whole screen as text, rows joined by '\n'.
  std::string screenText() const;
};
// view: the 0-based grid rows the terminal shows (nullptr: all rows).
std::string FormatScreenDump(std::string_view name, const CellGrid& grid,
                             const std::vector<int>* view = nullptr);
std::string FormatNoticeDump(std::string_view name, const std::vector<std::string>& lines);
// Reads every dump of a file; throws ScriptError on a malformed file.
std::vector<ScreenDump> ReadScreenDumps(const std::string& path);

struct HeadlessOptions {
  std::vector<ScriptItem> script;
  std::string screenPath;  // "" = no dumps
  LocalTime start{1990, 7, 4, 10, 30, 0, 10 * 3600 + 30 * 60};
  std::string printer;  // VWK_PRINTER
  bool printerCp437 = false;
  bool mouse = true;
  int rows = 25;
  int terminalRows = 0, terminalColumns = 0;  // 0 = as large as the grid
  // From the environment: VWK_KEYS (required), VWK_SCREEN, VWK_CLOCK,
  // VWK_PRINTER, VWK_PRINTER_CP437, VWK_NOMOUSE, VWK_ROWS, VWK_TERMINAL_SIZE.
  static HeadlessOptions FromEnvironment();
};

class HeadlessDevice : public Device {
 public:
  explicit HeadlessDevice(HeadlessOptions options);
  ~HeadlessDevice() override;

  std::optional<InputEvent> poll() override;
  void wait(const CellGrid& screen, std::optional<double> deadline) override;
  void present(const CellGrid& screen) override;
  bool hasMouse() const override { return options_.mouse; }
  bool colour() const override { return true; }
  // 43 or 50 rows only when the terminal is that tall, as on a terminal.
  int terminalRows() const override {
    return (options_.terminalRows > 0 && options_.terminalRows < options_.rows) ? 25
                                                                                : options_.rows;
  }
  int visibleRows() const override {
    return options_.terminalRows > 0 ? std::min(options_.terminalRows, terminalRows())
                                     : terminalRows();
  }
  double monotonic() const override { return clock_; }
  LocalTime localTime() const override;
  void bell() override { ++bells_; }
  void play(std::string_view music) override { music_.emplace_back(music); }
  bool printerReady() override { return printer_.ready(); }
  bool printerWrite(std::string_view bytes) override;
  int runShell(std::string_view banner) override;
  int runProgram(const std::string& path, const std::vector<std::string>& args) override;

  // Writes the final dump ("end") of the last screen seen, once.
  void finish();

  // What happened, for tests.
  int bells() const { return bells_; }
  const std::vector<std::string>& music() const { return music_; }
  // "<shell>" or the program path followed by its arguments, blank-separated.
  const std::vector<std::string>& programsRun() const { return programsRun_; }
  bool scriptDone() const { return next_ >= options_.script.size(); }

  static constexpr double kClockStart = 1000.0;

 private:
  // Ends the run when a signal asked for it (InputClosed).
  void endOnSignal();
  void dump(std::string_view name);
  void remember(const CellGrid& screen);
  int shownRows() const;  // terminal rows given to the grid
  void resize(const ScriptItem& item);
  bool small() const;  // the notice is shown

  HeadlessOptions options_;
  PrinterSink printer_;
  std::size_t next_ = 0;
  double waitLeft_ = -1;  // rest of the current <wait> step, -1 = none begun
  double clock_ = kClockStart;
  std::unique_ptr<CellGrid> last_;
  ScreenView view_;
  bool quitRequested_ = false;  // a quit key on the notice: every wait ends
  bool finished_ = false;
  int bells_ = 0;
  std::vector<std::string> music_;
  std::vector<std::string> programsRun_;
};

}  // namespace vwk
