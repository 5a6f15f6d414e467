// The command line of a program that runs on the terminal (VWK-DB, escrow,
// and Vrpt's -h, --version and refusals; services/program_start.h shows a
// main() that uses it):
// every argument is one name, blanks and all. "/B" as an argument of its own
// chooses the monochrome colours; the names are taken in upper case, as the
// PC passed them. Options come first: -h/--help, --version; "--" ends them,
// so that a name may begin with "-". Any other argument beginning with "-"
// (before "--", wherever it stands) is an unknown option.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

struct ProgramArgs {
  enum class Action { kRun, kHelp, kVersion, kUnknownOption, kTooManyNames };
  Action action = Action::kRun;
  std::string unknownOption;       // the argument, for kUnknownOption
  bool monochrome = false;         // "/B" (any case) as an argument of its own
  std::vector<std::string> names;  // the other arguments in order, upper case
};

// More than `maxNames` names is kTooManyNames.
ProgramArgs ReadProgramArgs(std::span<const std::string> args, std::size_t maxNames = SIZE_MAX);

// What main does with an action other than kRun: the help text or the
// version line to standard output (status 0), or the complaint and the usage
// line (the first line of `help`) to `err` (status 2).
int ReportArgs(const ProgramArgs& args, std::string_view program, std::string_view help,
               std::ostream& out, std::ostream& err);

// The first thing main does, before any file is written: a file-size limit
// (ulimit -f) becomes a failed write like a full disk, which the program
// reports and undoes, instead of a signal that kills it mid-write.
void StartProcess();

// The arguments of main without the program's name.
std::vector<std::string> ArgumentList(int argc, char** argv);

// "PROGRAM: unknown option 'X'" and the usage line to `err`; returns the
// status of a misused command line (2). For the programs with their own
// option tables too (vwkforms, vwk-setup, Vrpt).
int UnknownOption(std::ostream& err, std::string_view program, std::string_view option,
                  std::string_view usageLine);

// Every refusal of a command line: "PROGRAM: COMPLAINT" and the usage line
// to `err`; returns 2.
int Refuse(std::ostream& err, std::string_view program, std::string_view complaint,
           std::string_view usageLine);

// The usage line of a help text: its first line.
std::string_view UsageLine(std::string_view help);

// True for an argument that looks like an option ("-x", "--x"); "-" alone
// is a name.
bool LooksLikeOption(std::string_view arg);

// The settings part of the help of a program on the terminal: what every
// such program reads from the environment. `cp437` tells what
// VWK_PRINTER_CP437=1 turns into code page 437 bytes for this program;
// `rows` lists VWK_ROWS.
std::string TerminalSettingsHelp(std::string_view cp437, bool rows);

// The status of a misused command line.
inline constexpr int kExitMisuse = 2;

}  // namespace vwk
