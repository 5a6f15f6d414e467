// Journal files of arbitrary bytes, read for three files of their own (one
// missing): the reader never reads past the bytes, and what it accepts is
// a change of those files only (own names, lengths and places a change of
// them could leave), which written down again reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.h"
#include "services/journal_image.h"

namespace {

bool Same(const vwk::JournalEntry& a, const vwk::JournalEntry& b) {
  return a.kind == b.kind && a.file == b.file && a.offset == b.offset && a.length == b.length &&
         a.bytes == b.bytes;
}

void Check(const std::string& image) {
  using namespace vwk;
  const std::vector<JournalTarget> targets{
      {"DATA.DAT", 2000}, {"INDEX.IDX", 100}, {"HOME.BAL", -1}};
  const JournalReading r = ReadJournalImage(image, targets);
  if (r.state != JournalReading::State::kValid) return;
  for (const JournalEntry& e : r.entries) {
    bool own = false;
    for (const JournalTarget& t : targets) own = own || e.file == t.file;
    if (!own) abort();
    if (e.kind == JournalEntry::Kind::kLength && e.length < 0) abort();
    if (e.kind != JournalEntry::Kind::kLength && e.offset < 0) abort();
  }
  // A rollback never makes a file longer than it is or than the bytes the
  // journal keeps for it.
  for (const JournalTarget& t : targets) {
    std::int64_t saved = 0;
    for (const JournalEntry& e : r.entries) {
      if (e.file == t.file && e.kind == JournalEntry::Kind::kOldBytes) {
        saved = std::max<std::int64_t>(saved, e.offset + static_cast<std::int64_t>(e.bytes.size()));
      }
    }
    for (const JournalEntry& e : r.entries) {
      if (e.file == t.file && e.kind == JournalEntry::Kind::kLength) {
        if (e.length > std::max<std::int64_t>({t.length, saved, 0})) abort();
        break;  // the earliest counts
      }
    }
  }
  try {
    const JournalReading again = ReadJournalImage(WriteJournalImage(r.entries), targets);
    if (again.state != JournalReading::State::kValid || again.entries.size() != r.entries.size()) {
      abort();
    }
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
      if (!Same(again.entries[i], r.entries[i])) abort();
    }
  } catch (const DosError&) {
  }
}

}  // namespace

// The bytes as they come, and the same with the frame made right (the body
// length and the checksum a writer would give them), so that the entries
// themselves are judged and not only the checksum.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string image(reinterpret_cast<const char*>(data), size);
  Check(image);
  if (image.size() >= 16 && image.compare(0, 8, "VWKJRNL1") == 0) {
    const std::size_t body = image.size() - 16;
    for (int k = 0; k < 4; ++k) image[8 + k] = static_cast<char>((body >> (8 * k)) & 0xff);
    std::uint32_t h = 2166136261u;  // FNV-1a of all before the checksum
    for (std::size_t k = 0; k + 4 < image.size(); ++k) {
      h ^= static_cast<std::uint8_t>(image[k]);
      h *= 16777619u;
    }
    for (int k = 0; k < 4; ++k)
      image[image.size() - 4 + k] = static_cast<char>((h >> (8 * k)) & 0xff);
    Check(image);
  }
  return 0;
}
