// Keyboard, mouse, printer, clock and sound services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "services/pc.h"

namespace vwk {

// ---- keyboard ----
// PC scan codes of the extended keys the programs use.
namespace scan {
inline constexpr int kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
                     kF9 = 67, kF10 = 68;
inline constexpr int kShiftF1 = 84, kShiftF2 = 85, kShiftF3 = 86, kShiftF4 = 87;
inline constexpr int kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                     kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr int kShiftTab = 15, kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117,
                     kCtrlHome = 119;
inline constexpr int kAltC = 46;
// Not a PC key: a left-button click, queued as a key while Pc::clickKeys is
// set (form fields use it to move to the field clicked).
inline constexpr int kClick = 255;
}  // namespace scan

// Extended key string: "\0" + scan code.
std::string ExtendedKey(int scanCode);
// Scan code of an extended key string, or -1 for an ordinary key or "".
int ScanCode(std::string_view key);

// Takes the next input event that is ready now, if any: a key is queued for
// INKEY, a mouse event updates the mouse state. One event per call, so that
// the caller sees presses, drags and releases in the order they came.
void PumpInput(Pc& pc);
// A mouse event from the device: the pointer is over the 0-based cell
// (row, col) with these buttons held (bit 0 left, bit 1 right, bit 2 middle).
void MouseInput(Pc& pc, int row, int col, int buttons);
// A key read without waiting: the keyboard buffer first, then typed keys;
// "" when none.
std::string INKEY(Pc& pc);
// Blocks (no spinning) until input is ready or the monotonic deadline passes.
void WaitForInput(Pc& pc, std::optional<double> deadline = std::nullopt);
// Waits for a key and returns it.
std::string WaitKey(Pc& pc);
// Alt was held with the last key read (the shift-state sample of the menu bar).
bool AltHeld(Pc& pc);
// Gives a key read with WaitKey or INKEY back: it is the next key read.
void UnreadKey(Pc& pc, std::string key);
// The last key read was a character of pasted text (only a reader that set
// Pc::acceptPaste sees such keys).
bool KeyPasted(Pc& pc);

// The meaning of a typed Ctrl+C (Pc::ctrlC) while this object lives; the
// one before comes back afterwards.
class CtrlCMeaning {
 public:
  CtrlCMeaning(Pc& pc, std::function<std::string(Pc&)> meaning);
  ~CtrlCMeaning();
  CtrlCMeaning(const CtrlCMeaning&) = delete;
  CtrlCMeaning& operator=(const CtrlCMeaning&) = delete;

 private:
  Pc& pc_;
  std::function<std::string(Pc&)> before_;
};
// The typed key of code 3.
inline constexpr char kCtrlCKey[] = "\x03";

// Puts keystrokes into the keyboard buffer (replacing what was there).
void STUFFKEY(Pc& pc, std::string_view keys);

// ---- clock and sound ----
double TIMER(Pc& pc);          // seconds since midnight
double Monotonic(Pc& pc);      // for deadlines
std::string DATETEXT(Pc& pc);  // "MM-DD-YYYY"
std::string TIMETEXT(Pc& pc);  // "HH:MM:SS"
void BEEP(Pc& pc);
void PLAY(Pc& pc, std::string_view music);

// ---- mouse ----
int MOUSERST(Pc& pc);  // -1 with a mouse, else 0
void MOUSESHO(Pc& pc);
void MOUSEHID(Pc& pc);
struct MousePos {
  int x = 0, y = 0, buttons = 0;
};
MousePos MOUSEPOS(Pc& pc);
struct MousePress {
  int status = 0, count = 0, x = 0, y = 0;
};
MousePress MOUSEPRS(Pc& pc, int button);  // button 1 left, 2 right, 3 middle
void MOUSECAL(Pc& pc, int& ax, int& bx, int& cx, int& dx);
void MOUSELIM(Pc& pc, int top, int left, int bottom, int right);
// Wheel notches turned since the last call (+ down, - up); without a mouse 0.
int TakeWheel(Pc& pc);

// ---- printer ----
bool PRNREADY(Pc& pc, int printer);
// Prints page 0's characters; printer becomes -1 on a printer error.
void PRNTSCRN(Pc& pc, int& printer);
// Sends text to the printer (code page 437 bytes); false when not ready.
bool PrinterWrite(Pc& pc, std::string_view bytes);

// ---- memory ----
// Only 0000:0463h is known: B4h on a monochrome display, D4h otherwise.
int PEEKBYTE(Pc& pc, int segment, int offset);

}  // namespace vwk
