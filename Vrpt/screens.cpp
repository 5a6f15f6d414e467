/*
 * Opens the host, runs the report screens on a Pc built over its device, and turns whatever ends
 * them into an exit status. Failure text is kept in a string while the screens are up and printed
 * only after the host has been finished and released.
 */
#include "Vrpt/screens.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "Vrpt/definition.h"
#include "Vrpt/ui/program.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "platform/quit_signal.h"
#include "services/pc.h"

namespace vwk::report {

int RunScreens(const ScreenStart& start) {
  std::unique_ptr<Host> host;
  try {
    host = OpenHost();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vrpt: %s\n", e.what());
    return 2;
  }
  HostFiles files;
  Pc pc(host->device(), files, 25);
  int status = 0;
  std::string failure;
  try {
    // If input closes, status stays 0 and failure stays empty, so that counts as an ordinary end.
    status = RunReportScreens(pc, start);
  } catch (const InputClosed&) {
  } catch (const DosError& e) {
    failure = std::string(e.what()) + " (error " + std::to_string(e.number()) + ")";
    status = 1;
  } catch (const ReportError& e) {
    failure = e.message;
    status = 1;
  } catch (const std::exception& e) {
    failure = e.what();
    status = 1;
  }
  host->finish(pc.screen);
  host.reset();
  if (!failure.empty()) std::fprintf(stderr, "Vrpt: %s\n", failure.c_str());
  // Ended by SIGTERM, SIGHUP or SIGINT: 128 + the signal, as a shell shows it.
  if (quit::Requested() != 0) return quit::ExitStatus(status);
  return status;
}

}  // namespace vwk::report
