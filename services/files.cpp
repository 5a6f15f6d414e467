// File-system queries, array image files and the small array helpers.
#include "services/files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/error.h"

namespace vwk {

namespace {

// The DOS name buffer holds 64 characters; longer or empty names fail.
constexpr std::size_t kMaxName = 64;
// One marker byte and three 16-bit words: 1 + 3 * 2 = 7.
constexpr std::int64_t kImageHeader = 7;
// The largest length the header's 16-bit length word can hold.
constexpr std::size_t kMaxImageData = 65535;

bool NameFits(std::string_view name) {
  return !name.empty() && name.size() <= kMaxName;
}

// Matches of a pattern; any failure (bad name, unmapped drive) finds nothing.
std::vector<DirEntry> Find(Pc& pc, std::string_view pattern) {
  if (!NameFits(pattern)) return {};
  try {
    return pc.files.find(pattern);
  } catch (const DosError&) {
    return {};
  }
}

}  // namespace

bool FEXISTS(Pc& pc, std::string_view nameOrPattern) {
  return !Find(pc, nameOrPattern).empty();
}

int FCOUNT(Pc& pc, std::string_view pattern) {
  const std::size_t n = Find(pc, pattern).size();
  // Capped to the 16-bit range: 40000 matches are reported as 32767.
  return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<std::int16_t>::max()));
}

// With a pattern, the size is that of the first match, capped at the largest 32-bit value.
std::int32_t FSIZE(Pc& pc, std::string_view nameOrPattern) {
  const auto found = Find(pc, nameOrPattern);
  if (found.empty()) return -1;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(found.front().size, std::numeric_limits<std::int32_t>::max()));
}

void DIRNAMES(Pc& pc, std::vector<std::string>& list) {
  if (list.empty()) return;
  const auto found = Find(pc, list[0]);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::size_t slot = i + 1;
    if (slot >= list.size() || list[slot].size() < 12) return;
    // Names are cut or padded to exactly 12 characters, so a shorter name leaves no rest of an
    // older one. Text behind the twelfth character stays, and so do slots past the last match.
    std::string name = found[i].name.substr(0, 12);
    name.resize(12, ' ');
    list[slot].replace(0, 12, name);
  }
}

namespace {

// A name written as a Linux path (it holds "/"): every component is a name
// of its own. "." and ".." name directories; a blank may stand inside a
// component (not at its ends); a component has at most one dot, not first;
// the DOS wildcard and separator characters stay refused.
bool ValidHostPath(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    // Without a further separator the search gives npos, which min turns into the end of the name.
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    const bool last = end == name.size();
    if (part.empty()) {
      // Only an absolute path begins with an empty component.
      if (start != 0 || last) return false;
    } else if (part == "." || part == "..") {
      // The path must end in a file name, so "../A" passes and "A/.." does not.
      if (last) return false;
    } else {
      if (part.front() == ' ' || part.back() == ' ' || part.front() == '.') return false;
      bool dotSeen = false;
      for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (std::strchr("\"[]*?|<>+=;,", c) != nullptr) return false;
        if (c == '.') {
          if (dotSeen) return false;
          dotSeen = true;
        } else if (c == ':') {
          // A drive letter: "C:/DATA".
          const char d = name[0];
          // start + i is the position in the whole name, so a colon passes only as its second
          // character, after a letter.
          if (start + i != 1 || !((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return false;
        }
      }
    }
    if (last) return true;
    start = end + 1;
  }
}

}  // namespace

bool VALIDFN(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string_view::npos) return ValidHostPath(name);
  bool dotSeen = false;
  char prev = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto u = static_cast<unsigned char>(c);
    // Blanks are refused here along with control characters, unlike inside a Linux path.
    if (u < 0x21) return false;
    if (std::strchr("\"[]*?|<>+=;,", c) != nullptr) return false;
    // "/" separates directories as "\" does.
    const bool separator = c == '\\' || c == '/';
    if (c == '.') {
      if (i == 0 || prev == '\\' || prev == '/' || prev == ':' || dotSeen) return false;
      dotSeen = true;
    } else if (separator) {
      // dotSeen is not reset between directories, so only the last part may hold a dot: "A\B.C"
      // passes, "A.B\C" fails.
      if (dotSeen || prev == '\\' || prev == '/') return false;
    } else if (c == ':') {
      const char d = name[0];
      if (i != 1 || !((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return false;
    }
    prev = c;
  }
  // A name that ends in a colon or separator, such as "C:" or "DATA\", names no file.
  return prev != ':' && prev != '\\' && prev != '/';
}

// Only the first character of drive counts, in either case. An empty string passes letter 0 on to
// freeSpace; a non-letter or a DOS error gives 0, which looks the same as a full disk.
std::int64_t FREESPC(Pc& pc, std::string_view drive) {
  char letter = 0;
  if (!drive.empty()) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    if (letter < 'A' || letter > 'Z') return 0;
  }
  try {
    return pc.files.freeSpace(letter);
  } catch (const DosError&) {
    return 0;
  }
}

int CURDRIVE(Pc& pc) {
  return static_cast<unsigned char>(pc.files.currentDrive());
}

std::string ReadFileStart(Pc& pc, std::string_view name, std::int64_t maxBytes) {
  const int handle = pc.files.open(name, OpenHow::kRead);
  std::string content;
  try {
    // maxBytes must not be negative, since the next line casts the result to an unsigned size.
    const std::int64_t length = std::min(pc.files.length(handle), maxBytes);
    content.resize(static_cast<std::size_t>(length));
    // The second resize cuts the string to the bytes really read, should the read come up short.
    content.resize(pc.files.readAt(handle, 0, content.data(), content.size()));
  } catch (...) {
    pc.files.close(handle);
    throw;
  }
  pc.files.close(handle);
  return content;
}

// The header is skipped, not checked. False means that the name does not fit or the file cannot be
// opened; a short file or a failed read still gives true, and the words not read keep their old
// values.
bool LOADIMG(Pc& pc, std::string_view name, std::span<std::int16_t> buffer) {
  if (!NameFits(name)) return false;
  int handle = -1;
  try {
    handle = pc.files.open(name, OpenHow::kRead);
  } catch (const DosError&) {
    return false;
  }
  // Each element takes two bytes, so 10 elements leave room for 20 bytes.
  const std::size_t room = std::min(buffer.size() * 2, kMaxImageData);
  // Not zeroed: only the bytes read are used.
  const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[room]);
  std::size_t got = 0;
  try {
    got = pc.files.readAt(handle, kImageHeader, bytes.get(), room);
  } catch (const DosError&) {
    got = 0;  // a failed read leaves the buffer as it was
  }
  try {
    pc.files.close(handle);
  } catch (const DosError&) {
  }
  // Words low byte first; an odd last byte replaces only the low byte of
  // its word.
  const std::size_t words = got / 2;
  for (std::size_t w = 0; w < words; ++w) {
    buffer[w] = static_cast<std::int16_t>(bytes[2 * w] | (bytes[2 * w + 1] << 8));
  }
  // With 5 bytes read, words 0 and 1 are complete and byte 4 goes into word 2. That word exists,
  // because an odd count is always smaller than the buffer's even size in bytes.
  if (got % 2 != 0) {
    const auto word = static_cast<std::uint16_t>(buffer[words]);
    buffer[words] = static_cast<std::int16_t>((word & 0xFF00u) | bytes[got - 1]);
  }
  return true;
}

void SaveImage(Pc& pc, std::string_view name, std::span<const std::int16_t> buffer,
               int lengthBytes) {
  if (!NameFits(name)) throw DosError(err::kBadFileName, std::string(name));
  // The test for a negative length must come first, as the casts after it would turn one into a
  // huge number.
  if (lengthBytes < 0 || static_cast<std::size_t>(lengthBytes) > kMaxImageData ||
      static_cast<std::size_t>(lengthBytes) > buffer.size() * 2) {
    throw DosError(err::kIllegalFunctionCall,
                   std::string(name) + ": more than an image file can hold");
  }
  const auto length = static_cast<std::size_t>(lengthBytes);
  // Marker, segment and offset words (zero: never read back), length word.
  std::vector<std::uint8_t> image{0xFD,
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(length & 0xFF),
                                  static_cast<std::uint8_t>(length >> 8)};
  // Keeps the seven header bytes and appends zeroed room for the data.
  image.resize(kImageHeader + length);
  // Words low byte first; an odd length ends with a low byte.
  std::uint8_t* out = image.data() + kImageHeader;
  for (std::size_t w = 0; w < length / 2; ++w) {
    const auto word = static_cast<std::uint16_t>(buffer[w]);
    out[2 * w] = static_cast<std::uint8_t>(word & 0xFF);
    out[2 * w + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  if (length % 2 != 0) out[length - 1] = static_cast<std::uint8_t>(buffer[length / 2] & 0xFF);
  std::string temporary;
  int handle = pc.files.createTemporary(name, temporary);
  try {
    // The order matters: the content is synced before the new file takes over the name, so that
    // the name does not point to half-written data after a crash.
    pc.files.writeAt(handle, 0, image.data(), image.size());
    pc.files.sync(handle);
    pc.files.close(handle);
    // Marks the handle as closed, so that a failing replace does not make the handler close it
    // again.
    handle = -1;
    pc.files.replace(temporary, name);
  } catch (const DosError&) {
    try {
      if (handle >= 0) pc.files.close(handle);
      pc.files.remove(temporary);
    } catch (const DosError&) {
    }
    // Passes on the error that stopped the save, not one raised while cleaning up.
    throw;
  }
  // Puts the changed directory entry on the disk as well. It stands outside the try because the
  // temporary name is gone by now and nothing is left to clean up.
  pc.files.syncDirectory(name);
}

bool SAVEIMG(Pc& pc, std::string_view name, std::span<const std::int16_t> buffer, int lengthBytes) {
  try {
    SaveImage(pc, name, buffer, lengthBytes);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

int SRCHINT(std::span<const std::int16_t> array, std::size_t start, int count, int value,
            bool backward, int mode) {
  if (count <= 0 || start >= array.size()) return -1;
  // Going backward, element 0 is included: from start 2 there are three elements, 2, 1 and 0.
  const std::size_t available = backward ? start + 1 : array.size() - start;
  const std::size_t n = std::min(static_cast<std::size_t>(count), available);
  for (std::size_t k = 0; k < n; ++k) {
    const int element = array[backward ? start - k : start + k];
    const bool hit = mode == 0 ? element == value : mode > 0 ? element >= value : element <= value;
    // The result is the distance from start, not an array index: a backward search from 5 that
    // hits element 3 gives 2.
    if (hit) return static_cast<int>(k);
  }
  return -1;
}

// Walks down from position count. With last 7 and count 3, positions 3, 2 and 1 are elements 7, 6
// and 5; if 7 is empty and 6 is not, the result is 2.
int LASTUSED(std::span<const std::string> array, std::size_t last, int count) {
  for (int position = count; position >= 1; --position) {
    // Element of this position: `last` is position `count`.
    const auto back = static_cast<std::size_t>(count - position);
    // Stops before the unsigned subtraction below would wrap round past element 0.
    if (back > last) break;
    const std::size_t index = last - back;
    // Elements past the end of the array count as empty.
    if (index < array.size() && !array[index].empty()) return position;
  }
  return 0;
}

}  // namespace vwk
