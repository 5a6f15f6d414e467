// Starting the program that keystrokes left in the keyboard buffer spell,
// after this program has ended and the terminal is restored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vwk {

// The command spelled by keystrokes up to the first carriage return
// ("Vrpt\r" -> "Vrpt"); extended keys end it. Empty when none is spelled.
std::string CommandFromKeys(const std::vector<std::string>& keys);

// Absolute path of a program found through PATH. Only absolute PATH entries
// are searched: never the current directory, never an empty or relative
// entry. A name holding "/" is not searched. Empty when not found.
std::string FindInPath(std::string_view name, std::string_view pathVariable);

// The program a hand-off starts: the one of that name beside this program's
// own executable (in ownDirectory, when that is absolute) first, else the
// first found through the absolute entries of PATH. Empty when not found.
std::string FindHandOffProgram(std::string_view name, std::string_view ownDirectory,
                               std::string_view pathVariable);

// The directory holding this process's executable, or "" when unknown.
std::string OwnDirectory();

// Replaces this process with the command (its words split on blanks; no
// shell), followed by the further arguments as they are (a blank inside one
// stays part of it). Returns only on failure, after writing a message to
// standard error: the exit status to end with.
int ExecHandOff(const std::string& command, const std::vector<std::string>& arguments = {});

}  // namespace vwk
