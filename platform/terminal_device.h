// The real terminal. terminfo (through the curses library) gives the
// capabilities, the colour count and the alternate screen (its strings sent
// with their padding interpreted); NO_COLOR turns colour off; the frames are
// written by the Presenter in one write each; input is read raw from the
// terminal and decoded by the KeyDecoder.
//
// - Waiting blocks in poll() on the terminal and a self-pipe that the signal
//   handlers write to, with the deadline as the timeout: no periodic wake-ups.
// - SIGWINCH re-reads the size and repaints. A terminal up to two rows
//   shorter than the grid shows a view of it that keeps the first and last
//   rows and the cursor's row (screen_view.h). A smaller terminal shows a plain notice and waits
//   for a resize; keys typed meanwhile are dropped, except q, Esc and Ctrl+C, which end the program
//   (QuitRequested).
// - The terminal is restored on every way out: the destructor, SIGINT,
//   SIGTERM and SIGHUP (the program is ended at its next wait as if the
//   terminal had closed, and main() returns 128 + the signal; a second such
//   signal ends it at once), crash signals (restored, then the signal's
//   default action), and exit(). Waits on the printer pipe and on a child
//   program give way to these signals too (quit_signal.h).
// - Ctrl+Z suspends with the terminal restored and repaints on resume. Ctrl+C
//   is an ordinary key (code 3), as on the PC.
// - Child programs run with the terminal restored and the program's own
//   SIGINT/SIGQUIT ignored; afterwards full-screen mode is re-entered and the
//   next frame is a full repaint. SIGTERM or SIGHUP while a child runs is
//   passed on to it (SIGKILL after 2 s) and ends the program.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/key_decoder.h"
#include "platform/presenter.h"
#include "platform/printer_sink.h"
#include "platform/terminfo.h"

namespace vwk {

struct TerminalOptions {
  bool mouse = true;       // false: VWK_NOMOUSE=1, no mouse modes requested
  bool quiet = false;      // VWK_QUIET=1: no bell
  int requestedRows = 25;  // VWK_ROWS
  bool noColour = false;   // NO_COLOR set and not empty: no colour is sent
  // Delay after which a lone ESC is the Esc key.
  double escapeTimeout = 0.025;
  static TerminalOptions FromEnvironment();
};

class TerminalDevice : public Device {
 public:
  // Opens the controlling terminal (/dev/tty) and enters full-screen mode.
  // Throws std::runtime_error when there is no terminal, or when its type
  // ($TERM) is unknown or cannot address the cursor; nothing has been written
  // to it then. One per process.
  static std::unique_ptr<TerminalDevice> Open(TerminalOptions options, PrinterSink printer);
  ~TerminalDevice() override;

  // Leaves full-screen mode and restores the terminal (idempotent).
  void restore();

  std::optional<InputEvent> poll() override;
  void wait(const CellGrid& screen, std::optional<double> deadline) override;
  void present(const CellGrid& screen) override;
  bool hasMouse() const override { return mouse_; }
  bool colour() const override { return colours_ > 0; }
  int terminalRows() const override;
  int visibleRows() const override;
  double monotonic() const override;
  LocalTime localTime() const override;
  void bell() override;
  void play(std::string_view music) override;
  bool printerReady() override { return printer_.ready(); }
  // A write cut short by SIGTERM or SIGHUP ends the program (InputClosed).
  bool printerWrite(std::string_view bytes) override {
    const bool ok = printer_.write(bytes);
    if (!ok) handleSignals();
    return ok;
  }
  int runShell(std::string_view banner) override;
  int runProgram(const std::string& path, const std::vector<std::string>& args) override;

 private:
  TerminalDevice(int fd, TerminalOptions options, PrinterSink printer, const TerminalCaps& caps);
  void enter();
  void readSize();
  bool tooSmall(const CellGrid& screen) const;
  void showNotice(const CellGrid& screen);
  void handleSignals();
  void readInput();
  void resolveEscape();
  void accept(std::vector<InputEvent>& events);
  void writeOut(const std::string& bytes);
  int runChild(const std::string& path, const std::vector<std::string>& args,
               std::string_view banner);

  int fd_;
  TerminalOptions options_;
  PrinterSink printer_;
  KeyDecoder decoder_;
  Presenter presenter_;
  std::deque<InputEvent> queue_;
  std::string pendingOut_;  // bell etc., sent with the next frame
  int rows_ = 25, cols_ = 80;
  int colours_ = 16;
  bool mouse_ = false;
  bool noticeShown_ = false;
  bool smallNow_ = false;
  bool quitRequested_ = false;  // a quit key on the notice
  double escapeDeadline_ = 0;
  bool restored_ = false;
};

}  // namespace vwk
