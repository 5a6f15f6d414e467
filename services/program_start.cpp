#include "services/program_start.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/quit_signal.h"

namespace vwk {

int RunOnTerminal(std::string_view program, const std::function<TerminalEnd(Pc&)>& run) {
  const std::string name(program);
  std::unique_ptr<Host> host;
  try {
    host = OpenHost();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    return 2;  // no terminal to run on: as for a command line that cannot run
  }
  HostFiles files;
  // Each wait for a key drops what is kept (WaitForInput), and these
  // programs change directory only through the host file layer.
  files.keepNamesBetweenWaits();
  Pc pc(host->device(), files, 25);
  TerminalEnd end;
  std::string failure;
  try {
    end = run(pc);
  } catch (const InputClosed&) {
  } catch (const DosError& e) {
    failure = std::string(e.what()) + " (error " + std::to_string(e.number()) + ")";
    end.status = 1;
  } catch (const std::exception& e) {
    failure = e.what();
    end.status = 1;
  }
  host->finish(pc.screen);
  host.reset();
  if (!failure.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.c_str());
  if (!end.message.empty()) std::fprintf(stderr, "%s\n", end.message.c_str());
  return quit::ExitStatus(end.status);
}

}  // namespace vwk
