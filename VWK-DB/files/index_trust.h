// Whether an index file may be used: the one rule for the form's own
// indexes, its linked forms' and the form view's.
//
// An index is trusted by what it holds, never by its file's time: a backup
// restored with its times (as cp -p, rsync -a and tar do) can make an old
// data file look older than an index written for newer records. It may be
// used when it holds exactly one key per record of the data file as it is
// now and every key is one that record can have: the key built from its
// stored field, or the key a save stores (they differ for a text that starts
// with blanks). Anything else is rebuilt (own forms) or made again in memory
// (linked forms), or not used (the form view).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "VWK-DB/files/key_source.h"

namespace vwk {

// Bytes of the index file of a form with `records` records: the image's
// 7-byte header, then one key word for each record and one for record 0.
inline constexpr std::int64_t IndexFileSize(std::int64_t records) {
  return 2 * records + 9;
}

// Whether an index file of `fileSize` bytes holds one key per record of a
// data file of `count` records (its data part is count + 1 words).
bool IndexFileFits(std::int64_t fileSize, std::int64_t count);

// A run of records that lie one after another in memory: record `first` at
// `data`, the next ones `stride` bytes apart, `count` in all.
struct RecordBlock {
  int first = 1;
  int count = 0;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
};

namespace key_trust_detail {

// A key character: upper case, anything below the blank or above "z" a
// blank (the index key rule, as a table: this test runs once per record).
inline constexpr std::array<std::uint8_t, 256> kKeyChar = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int k = c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    if (k < ' ' || k > 'z') k = ' ';
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(k);
  }
  return t;
}();

// The key of a text from its characters at `at` and after (missing ones as
// blanks).
inline std::int16_t TextKeyAt(const std::uint8_t* p, std::size_t width, std::size_t at) {
  const int c1 = at < width ? kKeyChar[p[at]] : ' ';
  const int c2 = at + 1 < width ? kKeyChar[p[at + 1]] : ' ';
  return static_cast<std::int16_t>(c2 * 256 + c1);
}

}  // namespace key_trust_detail

// Whether `key` is a key the stored field can have: the save key (the first
// two characters as stored, or the first two bytes of a number) or the build
// key (for text, the first two characters after leading blanks). The same
// rule as BuildKey and SaveKey in index_file.h, written for a pass over
// every record.
inline bool KeyFits(std::int16_t key, const KeySource& source, const std::uint8_t* field) {
  using key_trust_detail::TextKeyAt;
  const std::size_t width = source.width;
  if (!source.textKeys) {
    const int lo = width > 0 ? field[0] : 0;
    const int hi = width > 1 ? field[1] : 0;
    return key == static_cast<std::int16_t>(hi << 8 | lo);
  }
  if (key == TextKeyAt(field, width, 0)) return true;
  std::size_t at = 0;
  while (at < width && field[at] == ' ') ++at;
  return at > 0 && key == TextKeyAt(field, width, at);
}

// Whether keys[block.first .. block.first + block.count - 1] fit the records
// of the block (KeyFits). False when keys holds too few elements or the
// block starts before record 1.
bool BlockKeysAgree(std::span<const std::int16_t> keys, const KeySource& source,
                    const RecordBlock& block);

// Whether a field of effective type `type` has text keys (index_file.h).
bool IsTextKeyType(int type);

// Whether keys[first..last] agree with those records: key r is the build
// key or the save key of effective type `type` of fieldOf(r), the stored bytes of the field in
// record r (a string_view of the field's width). False when keys holds fewer than last + 1
// elements. (A reader that uses only some records' keys need check only those.)
template <typename FieldOf>
bool IndexKeysAgree(std::span<const std::int16_t> keys, int first, int last, int type,
                    const FieldOf& fieldOf) {
  if (first < 1 || last < 0 || keys.size() < static_cast<std::size_t>(last) + 1) return false;
  const bool textKeys = IsTextKeyType(type);
  for (int r = first; r <= last; ++r) {
    const std::string_view stored = fieldOf(r);
    const KeySource source{0, stored.size(), textKeys};
    if (!KeyFits(keys[static_cast<std::size_t>(r)], source,
                 reinterpret_cast<const std::uint8_t*>(stored.data())))
      return false;
  }
  return true;
}

}  // namespace vwk
