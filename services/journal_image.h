// The bytes of a journal file (see journal.h): how a change is written down,
// and how a journal found on the disk is read and judged before one byte of
// it is trusted.
//
// A journal names nothing: whoever reads it says which files it may touch
// (the ones its own name stands for, by base name, in its own folder) and
// how long they are now. A journal that speaks of any other file, holds a
// folder or drive in a name, a length or place no change of these files
// could have left, or whose frame or checksum is wrong, is refused as a
// whole. The checksum is there to find a journal a crash left half written;
// it is no seal (a journal planted by someone who can write the folder can
// carry a right one), which is why the names and lengths are checked too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vwk {

struct JournalEntry {
  enum class Kind { kLength, kOldBytes, kNewBytes };
  Kind kind = Kind::kLength;
  std::string file;          // base name, no folder
  std::int64_t offset = -1;  // bytes entries: where they lie
  std::int64_t length = 0;   // length entries: the file's old length
  std::string bytes;
};

// One of the files a journal may touch, and its length now (-1: missing).
struct JournalTarget {
  std::string file;  // base name
  std::int64_t length = -1;
};

// Largest journal file read at all.
inline constexpr std::int64_t kMaxJournalBytes = 256 * 1024 * 1024;

// The journal file's bytes for `entries`. A kept journal file never shrinks:
// with fillTo larger than the image, a filler entry makes it that long (or a
// few bytes longer, when the gap is too small for the filler's own frame).
// DosError 7 when the entries cannot be written down.
std::string WriteJournalImage(const std::vector<JournalEntry>& entries, std::size_t fillTo = 0);

struct JournalReading {
  enum class State {
    kNone,        // no journal: empty, ended, or not one at all (no magic)
    kValid,       // entries holds the change
    kUnfinished,  // frame or checksum wrong: what a crash while it was written
                  // leaves (no change began), or a damaged file
    kRefused,     // whole, but not a change of its files; why says what is wrong
  };
  State state = State::kNone;
  std::string why;
  std::vector<JournalEntry> entries;
};

// Reads a journal image for the files `targets` (its own files).
JournalReading ReadJournalImage(std::string_view image, const std::vector<JournalTarget>& targets);

}  // namespace vwk
