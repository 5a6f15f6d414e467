#include "services/journal_image.h"

#include <algorithm>
#include <map>

#include "platform/dos_names.h"
#include "platform/error.h"

namespace vwk {

namespace {

// Layout: magic (8) | body length (u32) | body | checksum of all before (u32).
// Body: entry count (u16), then per entry: kind (u8: 1 length, 2 old bytes,
// 3 new bytes, 4 filler), name length (u8), name, then for a length entry
// the old length (i64), for a bytes entry the offset (i64), the byte count
// (u32) and the bytes, for a filler (no name) a byte count (u32) and that
// many bytes, for an identity (5) the device (u64), inode (u64) and length
// (i64) of the file it guards. Numbers are little-endian. (Version 1 had no
// identity entries; a journal with one reads as damaged to that version,
// which sets it aside and says so, never applies it.)
constexpr char kMagic[8] = {'V', 'W', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kFrame = sizeof kMagic + 4 + 4;
constexpr std::uint8_t kLengthEntry = 1;
constexpr std::uint8_t kBytesEntry = 2;
constexpr std::uint8_t kNewBytesEntry = 3;
constexpr std::uint8_t kFillerEntry = 4;
constexpr std::uint8_t kIdentityEntry = 5;
constexpr std::size_t kFillerOverhead = 1 + 1 + 4;
// No file these journals protect comes near this: a place or length beyond
// it is no change of theirs.
constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 40;

std::uint32_t Checksum(std::string_view bytes) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Reads little-endian numbers and byte runs, never past the end.
struct Reader {
  std::string_view in;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t le(int bytes) {
    if (!ok || in.size() - at < static_cast<std::size_t>(bytes)) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    }
    at += static_cast<std::size_t>(bytes);
    return v;
  }
  std::string_view run(std::size_t n) {
    if (!ok || in.size() - at < n) {
      ok = false;
      return {};
    }
    const std::string_view r = in.substr(at, n);
    at += n;
    return r;
  }
};

JournalReading Refused(std::string why) {
  JournalReading r;
  r.state = JournalReading::State::kRefused;
  r.why = std::move(why);
  return r;
}

JournalReading Unfinished(std::string why) {
  JournalReading r = Refused(std::move(why));
  r.state = JournalReading::State::kUnfinished;
  return r;
}

// The target a recorded name stands for: the same base name (DOS names
// match without regard to case); none for anything else.
const JournalTarget* TargetOf(std::string_view name, const std::vector<JournalTarget>& targets) {
  for (const JournalTarget& t : targets) {
    if (name.size() == t.file.size() && dosname::EqualIgnoringCase(name, t.file)) return &t;
  }
  return nullptr;
}

// Whether the entries are a change the targets could have been in the
// middle of: every old length one the file had (never "missing": a journal
// never deletes), at most what the file holds now unless the journal keeps
// the bytes beyond (a change that cut the file shorter saved them), and
// every old byte inside the file's old length.
std::string Senseless(const std::vector<JournalEntry>& entries,
                      const std::vector<JournalTarget>& targets) {
  std::map<std::string, std::int64_t> oldLength, savedEnd;
  for (const JournalEntry& e : entries) {
    if (e.kind == JournalEntry::Kind::kLength) {
      if (e.length < 0) return "deletes " + e.file;
      if (e.length > kMaxFileBytes) return "a length out of range";
      oldLength.emplace(e.file, e.length);  // the earliest counts
    } else {
      const auto count = static_cast<std::int64_t>(e.bytes.size());
      if (e.offset < 0 || e.offset > kMaxFileBytes - count) return "a place out of range";
      if (e.kind == JournalEntry::Kind::kOldBytes) {
        std::int64_t& end = savedEnd[e.file];
        end = std::max(end, e.offset + count);
      }
    }
  }
  for (const JournalTarget& t : targets) {
    const auto saved = savedEnd.find(t.file);
    const std::int64_t end = saved == savedEnd.end() ? 0 : saved->second;
    const auto old = oldLength.find(t.file);
    const std::int64_t now = std::max<std::int64_t>(t.length, 0);
    if (old == oldLength.end()) {
      if (end > now) return "bytes beyond the end of " + t.file;
      continue;
    }
    if (end > old->second) return "bytes beyond the old end of " + t.file;
    if (old->second > std::max(now, end)) return "a length out of range for " + t.file;
  }
  return {};
}

}  // namespace

std::string WriteJournalImage(const std::vector<JournalEntry>& entries, std::size_t fillTo) {
  std::string body;
  PutLe(body, entries.size(), 2);
  for (const JournalEntry& e : entries) {
    if (e.file.size() > 255) throw DosError(err::kBadFileName, e.file);
    switch (e.kind) {
      case JournalEntry::Kind::kLength:
        body += static_cast<char>(kLengthEntry);
        break;
      case JournalEntry::Kind::kOldBytes:
        body += static_cast<char>(kBytesEntry);
        break;
      case JournalEntry::Kind::kNewBytes:
        body += static_cast<char>(kNewBytesEntry);
        break;
      case JournalEntry::Kind::kIdentity:
        body += static_cast<char>(kIdentityEntry);
        break;
    }
    PutLe(body, e.file.size(), 1);
    body += e.file;
    if (e.kind == JournalEntry::Kind::kIdentity) {
      PutLe(body, e.device, 8);
      PutLe(body, e.inode, 8);
      PutLe(body, static_cast<std::uint64_t>(e.length), 8);
    } else if (e.kind == JournalEntry::Kind::kLength) {
      PutLe(body, static_cast<std::uint64_t>(e.length), 8);
    } else {
      PutLe(body, static_cast<std::uint64_t>(e.offset), 8);
      PutLe(body, e.bytes.size(), 4);
      body += e.bytes;
    }
  }
  if (entries.size() >= 0xffff || body.size() > static_cast<std::size_t>(kMaxJournalBytes)) {
    throw DosError(err::kOutOfMemory, "journal");
  }
  const std::size_t size = kFrame + body.size();
  if (fillTo > size && fillTo <= static_cast<std::size_t>(kMaxJournalBytes)) {
    // (a few bytes short of room for the filler: the file grows by them)
    const std::size_t fill = std::max(fillTo - size, kFillerOverhead) - kFillerOverhead;
    const std::size_t count = entries.size() + 1;
    body[0] = static_cast<char>(count & 0xff);
    body[1] = static_cast<char>(count >> 8);
    body += static_cast<char>(kFillerEntry);
    body += '\0';
    PutLe(body, fill, 4);
    body.append(fill, '\0');
  }
  std::string image(kMagic, sizeof kMagic);
  PutLe(image, body.size(), 4);
  image += body;
  PutLe(image, Checksum(image), 4);
  return image;
}

JournalReading ReadJournalImage(std::string_view image, const std::vector<JournalTarget>& targets) {
  if (image.size() < sizeof kMagic ||
      image.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
    return {};  // empty, ended, or no journal at all
  }
  if (image.size() < kFrame) return Unfinished("unfinished or damaged");
  Reader r{image, sizeof kMagic};
  if (r.le(4) != image.size() - kFrame) return Unfinished("unfinished or damaged");
  Reader tail{image, image.size() - 4};
  if (tail.le(4) != Checksum(image.substr(0, image.size() - 4))) return Unfinished("bad checksum");

  JournalReading out;
  const std::uint64_t count = r.le(2);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t kind = r.le(1);
    const std::string_view name = r.run(static_cast<std::size_t>(r.le(1)));
    if (!r.ok) return Refused("unfinished or damaged");
    if (kind == kFillerEntry) {
      r.run(static_cast<std::size_t>(r.le(4)));
      if (!r.ok || !name.empty()) return Refused("unfinished or damaged");
      continue;
    }
    const JournalTarget* target = TargetOf(name, targets);
    if (target == nullptr) return Refused("names a file not its own");
    JournalEntry e;
    e.file = target->file;
    if (kind == kIdentityEntry) {
      const std::uint64_t device = r.le(8), inode = r.le(8);
      r.le(8);  // its length then: the length entries say what counts
      if (!r.ok) return Refused("unfinished or damaged");
      if (target->identified && (device != target->device || inode != target->inode)) {
        return Refused("written for another file than " + target->file +
                       " (a copy, or a file put in its place)");
      }
      out.identified = true;
      continue;
    }
    if (kind == kLengthEntry) {
      e.length = static_cast<std::int64_t>(r.le(8));
    } else if (kind == kBytesEntry || kind == kNewBytesEntry) {
      e.kind = kind == kBytesEntry ? JournalEntry::Kind::kOldBytes : JournalEntry::Kind::kNewBytes;
      e.offset = static_cast<std::int64_t>(r.le(8));
      e.bytes = std::string(r.run(static_cast<std::size_t>(r.le(4))));
    } else {
      return Refused("an entry of no known kind");
    }
    if (!r.ok) return Refused("unfinished or damaged");
    out.entries.push_back(std::move(e));
  }
  if (r.at != image.size() - 4) return Refused("unfinished or damaged");
  if (std::string why = Senseless(out.entries, targets); !why.empty()) {
    return Refused(std::move(why));
  }
  out.state = JournalReading::State::kValid;
  return out;
}

}  // namespace vwk
