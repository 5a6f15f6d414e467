// Shared pieces of the fuzz targets: a machine over a scripted device, a
// scratch directory for targets that read files, and key streams decoded
// from fuzz bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "services/files.h"
#include "tests/support/fake_device.h"

namespace vwk::fuzz {

// A directory of its own for the whole fuzzing process, removed at exit.
inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler still needs it after static destructors.
  static const std::string* const dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "vwkfuzzXXXXXX").string();
    if (!mkdtemp(t.data())) abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return new std::string(t + "/");
  }();
  return *dir;
}

inline void PutFile(const std::string& name, std::string_view bytes) {
  std::ofstream(ScratchDir() + name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void RemoveFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(ScratchDir() + name, ec);
}

// An array image file: the 7-byte header (0xFD, segment, offset, length)
// and the bytes of the data part.
inline std::string ImageFile(std::string_view data) {
  const std::size_t n = data.size();
  std::string f{
      '\xFD', 0, 0, 0, 0, static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)};
  f.append(data);
  return f;
}

inline std::vector<std::int16_t> Words(std::string_view bytes) {
  std::vector<std::int16_t> w(bytes.size() / 2);
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return w;
}

// Keys the editing code cares about, chosen by one fuzz byte each; the rest
// of the byte range types characters as they are.
inline void QueueKeys(test::FakeDevice& device, FuzzedDataProvider& in, std::size_t maxEvents) {
  static constexpr int kScans[] = {59,  60,  61,  62,  63,  64, 65, 66,  67,  68, 71, 72,
                                   73,  75,  77,  79,  80,  81, 82, 83,  84,  85, 15, 115,
                                   116, 119, 117, 132, 118, 30, 45, 104, 105, 94, 95};
  for (std::size_t i = 0; i < maxEvents && in.remaining_bytes() > 0; ++i) {
    const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
    if (b < 0x20 && b != 8 && b != 9 && b != 13 && b != 27) {
      device.ext(kScans[b % (sizeof kScans / sizeof kScans[0])]);
    } else if (b == 0xFF && in.remaining_bytes() >= 3) {
      const int row = in.ConsumeIntegralInRange<int>(0, 26);
      const int col = in.ConsumeIntegralInRange<int>(0, 81);
      const int buttons = in.ConsumeIntegralInRange<int>(0, 7);
      device.mouseAt(row, col, buttons);
    } else {
      device.events.push_back(
          {InputEvent::Kind::kKey, std::string(1, static_cast<char>(b)), false, 0, 0, 0});
    }
  }
}

}  // namespace vwk::fuzz
