// A scripted device for unit tests: queued input events, a manual clock that
// jumps to the deadline when the program waits with nothing queued, the
// printer into a string. Waiting with nothing queued and no deadline throws
// InputClosed, so a test that runs out of keys ends instead of hanging.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/host_files.h"
#include "services/pc.h"

namespace vwk::test {

class FakeDevice : public Device {
 public:
  std::deque<InputEvent> events;
  double clock = 1000.0;  // monotonic seconds
  LocalTime time{1990, 7, 4, 10, 30, 0, 10 * 3600 + 30 * 60};
  bool mouse = true;
  bool isColour = true;
  int rows = 25;
  bool printerOn = true;
  std::string printed;
  int bells = 0;
  std::vector<std::string> music;
  int waits = 0;
  std::vector<std::string> programsRun;

  // Queues keys: each element is a PC key string.
  void keys(std::initializer_list<std::string> ks) {
    for (const auto& k : ks) events.push_back({InputEvent::Kind::kKey, k, false, 0, 0, 0});
  }
  // Queues the characters of a text as ordinary keys.
  void type(const std::string& text) {
    for (char c : text)
      events.push_back({InputEvent::Kind::kKey, std::string(1, c), false, 0, 0, 0});
  }
  // Queues a scan-code key.
  void ext(int scan) {
    events.push_back(
        {InputEvent::Kind::kKey, std::string{'\0', static_cast<char>(scan)}, false, 0, 0, 0});
  }
  // Queues a mouse event at a 0-based cell with the buttons held after it.
  void mouseAt(int row, int col, int buttons) {
    events.push_back({InputEvent::Kind::kMouse, {}, false, row, col, buttons});
  }

  std::optional<InputEvent> poll() override {
    if (events.empty()) return std::nullopt;
    InputEvent e = events.front();
    events.pop_front();
    return e;
  }
  // Waits with nothing queued before the input counts as closed even with a
  // deadline (a program that polls a clock would otherwise never end).
  int idleLimit = 100000;
  int idleWaits = 0;

  void wait(const CellGrid&, std::optional<double> deadline) override {
    ++waits;
    if (!events.empty()) {
      idleWaits = 0;
      return;
    }
    if (!deadline || ++idleWaits > idleLimit) throw InputClosed{};
    if (*deadline > clock) advance(*deadline - clock);
  }
  void present(const CellGrid&) override {}
  bool hasMouse() const override { return mouse; }
  bool colour() const override { return isColour; }
  int terminalRows() const override { return rows; }
  double monotonic() const override { return clock; }
  LocalTime localTime() const override { return time; }
  void bell() override { ++bells; }
  void play(std::string_view m) override { music.emplace_back(m); }
  bool printerReady() override { return printerOn; }
  bool printerWrite(std::string_view bytes) override {
    if (!printerOn) return false;
    printed.append(bytes);
    return true;
  }
  int runShell(std::string_view) override {
    programsRun.push_back("<shell>");
    return 0;
  }
  int runProgram(const std::string& path, const std::vector<std::string>&) override {
    programsRun.push_back(path);
    return 0;
  }

  void advance(double seconds) {
    clock += seconds;
    time.secondsSinceMidnight += seconds;
    int s = static_cast<int>(time.secondsSinceMidnight);
    time.hour = s / 3600 % 24;
    time.minute = s / 60 % 60;
    time.second = s % 60;
  }
};

// Keys reach the program only when it waits for one.
class TypistDevice : public FakeDevice {
 public:
  int released = 0;
  std::optional<InputEvent> poll() override {
    if (released == 0) return std::nullopt;
    --released;
    return FakeDevice::poll();
  }
  void wait(const CellGrid& screen, std::optional<double> deadline) override {
    if (!events.empty()) {
      ++waits;
      ++released;
      return;
    }
    FakeDevice::wait(screen, deadline);
  }
};

// A Pc over a FakeDevice and the host's files (drive C: = "/").
struct TestPc {
  FakeDevice device;
  HostFiles files;
  Pc pc{device, files};
};

}  // namespace vwk::test
