// escrow: moves money between a checkbook's checking and escrow accounts and
// reports on the escrow account.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "escrow/account_tool.h"
#include "escrow/escrow_startup.h"
#include "escrow/escrow_state.h"
#include "platform/device.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/program_args.h"
#include "platform/quit_signal.h"
#include "services/pc.h"

namespace {

constexpr const char* kUsage =
    "Usage: escrow [account] [/B]\n"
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
    "\n"
    "Settings (environment variables):\n"
    "  VWK_DRIVE_A..VWK_DRIVE_Z  host directory of a drive letter (C: is / by default)\n"
    "  VWK_PRINTER               file to append printer output to, or \"|command args\"\n"
    "  VWK_PRINTER_CP437=1       printer output and report files as code page 437 bytes\n"
    "                            (default UTF-8)\n"
    "  VWK_NOMOUSE=1             no mouse      VWK_QUIET=1  no bell\n"
    "  VWK_ROWS=43|50            taller screen when the terminal has the rows\n"
    "  VWK_KEYS, VWK_SCREEN, VWK_CLOCK  headless run from a key script (for tests)\n";

}  // namespace

// Account tool runs and argument reports return before a host is opened. A normal run opens the
// host, runs the program, closes the host and only then prints what went wrong.
int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) is a failed write like a full disk, which
  // the program reports and undoes, not a signal that kills it mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only the first argument is tested, so these options must come before anything else. The tool
  // receives the arguments from the option onward, without the program name.
  if (argc > 1 && (std::strcmp(argv[1], "--export") == 0 || std::strcmp(argv[1], "--check") == 0))
    return vwk::escrow::RunAccountTool({argv + 1, argv + argc}, std::cout, std::cerr);
  const std::vector<std::string> argList = vwk::ArgumentList(argc, argv);
  const vwk::ProgramArgs args = vwk::ReadProgramArgs(argList, 1);
  if (args.action != vwk::ProgramArgs::Action::kRun)
    return vwk::ReportArgs(args, "escrow", kUsage, std::cout, std::cerr);

  std::unique_ptr<vwk::Host> host;
  try {
    // A failure here ends with status 2, apart from the 1 used for errors during the run.
    host = vwk::OpenHost();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "escrow: %s\n", e.what());
    return 2;
  }
  vwk::HostFiles files;
  // pc works on the host's device, so it must not be used once host is reset below.
  vwk::Pc pc(host->device(), files, 25);
  vwk::escrow::EscrowState state;
  const char* cp437 = std::getenv("VWK_PRINTER_CP437");
  // Only the exact value "1" switches this on. Unset, empty, "0" or "yes" all leave it off.
  state.reportCp437 = cp437 != nullptr && std::strcmp(cp437, "1") == 0;

  // Declared outside the try block so that the code after it can report them whichever way the run
  // ends.
  vwk::escrow::RunResult result;
  std::string failure;
  try {
    // InputClosed is an ordinary end: it leaves no failure text and the result at its defaults.
    // DosError has its own handler so that its number can be added to the message.
    result = vwk::escrow::RunEscrow(pc, state, argList);
  } catch (const vwk::InputClosed&) {
  } catch (const vwk::DosError& e) {
    failure = std::string(e.what()) + " (error " + std::to_string(e.number()) + ")";
    result.status = 1;
  } catch (const std::exception& e) {
    failure = e.what();
    result.status = 1;
  }
  // finish receives the last screen contents, so it must run before the reset destroys the host.
  // The messages wait until after both, so they are not written while the host still holds the
  // screen.
  host->finish(pc.screen);
  host.reset();
  if (!failure.empty()) std::fprintf(stderr, "escrow: %s\n", failure.c_str());
  if (!result.message.empty()) std::fprintf(stderr, "%s\n", result.message.c_str());
  // Ended by SIGTERM, SIGHUP or SIGINT: 128 + the signal, as a shell shows it.
  return vwk::quit::ExitStatus(result.status);
}
