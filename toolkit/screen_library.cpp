/*
 * Looks up stored screen images by name in a word array and copies them to page 0. Word 0 holds
 * the number of entries, the directory follows from word 11, and each entry points to its cells
 * elsewhere in the same array. EntryCount limits the directory to what fits, and ImageOf checks an
 * entry before its cells are used. FINDSCRN combines both checks with the name comparison, and
 * SHOWSCRN builds on its result.
 */
#include "toolkit/screen_library.h"

#include <algorithm>

#include "services/screen.h"

namespace vwk {

namespace {

// Three numbers followed by the name, one character per word.
constexpr std::size_t kEntryWords = 11;
constexpr std::size_t kNameWords = 8;

std::size_t Word(std::span<const std::int16_t> library, std::size_t index) {
  // Words are signed, but start, count and offset may exceed 32767: a stored -32768 means 32768.
  // Without the cast it would become a huge index.
  return static_cast<std::uint16_t>(library[index]);
}

// Number of directory entries that lie wholly inside the array.
std::size_t EntryCount(std::span<const std::int16_t> library) {
  // Two blocks of 11 words are the least that can hold the count and entry 1.
  if (library.size() < 2 * kEntryWords || library[0] <= 0) return 0;
  const auto declared = static_cast<std::size_t>(library[0]);
  // Entry i occupies words 11i .. 11i + 10.
  const std::size_t fitting = library.size() / kEntryWords - 1;
  // An array of 100 words has room for 100 / 11 - 1 = 8 entries, whatever number it declares.
  return std::min(declared, fitting);
}

struct Image {
  std::size_t start = 0;
  int count = 0;
  int position = 0;
};

// The image of entry i, when it lies inside the array and starts on a cell of
// the screen memory.
bool ImageOf(std::span<const std::int16_t> library, std::size_t i, Image& image) {
  const std::size_t base = kEntryWords * i;
  const std::size_t start = Word(library, base);
  const std::size_t count = Word(library, base + 1);
  const std::size_t position = Word(library, base + 2);
  // Testing start first keeps the subtraction from wrapping below zero.
  if (start >= library.size() || count > library.size() - start) return false;
  if (position % 2 != 0) return false;
  image = {start, static_cast<int>(count), static_cast<int>(position)};
  return true;
}

// The stored name ends at the first zero word or after eight. Whole words are compared, and blanks
// count, so a name of more than eight characters matches no entry.
bool NameMatches(std::span<const std::int16_t> library, std::size_t i, std::string_view name) {
  const std::size_t base = kEntryWords * i + 3;
  std::size_t length = 0;
  while (length < kNameWords && library[base + length] != 0) ++length;
  if (length != name.size()) return false;
  for (std::size_t j = 0; j < length; ++j) {
    if (library[base + j] != static_cast<unsigned char>(name[j])) return false;
  }
  return true;
}

}  // namespace

int FINDSCRN(std::string_view name, std::span<const std::int16_t> library) {
  const std::size_t n = EntryCount(library);
  Image image;
  for (std::size_t i = 1; i <= n; ++i) {
    // An entry with an unusable image is passed over, so a later one of the same name can still be
    // found.
    if (NameMatches(library, i, name) && ImageOf(library, i, image)) return static_cast<int>(i);
  }
  return 0;
}

bool SHOWSCRN(Pc& pc, std::string& name, std::span<const std::int16_t> library) {
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
  }
  for (char& c : name) {
    // Only a to z are raised. The caller's string is changed even when no screen is found.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const int i = FINDSCRN(name, library);
  if (i == 0) return false;
  Image image;
  // The result needs no test, because FINDSCRN returns only entries that passed this same check.
  ImageOf(library, static_cast<std::size_t>(i), image);
  BUFTOSCR(pc, library, image.start, image.position, image.count, false);
  return true;
}

// Entries with an unusable image are listed too, which keeps names[i] in step with entry i.
// names[0] and elements beyond the last entry are left as they were.
void SCRNAMES(std::span<std::string> names, std::span<const std::int16_t> library) {
  const std::size_t n = EntryCount(library);
  for (std::size_t i = 1; i <= n && i < names.size(); ++i) {
    std::string text(kNameWords, ' ');
    const std::size_t base = kEntryWords * i + 3;
    for (std::size_t j = 0; j < kNameWords; ++j) {
      const std::int16_t code = library[base + j];
      // A zero ends the name, and the rest stays blank.
      if (code <= 0) break;
      text[j] = static_cast<char>(code & 0xFF);
    }
    names[i] = std::move(text);
  }
}

}  // namespace vwk
