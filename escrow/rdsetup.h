// The setup file SETUP.DAT of the current directory: colours, printer flag,
// monitor setting and the two parts of the data location.
#pragma once

#include <string>
#include <string_view>

#include "services/pc.h"

namespace vwk::escrow {

struct SetupValues {
  int ForeColour = 0;
  int BackColour = 0;
  int BorderColour = 0;
  int PrinterFlag = 0;
  int MonitorSetting = 0;
  std::string DataPath1;
  std::string DataPath2;
};

// The seven items of a setup file's text, in any layout that separates them
// by commas or line breaks; DosError 62 when fewer than seven are there, 6
// when a number does not fit 16 bits.
SetupValues ParseSetup(std::string_view content);

// Reads SETUP.DAT. When it is missing and an INSTALL or INSTALL.EXE program
// is in the current directory, that program is run (by its path, no shell)
// until it has written the file; without it the three-line explanation is
// shown and the program ends (throws ProgramEnd).
void RDSETUP(Pc& pc, int& foreColour, int& backColour, int& borderColour, int& printerFlag,
             int& monitorSetting, std::string& dataPath1, std::string& dataPath2);

}  // namespace vwk::escrow
