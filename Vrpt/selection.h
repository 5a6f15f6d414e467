// The selected records, kept compact: for each its key, the shown texts of
// the fields the run shows and the numbers of the fields it sums, in the
// order of the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Vrpt/computed.h"
#include "Vrpt/criteria.h"
#include "Vrpt/sort_keys.h"
#include "Vrpt/source.h"
#include "Vrpt/source_impl.h"

namespace vwk::report {

struct Kept {
  std::uint64_t prefix = 0;  // the key's first 8 bytes, in the order memcmp gives them
  int record = 0;
  std::uint32_t at = 0;  // in the arena: key length (2 bytes), key, numbers, value texts
};

// The kept bytes of the rows, in blocks that are never moved or copied as
// more come (a growing single block would be copied, and for a while held
// twice): a row lies whole in one block, at block * blockSize + offset.
class RowArena {
 public:
  // Rows of at most `most` bytes.
  void Start(std::size_t most);
  // Appends a row; where it is.
  std::uint32_t Add(std::string_view row);
  const char* At(std::uint32_t at) const {
    return blocks_[at >> shift_].get() + (at & ((std::uint32_t{1} << shift_) - 1));
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  unsigned shift_ = 20;
  std::size_t used_ = 0;  // in the last block
};

// Asks for the cache line at p. GCC drops a __builtin_prefetch whose
// address it works out from a RowArena, so on x86 the instruction is
// written out.
inline void PrefetchLine(const char* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*p));
#else
  __builtin_prefetch(p);
#endif
}

struct Selection {
  RowArena arena;
  std::vector<Kept> rows;
  std::size_t keySize = 0;  // the most bytes a key takes
  std::size_t values = 0;
  // Per value: a field whose stored bytes are fewer than its shown text (a
  // date, an INTEGER) is kept as those bytes (none where a linked record is
  // missing) and shown when read; type 0: kept as its text.
  struct Stored {
    int type = 0, area = 0, decimals = 0;
  };
  std::vector<Stored> stored;
  std::size_t statsPerRow = 0;
  long recordsRead = 0;
  std::string index;  // the index file that gave the order; "" when sorted in memory

  std::string_view Key(const Kept& k) const {
    const char* p = arena.At(k.at);
    std::uint16_t n;
    std::memcpy(&n, p, sizeof n);
    return std::string_view(p + sizeof n, n);
  }
  // The row's n-th number (NaN for a blank).
  double Stat(const Kept& k, std::size_t n) const {
    double v;
    const std::string_view key = Key(k);
    std::memcpy(&v, key.data() + key.size() + n * sizeof v, sizeof v);
    return v;
  }
  // Asks for the bytes of rows[i] ahead of their use: the rows are read in
  // the order of the key, which is not the order they lie in.
  void Prefetch(std::size_t i) const {
    if (i >= rows.size()) return;
    const char* p = arena.At(rows[i].at);
    for (int line = 0; line < 3; ++line) PrefetchLine(p + 64 * line);
  }

  // The value texts of a row, in order, into `out`. Values kept as their
  // stored bytes are shown into `room` (its room kept from row to row),
  // which the views point into until the next call.
  void Values(const Kept& k, std::vector<std::string_view>& out, std::string& room) const {
    out.clear();
    room.clear();
    room.reserve(256 * values);
    const char* const start = room.data();
    const std::string_view key = Key(k);
    const char* p = key.data() + key.size() + statsPerRow * sizeof(double);
    for (std::size_t i = 0; i < values; ++i) {
      const auto n = static_cast<unsigned char>(*p);
      if (n > 0 && stored[i].type != 0) {
        const std::size_t at = room.size();
        AppendShownValue(stored[i].type, std::string_view(p + 1, n), stored[i].area,
                         stored[i].decimals, room);
        if (room.size() - at > 255) room.resize(at + 255);
        out.emplace_back(room.data() + at, room.size() - at);
      } else {
        out.emplace_back(p + 1, n);
      }
      p += 1 + n;
    }
    // A value longer than the room left for it moved the room, and the views
    // made before with it: made again in the room it has now.
    if (room.data() != start) Values(k, out, room);
  }
};

// Reads the records: the selection's tests, then for each record kept its
// key, the shown texts of `shown` fields and the numbers of `numbers` fields.
// Where the first key part's field has an index the form view trusts, the
// records (read once, front to back) take their order from the index.
// A negative entry -(k + 1) of shown or numbers is computed[k]'s value.
Selection Select(ReportSource& src, const std::vector<Test>& tests, const std::vector<KeyPart>& key,
                 const std::vector<int>& shown, const std::vector<int>& numbers,
                 const std::vector<ComputedColumn>& computed = {});

}  // namespace vwk::report
