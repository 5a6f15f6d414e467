// The start and the end every program on the terminal shares (VWK-DB, escrow,
// Vrpt's screens; a new program adopts it the same way):
//
//   int main(int argc, char** argv) {
//     vwk::StartProcess();  // first: before any file is written
//     const std::vector<std::string> argList = vwk::ArgumentList(argc, argv);
//     const vwk::ProgramArgs args = vwk::ReadProgramArgs(argList, kMaxNames);
//     if (args.action != vwk::ProgramArgs::Action::kRun)
//       return vwk::ReportArgs(args, "NAME", kHelp, std::cout, std::cerr);
//     return vwk::RunOnTerminal("NAME", [&](vwk::Pc& pc) {
//       return vwk::TerminalEnd{Run(pc, args), {}};
//     });
//   }
//
// ReportArgs (platform/program_args.h) gives every program the same -h and
// --help (the whole help text, status 0), --version ("NAME VERSION", status
// 0) and refusal ("NAME: unknown option 'X'" and the usage line, the first
// line of the help, status 2). A program with options of its own (Vrpt) reads
// them itself and still answers these through ReportArgs and UnknownOption.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/program_args.h"
#include "services/pc.h"

namespace vwk {

// What a run leaves for after the terminal is put back.
struct TerminalEnd {
  int status = 0;
  std::string message;  // printed as it is on standard error, when not empty
};

// Opens the terminal (or the headless device of VWK_KEYS), runs `run` on a
// Pc of 25 rows and restores the terminal on every way out, then tells on
// standard error what went wrong: "NAME: what" for an error that ended the
// run (a DosError with its number), then the run's message. The terminal
// closing or the key script running out ends the run quietly. Returns the
// run's status, 1 after an error, 2 when there is no terminal, and 128 + the
// signal when SIGTERM, SIGHUP or SIGINT ended the program.
int RunOnTerminal(std::string_view program, const std::function<TerminalEnd(Pc&)>& run);

}  // namespace vwk
