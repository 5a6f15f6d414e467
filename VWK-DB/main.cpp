// VWK-DB: the forms database.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "VWK-DB/control/program.h"
#include "platform/error.h"
#include "platform/handoff.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/install_dirs.h"
#include "platform/program_args.h"
#include "platform/quit_signal.h"
#include "services/pc.h"

namespace {

// The help text, naming the share directories this copy of the program
// actually searches (beside its bin/, then its configured prefix).
std::string Usage() {
  // The directories are joined in the order they are searched, so two of them read as "A, then B"
  // in the help text.
  std::string shared;
  for (const std::string& dir : vwk::SharedDataDirectories()) {
    shared += (shared.empty() ? "" : ", then ") + dir;
  }
  // With no share directory installed, the text lists the candidate places instead, so the user
  // learns where one was looked for.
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
         "\n"
         "Settings (environment variables):\n"
         "  VWK_DRIVE_A..VWK_DRIVE_Z  host directory of a drive letter (C: is / by default)\n"
         "  VWK_PRINTER               file to append printer output to, or \"|command args\"\n"
         "  VWK_PRINTER_CP437=1       printer output as code page 437 bytes (default UTF-8)\n"
         "  VWK_NOMOUSE=1             no mouse      VWK_QUIET=1  no bell\n"
         "  VWK_ROWS=43|50            taller screen when the terminal has the rows\n"
         "  VWK_KEYS, VWK_SCREEN, VWK_CLOCK  headless run from a key script (for tests)\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) is a failed write like a full disk, which
  // the program reports and undoes, not a signal that kills it mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> argList = vwk::ArgumentList(argc, argv);
  const vwk::ProgramArgs args = vwk::ReadProgramArgs(argList, 2);
  // Any action but a run ends here, before OpenHost, so printing the help text needs no host.
  if (args.action != vwk::ProgramArgs::Action::kRun)
    return vwk::ReportArgs(args, "VWK-DB", Usage(), std::cout, std::cerr);

  // Declared outside the try block because the host must outlive it and be destroyed at a chosen
  // point further down.
  std::unique_ptr<vwk::Host> host;
  try {
    host = vwk::OpenHost();
  } catch (const std::exception& e) {
    // Status 2 means that the host could not be opened; a failure once the forms are running gives
    // 1.
    std::fprintf(stderr, "VWK-DB: %s\n", e.what());
    return 2;
  }
  vwk::HostFiles files;
  vwk::Pc pc(host->device(), files, 25);
  vwk::ProgramResult result;
  // A failure is kept as text while the host is open and printed only after it is gone.
  std::string failure;
  int status = 0;
  // InputClosed counts as an ordinary end: its handler is empty, so the failure text stays empty
  // and the status 0. DosError has a handler of its own to add the number, so error 53 ends in "
  // (error 53)".
  try {
    result = vwk::RunForms(pc, argList);
  } catch (const vwk::InputClosed&) {
  } catch (const vwk::DosError& e) {
    failure = std::string(e.what()) + " (error " + std::to_string(e.number()) + ")";
    status = 1;
  } catch (const std::exception& e) {
    failure = e.what();
    status = 1;
  }
  // The host gets the last screen while it still exists and is then destroyed. Both steps come
  // before the messages on stderr and before ExecHandOff, so neither runs with the host still
  // open.
  host->finish(pc.screen);
  host.reset();
  // Ended by SIGTERM, SIGHUP or SIGINT: 128 + the signal, as a shell shows
  // it, and no hand-off.
  if (vwk::quit::Requested() != 0) {
    if (!failure.empty()) std::fprintf(stderr, "VWK-DB: %s\n", failure.c_str());
    return vwk::quit::ExitStatus(status);
  }
  // A failed run makes no hand-off: when RunForms threw, the result was never assigned.
  if (!failure.empty()) {
    std::fprintf(stderr, "VWK-DB: %s\n", failure.c_str());
    return status;
  }
  const std::string command = vwk::CommandFromKeys(result.handOffKeys);
  if (!command.empty()) return vwk::ExecHandOff(command, result.handOffArgs);
  return status;
}
