// The host of a program run: the device it talks to, chosen from the
// environment, and the terminal put back on every way out.
//
// Usage in main():
//
//   int main(int argc, char** argv) {
//     vwk::HostFiles files;
//     std::unique_ptr<vwk::Host> host = vwk::OpenHost();  // may throw HostError
//     vwk::Pc pc(host->device(), files, host->device().terminalRows());
//     int status = 0;
//     try {
//       status = Run(pc, argc, argv);
//     } catch (const vwk::InputClosed&) {
//       // the terminal closed or the key script ran out: end quietly
//     }
//     host->finish(pc.screen);  // terminal restored (headless: final dump)
//     ...                       // anything printed or started from here on
//     return status;            // sees the normal terminal
//   }
//
// The destructor finishes too, so an exception leaving main's scope restores
// the terminal; signals and exit() restore it as well (terminal_device.h).
//
// Settings (environment variables):
//   VWK_KEYS           key script file: run headless from it instead of the
//                      terminal (format in headless_device.h)
//   VWK_SCREEN         headless: file for the screen dumps (text as UTF-8
//                      plus an attribute map) written at each <mark> and at
//                      the end
//   VWK_CLOCK          headless: fixed start "YYYY-MM-DD HH:MM:SS"
//                      (default 1990-07-04 10:30:00)
//   VWK_PRINTER        printer: a file to append to, or "|command args" to
//                      pipe into (no shell); unset: printer not ready
//   VWK_PRINTER_CP437  "1": printer gets code page 437 bytes, else UTF-8
//   VWK_NOMOUSE        "1": no pointing device, no mouse modes requested
//   VWK_QUIET          "1": no bell
//   VWK_ROWS           43 or 50: that many rows when the terminal is that
//                      tall, else 25
#pragma once

#include <memory>
#include <stdexcept>

#include "platform/cell_grid.h"
#include "platform/device.h"

namespace vwk {

// No terminal, a bad key script or a bad setting; what() says which.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual Device& device() = 0;
  virtual bool headless() const = 0;
  // Ends the run's use of the device: the terminal is restored (headless: the
  // final screen dump is written from this screen). Idempotent.
  virtual void finish(const CellGrid& screen) = 0;
  virtual void finish() = 0;
};

// Headless when VWK_KEYS names a key script, otherwise the terminal.
std::unique_ptr<Host> OpenHost();

}  // namespace vwk
