// The spine of escrow: display set-up, the setup file check, the choice of
// the account, opening its files and the main menu loop.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "escrow/escrow_state.h"
#include "services/pc.h"

namespace vwk::escrow {

// Colour roles and ScreenRows from the detected display (or monochrome:
// "/B" on the command line); ForeColour and BackColour from TextColour.
void SetUpDisplay(Pc& pc, EscrowState& st, bool monochrome);

// Draws the names of the escrow and checkbook files of the data location and
// fills AccountNames; ends the program when there is no checkbook file.
void ListAccountFiles(Pc& pc, EscrowState& st);

// Sets AccountName: the account named on the command line (upper case) when
// its checkbook file exists, else the one picked from the file overview. An
// account given as a path ("DIR/HOME") makes DIR the data location. An
// invalid name ends the program.
void ChooseAccount(Pc& pc, EscrowState& st, std::string account);

// Opens the escrow file on channel 1 and the checkbook file on channel 2; a
// new (empty) escrow file receives its opening record.
void OpenAccount(Pc& pc, EscrowState& st);

// The opening record of a new escrow file, dated `day`.
AccountRecord OpeningRecord(const EscrowState& st, int day);

// The main menu until "Exit escrow routine." is chosen.
void MainMenu(Pc& pc, EscrowState& st);

struct RunResult {
  int status = 0;
  std::string message;  // to show after the terminal is restored
};

// The whole program with its arguments (options already taken out: the
// account and "/B"). File errors (DosError) are left to the caller.
RunResult RunEscrow(Pc& pc, EscrowState& st, std::span<const std::string> args);

}  // namespace vwk::escrow
