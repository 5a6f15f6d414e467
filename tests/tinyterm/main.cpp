// The tiny test program as an executable, for the tmux smoke test.
#include <cstdio>

#include "platform/host.h"
#include "platform/host_files.h"
#include "tests/tinyterm/tiny_program.h"

int main() {
  try {
    vwk::HostFiles files;
    std::unique_ptr<vwk::Host> host = vwk::OpenHost();
    vwk::Pc pc(host->device(), files, host->device().terminalRows());
    try {
      vwk::tiny::RunTinyProgram(pc);
    } catch (const vwk::InputClosed&) {
    }
    host->finish(pc.screen);
  } catch (const vwk::HostError& e) {
    std::fprintf(stderr, "vwk_tinyterm: %s\n", e.what());
    return 2;
  }
  return 0;
}
