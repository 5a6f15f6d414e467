// VWK-DB: the forms database.
#include <iostream>
#include <string>
#include <vector>

#include "VWK-DB/control/program.h"
#include "platform/handoff.h"
#include "platform/install_dirs.h"
#include "platform/program_args.h"
#include "platform/quit_signal.h"
#include "services/program_start.h"

namespace {

// The help text, naming the share directories this copy of the program
// actually searches (beside its bin/, then its configured prefix).
std::string Usage() {
  std::string shared;
  for (const std::string& dir : vwk::SharedDataDirectories()) {
    shared += (shared.empty() ? "" : ", then ") + dir;
  }
  if (shared.empty()) {
    shared = "none installed; looked for in";
    for (const std::string& dir : vwk::SharedDataCandidates()) shared += " " + dir;
  }
  return "Usage: VWK-DB [application] [form] [/B]\n"
         "\n"
         "  application  an application file (.VSL is added when no extension is given)\n"
         "  form         a form of that application to open at once\n"
         "  /B           monochrome colours (an argument of its own)\n"
         "  -h, --help   this text      --version  the version\n"
         "  --           ends the options (for a name beginning with -)\n"
         "\n"
         "Each argument is one name: quote a path with blanks in it.\n"
         "Forms, data and index files are those beside the application file.\n"
         "VWK-DB.Psl (banner, key legend, help screens) is taken from the current\n"
         "directory, else from beside the application file, else from the installed\n"
         "share directory (" +
         shared +
         ").\n"
         "\n" +
         vwk::TerminalSettingsHelp("printer output as code page 437 bytes (default UTF-8)", true);
}

}  // namespace

int main(int argc, char** argv) {
  vwk::StartProcess();
  const std::vector<std::string> argList = vwk::ArgumentList(argc, argv);
  const vwk::ProgramArgs args = vwk::ReadProgramArgs(argList, 2);
  if (args.action != vwk::ProgramArgs::Action::kRun)
    return vwk::ReportArgs(args, "VWK-DB", Usage(), std::cout, std::cerr);

  vwk::ProgramResult result;
  const int status = vwk::RunOnTerminal("VWK-DB", [&](vwk::Pc& pc) {
    result = vwk::RunForms(pc, argList);
    return vwk::TerminalEnd{};
  });
  // Ended by a signal or an error: no hand-off.
  if (status != 0 || vwk::quit::Requested() != 0) return status;
  const std::string command = vwk::CommandFromKeys(result.handOffKeys);
  if (!command.empty()) return vwk::ExecHandOff(command, result.handOffArgs);
  return 0;
}
