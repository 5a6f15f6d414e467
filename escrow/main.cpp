// escrow: moves money between a checkbook's checking and escrow accounts and
// reports on the escrow account.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "escrow/account_tool.h"
#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "platform/program_args.h"
#include "services/program_start.h"

namespace {

std::string Usage() {
  return "Usage: escrow [account] [/B]\n"
         "       escrow --export csv|ledger ACCOUNT [-o FILE]\n"
         "       escrow --check ACCOUNT\n"
         "\n"
         "  account  base name of a checkbook file (account.CHK) in the data location\n"
         "           of SETUP.DAT, or a path to one (DIR/account: DIR is the data\n"
         "           location); without it the checkbook files are listed to pick from\n"
         "  /B       monochrome colours (an argument of its own)\n"
         "  -h, --help  this text      --version  the version\n"
         "  --       ends the options (for a name beginning with -)\n"
         "  --export, --check  the account's journals out, and a check that its files\n"
         "           agree (either one alone prints its own usage)\n"
         "\n"
         "SETUP.DAT (current directory) holds the colours, the printer flag and the data\n"
         "location; vwk-setup writes it. Files of an account: name.CHK, name.ESC (created\n"
         "when missing), name.bal.\n"
         "\n" +
         vwk::TerminalSettingsHelp(
             "printer output and report files as code page 437 bytes\n"
             "                            (default UTF-8)",
             true);
}

}  // namespace

int main(int argc, char** argv) {
  vwk::StartProcess();
  if (argc > 1 && (std::strcmp(argv[1], "--export") == 0 || std::strcmp(argv[1], "--check") == 0))
    return vwk::escrow::RunAccountTool({argv + 1, argv + argc}, std::cout, std::cerr);
  const std::vector<std::string> argList = vwk::ArgumentList(argc, argv);
  const vwk::ProgramArgs args = vwk::ReadProgramArgs(argList, 1);
  if (args.action != vwk::ProgramArgs::Action::kRun)
    return vwk::ReportArgs(args, "escrow", Usage(), std::cout, std::cerr);

  vwk::escrow::EscrowState state;
  const char* cp437 = std::getenv("VWK_PRINTER_CP437");
  state.reportCp437 = cp437 != nullptr && std::strcmp(cp437, "1") == 0;
  return vwk::RunOnTerminal("escrow", [&](vwk::Pc& pc) {
    const vwk::escrow::RunResult result = vwk::escrow::RunEscrow(pc, state, argList);
    return vwk::TerminalEnd{result.status, result.message};
  });
}
