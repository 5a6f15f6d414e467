// A machine without a terminal, for the command-line tools that run the
// programs' file code (journals, forms) but never show a screen: no input
// ever arrives, a wait ends as closed input, and there is no printer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"

namespace vwk {

class NoTerminal : public Device {
 public:
  std::optional<InputEvent> poll() override { return std::nullopt; }
  void wait(const CellGrid&, std::optional<double>) override { throw InputClosed{}; }
  void present(const CellGrid&) override {}
  bool hasMouse() const override { return false; }
  bool colour() const override { return false; }
  int terminalRows() const override { return 25; }
  double monotonic() const override { return 0; }
  LocalTime localTime() const override { return {}; }
  void bell() override {}
  void play(std::string_view) override {}
  bool printerReady() override { return false; }
  bool printerWrite(std::string_view) override { return false; }
  int runShell(std::string_view) override { return -1; }
  int runProgram(const std::string&, const std::vector<std::string>&) override { return -1; }
};

}  // namespace vwk
