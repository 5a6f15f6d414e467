// The devices of the PC that is not there: keyboard and mouse input, the
// presented screen, clock, sound, printer and child programs. A real terminal
// and a scripted headless driver implement it; the program code above cannot
// tell them apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_grid.h"

namespace vwk {

// One input event. Keys are PC key strings: one character (its code page 437
// code) for ordinary keys, "\0" + scan code for extended keys.
struct InputEvent {
  enum class Kind { kKey, kMouse };
  Kind kind = Kind::kKey;
  std::string key;   // kKey
  bool alt = false;  // kKey: Alt was held (Alt+letter, ESC-prefixed input)
  // kMouse: 0-based cell of the pointer and the buttons held after the event
  // (bit 0 left, bit 1 right, bit 2 middle).
  int row = 0;
  int col = 0;
  int buttons = 0;
  int wheel = 0;  // kMouse: wheel notches, -1 up (away from the user), +1 down
  // kKey: a character of pasted text (bracketed paste): text for a field,
  // never a command.
  bool pasted = false;
};

struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  double secondsSinceMidnight = 0;  // with fraction
};

class Device {
 public:
  virtual ~Device() = default;

  // ---- input ----
  // Takes one event that is ready now, without blocking.
  virtual std::optional<InputEvent> poll() = 0;
  // Presents the screen, then blocks until an event is ready or the monotonic
  // clock reaches the deadline (no deadline: wait for input). Never spins.
  virtual void wait(const CellGrid& screen, std::optional<double> deadline) = 0;
  // Presents the screen now (the terminal shows the active page).
  virtual void present(const CellGrid& screen) = 0;
  // A mouse is available (terminal reports and not turned off).
  virtual bool hasMouse() const = 0;
  // The terminal shows colour (DISPTYPE reports 3, else 1).
  virtual bool colour() const = 0;
  // Rows the terminal offers to the grid.
  virtual int terminalRows() const = 0;
  // Rows the terminal itself shows: one or two fewer than the grid's on a
  // short terminal. Only a view that lays itself out to what is seen (a
  // pager of long text) asks; the screens are drawn on the grid regardless.
  virtual int visibleRows() const { return terminalRows(); }

  // ---- clock ----
  // Monotonic seconds for deadlines and intervals.
  virtual double monotonic() const = 0;
  virtual LocalTime localTime() const = 0;

  // ---- sound ----
  virtual void bell() = 0;
  // A music string ("L64O3AFA"); sounds as the terminal bell.
  virtual void play(std::string_view music) = 0;

  // ---- printer ----
  virtual bool printerReady() = 0;
  // Sends bytes (code page 437) to the printer; false on failure.
  virtual bool printerWrite(std::string_view bytes) = 0;

  // ---- child programs ----
  // Runs an interactive shell with the terminal restored; returns its status.
  virtual int runShell(std::string_view banner) = 0;
  // Runs a program by path with arguments (no shell); returns its exit status,
  // or -1 when it could not be started.
  virtual int runProgram(const std::string& path, const std::vector<std::string>& args) = 0;
};

// Raised when the input source has closed (terminal hung up, key script ran
// out): the program ends as if the user had closed the terminal.
struct InputClosed {};

// Raised when the user ended the program from the notice of a terminal too
// small for the screen (q, Esc or Ctrl+C). A form with unsaved changes saves
// them first, as the answer preselected by Esc's question would.
struct QuitRequested : InputClosed {};

}  // namespace vwk
