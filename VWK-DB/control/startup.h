// Start-up of the forms database: the command line, the program-wide tables,
// the colour set and the screen library.
#pragma once

#include <string>
#include <string_view>

#include "VWK-DB/control/program_flow.h"
#include "VWK-DB/control/session.h"

namespace vwk {

struct CommandLine {
  std::string text;         // upper-cased, leading blanks removed
  bool monochrome = false;  // "/B" anywhere on the line
};

CommandLine ParseCommandLine(std::string_view raw);

// Fills the fixed tables: BoxLine, TopFrame, MenuText, MenuOff; the colour
// set from the display type (or "/B"); the cursor; the mouse; the screen
// library from "VWK-DB.Psl" in the current directory.
void InitProgram(Session& s, const CommandLine& line);

// Reads the command line into AppFileName/FormName and decides where the
// program starts.
Next StartFromCommandLine(Session& s, const CommandLine& line);

}  // namespace vwk
