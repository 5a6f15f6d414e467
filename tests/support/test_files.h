// Files for tests: array image files from words, whole files read back, and
// scratch directories.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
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

// A fresh directory under the system's temporary one ("<prefix>XXXXXX"),
// removed with everything in it at the end.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::string t = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp: " + t);
    dir = t;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return dir / name; }
  // Writes the file, making the folders of `name` first.
  void Put(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Get(const std::string& name) const { return Slurp(dir / name); }

  std::filesystem::path dir;
};

}  // namespace vwk::test
