// The state of one escrow run: display record, setup values, the chosen
// account and its two record buffers, the kept menu choice. Created in main
// and passed by reference; the account files are channels 1 and 2 of the Pc.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "escrow/account_files.h"
#include "toolkit/colour_set.h"
#include "toolkit/vert_menu.h"

namespace vwk::escrow {

inline constexpr int kEscrowChannel = 1;
inline constexpr int kCheckChannel = 2;

struct EscrowState {
  ColourSet display;  // DisplayKind, the seven roles and ScreenRows
  int ForeColour = 7;
  int BackColour = 0;
  int BorderColour = 0;
  int PrinterFlag = 0;
  int MonitorSetting = 0;
  std::string DataPath1;
  std::string DataPath2;
  std::string AccountName;
  std::vector<std::string> AccountNames;  // element 0 unused
  AccountRecord escrowRecord;
  AccountRecord checkRecord;
  int menuChoice = 0;  // main menu item chosen last
  // The pick-lists: account choice, main menu, output routing.
  VertMenuState accountMenu;
  VertMenuState mainMenu;
  VertMenuState routeMenu;
  // Report files in code page 437 bytes instead of UTF-8.
  bool reportCp437 = false;

  std::string DataPath() const { return DataPath1 + DataPath2; }
};

// Thrown to end the program at once (after the screen has been cleared and
// the files closed); main returns the status.
struct ProgramEnd {
  explicit ProgramEnd(int s = 0, std::string m = {}) : status(s), message(std::move(m)) {}
  int status;
  std::string message;  // printed after the terminal is restored, if any
};

}  // namespace vwk::escrow
