// The small routines shared by the escrow screens: key reading with the exit
// question, amount entry, current colours, rounding to cents, centring, and
// the masked one-line editor under the amount entry.
#pragma once

#include <string>
#include <string_view>

#include "services/pc.h"

namespace vwk::escrow {

// Waits for one key (a left click is Enter, a right click Escape). With
// noExit 0 the key comes back in upper case, and Escape asks "Are you sure
// you want to exit this program (Y-N) ?": "N" returns "", "Y" clears the
// screen, closes all files and ends the program (throws ProgramEnd).
std::string GETKEY(Pc& pc, int noExit);

// The exit question of GETKEY on row 25: "N" returns, "Y" ends the program.
void AskToExit(Pc& pc);

// Ctrl+C anywhere in escrow (the meaning RunEscrow gives it): the exit
// question, with row 25 and the cursor put back after "N"; no key.
std::string CtrlCAsksToExit(Pc& pc);

// Prints the prompt at the cursor and edits an amount after it; returns the
// digits and points typed ("l" read as "1", "O" as "0", others dropped), or
// a text holding only the Escape character when the edit was cancelled.
std::string FILTER(Pc& pc, std::string_view prompt);

struct Colours {
  int foreground = 7;  // 0-15, +16 blinking
  int background = 0;  // 0-7
};
Colours GETCOLOR(Pc& pc);

// The value rounded to cents as "+#############.##" rounds it (halves away
// from zero on the 16-digit decimal form).
double RNDAMT(double value);

// Centres the text on the row (column 41 - length / 2); texts of 80 or more
// characters are cut to 79 first. Nothing for an empty text or a row below 1.
void CNTRLINE(Pc& pc, std::string& text, int row);
void CNTRLINE(Pc& pc, std::string_view text, int row);

// Exit codes of MTEXTIN.
inline constexpr int kAccepted = 0;
inline constexpr int kBack = 1;
inline constexpr int kCancelled = 2;

// Edits text in a field of `width` characters starting at the cursor.
void MTEXTIN(Pc& pc, std::string& text, int width, int digitsOnly, int upperCase, int& exitCode,
             int attr);

// One key or mouse button without waiting: "" when there is none. A new left
// press reads as Enter and a new right press as Escape (the right one wins
// when rightWins, else the left one; in MTEXTIN the middle button is Escape).
std::string ReadKeyOrClick(Pc& pc, bool rightWins, bool middleEscapes);

}  // namespace vwk::escrow
