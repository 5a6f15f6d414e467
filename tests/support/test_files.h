// Files for tests: array image files from words, whole files read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vwk::test {

// An array image file: the 7-byte header (0xFD, segment and offset 0, the
// data length) and the words, little-endian.
inline std::string ImageFile(const std::vector<std::int16_t>& words) {
  const std::size_t n = words.size() * 2;
  std::string file{'\xFD', 0, 0, 0, 0, static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  for (const auto v : words) {
    file += static_cast<char>(v & 0xFF);
    file += static_cast<char>((v >> 8) & 0xFF);
  }
  return file;
}

// The whole file (empty when it cannot be read).
inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vwk::test
