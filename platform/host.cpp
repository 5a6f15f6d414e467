/*
 * Chooses the device for a run from the environment and wraps it in a host that owns it.
 * OpenHost() builds one of the two hosts, and standard exceptions raised on the way reach the
 * caller as HostError. Both hosts finish again on destruction, so the devices must accept a
 * repeated restore() or finish().
 */
#include "platform/host.h"

#include <csignal>
#include <cstdlib>

#include "platform/headless_device.h"
#include "platform/terminal_device.h"

namespace vwk {

namespace {

class TerminalHost : public Host {
 public:
  explicit TerminalHost(std::unique_ptr<TerminalDevice> d) : device_(std::move(d)) {}
  // Runs while device_ is still alive, since members are destroyed after this body.
  ~TerminalHost() override { finish(); }
  Device& device() override { return *device_; }
  bool headless() const override { return false; }
  void finish(const CellGrid&) override { finish(); }
  void finish() override { device_->restore(); }

 private:
  std::unique_ptr<TerminalDevice> device_;
};

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(std::unique_ptr<HeadlessDevice> d) : device_(std::move(d)) {}
  ~HeadlessHost() override { finish(); }
  Device& device() override { return *device_; }
  bool headless() const override { return true; }
  void finish(const CellGrid& screen) override {
    // Presented before finish(), so that the final dump shows this screen.
    device_->present(screen);
    device_->finish();
  }
  void finish() override { device_->finish(); }

 private:
  std::unique_ptr<HeadlessDevice> device_;
};

}  // namespace

std::unique_ptr<Host> OpenHost() {
  // A printer command that ends early must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  const char* keys = std::getenv("VWK_KEYS");
  try {
    // An empty VWK_KEYS counts as unset and selects the terminal.
    if (keys && *keys)
      return std::make_unique<HeadlessHost>(
          std::make_unique<HeadlessDevice>(HeadlessOptions::FromEnvironment()));
    return std::make_unique<TerminalHost>(
        TerminalDevice::Open(TerminalOptions::FromEnvironment(), PrinterSink::FromEnvironment()));
  } catch (const HostError&) {
    // HostError is a std::exception too; without this handler the next one would rebuild it from
    // its text.
    throw;
  } catch (const std::exception& e) {
    throw HostError(e.what());
  }
}

}  // namespace vwk
