// Start-up of the forms database: the command line, the program-wide tables,
// the colour set and the screen library.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VWK-DB/control/program_flow.h"
#include "VWK-DB/control/session.h"

namespace vwk {

// The names of the command line (each argument one name, upper case) and
// the "/B" switch, as ReadProgramArgs reads them.
struct CommandLine {
  std::vector<std::string> names;  // application, form
  bool monochrome = false;
};

// The arguments of the program (without options), read by ReadProgramArgs.
CommandLine ParseCommandLine(std::span<const std::string> args);

// The application file named by the first argument: ".VSL" is added when
// the last component of the path has no extension ("./CONTACTS",
// "../DEMO/CONTACTS"). Empty when none is given.
std::string ApplicationName(const CommandLine& line);

// The form named by the second argument; empty when none is given.
std::string FormNameGiven(const CommandLine& line);

// A path up to and including its last "\", "/" or ":"; "" when it has none.
std::string DirectoryOf(std::string_view path);

// Where the screen library "VWK-DB.Psl" is looked for, in order: the current
// directory, the directory of the application named on the command line,
// then the installed share directories (host paths).
std::vector<std::string> ScreenLibraryPlaces(const CommandLine& line,
                                             const std::vector<std::string>& sharedDirs);

// Fills the fixed tables: BoxLine, TopFrame, MenuText, MenuOff; the colour
// set from the display type (or "/B"); the cursor; the mouse; the screen
// library from the first of ScreenLibraryPlaces that holds one. Without one
// a notice for row 25 is left in s.startNotice.
void InitProgram(Session& s, const CommandLine& line);

// Reads the command line into AppFileName/FormName and decides where the
// program starts. The forms of an application named with a directory are
// looked for in that directory (DataPath); a missing application or form
// leaves a notice in s.startNotice.
Next StartFromCommandLine(Session& s, const CommandLine& line);

}  // namespace vwk
