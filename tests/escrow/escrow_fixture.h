// Shared pieces of the escrow tests: a temporary working directory, a Pc
// whose device records the screen at every key read, file helpers and an
// independent little-endian record builder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/pc.h"
#include "tests/support/fake_device.h"
#include "tests/support/test_files.h"

namespace vwk::escrow::testing {

// A FakeDevice that keeps a copy of the screen each time a key is taken, so
// a test can see what was shown while the program waited for that key.
class RecordingDevice : public test::FakeDevice {
 public:
  const Pc* pc = nullptr;
  std::vector<std::vector<std::string>> screens;  // rows 1.. of page 0

  std::optional<InputEvent> poll() override {
    std::optional<InputEvent> e = FakeDevice::poll();
    if (e && e->kind == InputEvent::Kind::kKey && pc != nullptr) screens.push_back(Rows(*pc));
    return e;
  }

  static std::vector<std::string> Rows(const Pc& pc) {
    std::vector<std::string> rows;
    for (int r = 0; r < pc.screen.rows(); ++r) {
      std::string s;
      for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(pc.screen.charAt(0, r, c)));
      rows.push_back(s);
    }
    return rows;
  }
};

struct RecordingPc {
  RecordingDevice device;
  HostFiles files;
  Pc pc{device, files};
  RecordingPc() { device.pc = &pc; }
};

// Runs each test in a fresh temporary directory (the current directory).
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = scratch_.dir;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(Path(name).parent_path());
    std::ofstream out(Path(name), std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  vwk::test::ScratchDir scratch_{"escrow-test-"};
  std::filesystem::path dir_;

 private:
  std::filesystem::path old_;
};

// An 80-byte record put together byte by byte.
struct RawRecord {
  std::uint8_t leading = 0, mark = ' ';
  std::int16_t word2 = 0, date = 0;
  double amount = 0;
  std::string description, secondText;
  std::int16_t kind = 0, kind2 = 0;
  double balance = 0;

  std::string bytes() const {
    std::string b(80, '\0');
    b[0] = static_cast<char>(leading);
    b[1] = static_cast<char>(mark);
    Word(b, 2, word2);
    Word(b, 4, date);
    Double(b, 6, amount);
    Text(b, 14, 32, description);
    Text(b, 46, 22, secondText);
    Word(b, 68, kind);
    Word(b, 70, kind2);
    Double(b, 72, balance);
    return b;
  }
  static void Word(std::string& b, std::size_t at, std::int16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  static void Double(std::string& b, std::size_t at, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  static void Text(std::string& b, std::size_t at, std::size_t width, const std::string& t) {
    for (std::size_t i = 0; i < width; ++i) b[at + i] = i < t.size() ? t[i] : ' ';
  }
};

inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace vwk::escrow::testing
