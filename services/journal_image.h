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

// kIdentity says which file the journal guards (device and inode, and its
// length when the journal was written): a journal is applied to that file
// only, never to a copy of the folder, a backup moved into its place or
// another file of that name. Journals of earlier versions have no identity
// entry: they are judged by name, length and bytes as before.
struct JournalEntry {
  enum class Kind { kLength, kOldBytes, kNewBytes, kIdentity };
  Kind kind = Kind::kLength;
  std::string file;          // base name, no folder
  std::int64_t offset = -1;  // bytes entries: where they lie
  std::int64_t length = 0;   // length entries: the file's old length; identity: its length then
  std::string bytes;
  std::uint64_t device = 0, inode = 0;  // identity entries
};

// One of the files a journal may touch, its length now (-1: missing) and,
// when known, its identity.
struct JournalTarget {
  std::string file;  // base name
  std::int64_t length = -1;
  bool identified = false;
  std::uint64_t device = 0, inode = 0;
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
  std::vector<JournalEntry> entries;  // the change (identity entries are checked, not kept)
  bool identified = false;            // it named the identity of its files
};

// Reads a journal image for the files `targets` (its own files).
JournalReading ReadJournalImage(std::string_view image, const std::vector<JournalTarget>& targets);

}  // namespace vwk
