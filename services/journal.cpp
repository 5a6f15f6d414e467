#include "services/journal.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/dos_names.h"
#include "platform/error.h"
#include "services/channel.h"

namespace vwk {

namespace {

// Layout: magic (8) | body length (u32) | body | checksum of all before (u32).
// Body: entry count (u16), then per entry: kind (u8: 1 length, 2 old bytes,
// 3 new bytes, 4 filler), name length (u8), name, then for a length entry
// the old length (i64, -1 when the file did not exist), for a bytes entry
// the offset (i64), the byte count (u32) and the bytes, for a filler (no
// name) a byte count (u32) and that many bytes. Numbers are little-endian.
// A kept journal file never shrinks: a shorter journal is filled up to the
// file's length (overwritten in place, the file's size stays, and its sync
// costs no change of size), and it is ended by zeroing the magic.
constexpr char kMagic[8] = {'V', 'W', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr std::int64_t kMaxJournal = 256 * 1024 * 1024;
constexpr std::uint8_t kLengthEntry = 1;
constexpr std::uint8_t kBytesEntry = 2;
constexpr std::uint8_t kNewBytesEntry = 3;
constexpr std::uint8_t kFillerEntry = 4;
constexpr std::size_t kFillerOverhead = 1 + 1 + 4;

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

// The folder part of a DOS name, separator included ("C:\APP\" of
// "C:\APP\PEOPLE.DAT"; "" for a bare name).
std::string_view FolderOf(std::string_view dosName) {
  const std::size_t cut = dosName.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : dosName.substr(0, cut + 1);
}

std::string_view BaseOf(std::string_view dosName) {
  return dosName.substr(FolderOf(dosName).size());
}

// A name a journal may send writes to: no parent references, no control
// characters.
bool SafeName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  try {
    const dosname::ParsedName p = dosname::Parse(name);
    if (p.parts.empty() || p.trailingSeparator) return false;
    return std::none_of(p.parts.begin(), p.parts.end(),
                        [](const std::string& s) { return s == ".."; });
  } catch (const DosError&) {
    return false;
  }
}

bool FileExists(Pc& pc, std::string_view name) {
  return pc.files.existing(name).has_value();
}

struct Image {
  std::string file;  // DOS name to write to
  std::int64_t offset = -1;
  std::int64_t length = 0;
  std::string bytes;
  bool isNew = false;  // what the change leaves, not what it undoes
};

// Whether the new bytes describe the whole change: there are some, and
// every file with an undo image has its old length and new bytes.
bool DescribesTheChange(const std::vector<Image>& images) {
  std::set<std::string> changed, withLength, withNew;
  for (const Image& im : images) {
    (im.isNew ? withNew : changed).insert(im.file);
    if (!im.isNew && im.offset < 0) withLength.insert(im.file);
  }
  if (withNew.empty()) return false;
  changed.insert(withNew.begin(), withNew.end());
  return std::all_of(changed.begin(), changed.end(),
                     [&](const std::string& f) { return withLength.count(f) && withNew.count(f); });
}

void CloseQuietly(Pc& pc, int handle) {
  try {
    pc.files.close(handle);
  } catch (const DosError&) {
  }
}

// The length of an open file; the file is closed when that fails.
std::int64_t LengthOrClose(Pc& pc, int handle) {
  try {
    return pc.files.length(handle);
  } catch (...) {
    CloseQuietly(pc, handle);
    throw;
  }
}

void ForgetChannelCaches(Pc& pc) {
  for (auto& ch : pc.channels) {
    if (ch) {
      ch->cacheValid = false;
      ch->cache.clear();
    }
  }
}

// Whether the files hold everything the change leaves: its new bytes, and
// each file as long as its old length or the end of its new bytes.
bool ChangeIsWhole(Pc& pc, const std::vector<Image>& images) {
  std::map<std::string, std::int64_t> expected;
  for (const Image& im : images) {
    if (!im.isNew && im.offset < 0) expected.emplace(im.file, std::max<std::int64_t>(im.length, 0));
  }
  for (const Image& im : images) {
    if (im.isNew) {
      std::int64_t& length = expected[im.file];
      length = std::max(length, im.offset + static_cast<std::int64_t>(im.bytes.size()));
    }
  }
  for (const auto& [file, length] : expected) {
    if (!FileExists(pc, file)) return false;
    const int h = pc.files.open(file, OpenHow::kRead);
    bool whole = true;
    try {
      whole = pc.files.length(h) == length;
      for (const Image& im : images) {
        if (!whole) break;
        if (!im.isNew || im.file != file) continue;
        std::string there(im.bytes.size(), '\0');
        there.resize(pc.files.readAt(h, im.offset, there.data(), there.size()));
        whole = there == im.bytes;
      }
    } catch (...) {
      CloseQuietly(pc, h);
      throw;
    }
    pc.files.close(h);
    if (!whole) return false;
  }
  return true;
}

void SyncFiles(Pc& pc, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (!FileExists(pc, file)) continue;
    const int h = pc.files.open(file, OpenHow::kRead);
    try {
      pc.files.sync(h);
    } catch (...) {
      CloseQuietly(pc, h);
      throw;
    }
    pc.files.close(h);
  }
}

// Puts the images back: bytes first (the earliest image of a place wins),
// then each file's earliest recorded length; syncs what it touched.
void Restore(Pc& pc, const std::vector<Image>& images) {
  std::map<std::string, std::int64_t> lengths;
  std::vector<std::string> order;
  for (const Image& im : images) {
    if (!im.isNew && im.offset < 0 && !lengths.count(im.file)) {
      lengths[im.file] = im.length;
      order.push_back(im.file);
    }
  }
  std::set<std::string> touched;
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    if (it->isNew || it->offset < 0 || it->bytes.empty()) continue;
    const auto len = lengths.find(it->file);
    if (len != lengths.end() && len->second < 0) continue;  // the file goes anyway
    const int h = pc.files.open(it->file, OpenHow::kReadWrite);
    try {
      pc.files.writeAt(h, it->offset, it->bytes.data(), it->bytes.size());
      if (len == lengths.end()) pc.files.sync(h);
    } catch (...) {
      CloseQuietly(pc, h);
      throw;
    }
    pc.files.close(h);
    touched.insert(it->file);
  }
  for (const std::string& file : order) {
    const std::int64_t length = lengths[file];
    if (length < 0) {
      if (FileExists(pc, file)) {
        pc.files.remove(file);
        pc.files.syncDirectory(file);
      }
      continue;
    }
    const int h = pc.files.open(file, OpenHow::kReadWrite);
    try {
      if (pc.files.length(h) != length) pc.files.truncate(h, length);
      pc.files.sync(h);
    } catch (...) {
      CloseQuietly(pc, h);
      throw;
    }
    pc.files.close(h);
  }
  ForgetChannelCaches(pc);
}

void RemoveJournalFile(Pc& pc, const std::string& name) {
  pc.files.remove(name);
  pc.files.syncDirectory(name);
}

// Ends a kept journal file (creating it when missing): its magic zeroed.
void EndJournalFile(Pc& pc, const std::string& name, bool syncIt) {
  const int h = pc.files.open(name, OpenHow::kReadWrite);
  try {
    const std::int64_t length = pc.files.length(h);
    if (length >= static_cast<std::int64_t>(sizeof kMagic)) {
      const char zeros[sizeof kMagic] = {};
      pc.files.writeAt(h, 0, zeros, sizeof zeros);
    } else if (length != 0) {
      pc.files.truncate(h, 0);
    }
    if (syncIt) pc.files.sync(h);
  } catch (...) {
    CloseQuietly(pc, h);
    throw;
  }
  pc.files.close(h);
}

// Whether the file starts like a journal (a missing, empty or ended one
// does not).
bool HoldsJournal(Pc& pc, const std::string& name) {
  if (!FileExists(pc, name)) return false;
  const int h = pc.files.open(name, OpenHow::kRead);
  char magic[sizeof kMagic] = {};
  std::size_t got = 0;
  try {
    got = pc.files.readAt(h, 0, magic, sizeof magic);
  } catch (...) {
    CloseQuietly(pc, h);
    throw;
  }
  pc.files.close(h);
  return got == sizeof magic &&
         std::string_view(magic, sizeof magic) == std::string_view(kMagic, sizeof kMagic);
}

}  // namespace

std::string JournalName(std::string_view dosName) {
  std::string out(dosName);
  const std::size_t base = FolderOf(dosName).size();
  const std::size_t dot = out.find('.', base);
  if (dot == std::string::npos) return out + ".$";
  if (dot + 1 == out.size()) return out + "$";
  out.back() = '$';
  return out;
}

Journal::Journal(Pc& pc, std::vector<std::string> files, JournalFile how)
    : pc_(pc), files_(std::move(files)), how_(how) {
  if (files_.empty()) throw DosError(err::kIllegalFunctionCall, "journal without files");
  journalName_ = JournalName(files_.front());
}

Journal::~Journal() {
  if (finished_ || !created_) return;
  try {
    if (written_) {
      rollback();
    } else {
      end(true);  // no change began
    }
  } catch (...) {
    // The journal stays; the next opening recovers it.
  }
}

std::string Journal::stored(std::string_view file) const {
  if (FolderOf(file) == FolderOf(files_.front())) return std::string(BaseOf(file));
  return std::string(file);
}

std::int64_t Journal::currentLength(std::string_view file) {
  if (!FileExists(pc_, file)) return -1;
  const int h = pc_.files.open(file, OpenHow::kRead);
  const std::int64_t length = LengthOrClose(pc_, h);
  pc_.files.close(h);
  return length;
}

void Journal::saveLength(std::string_view file) {
  if (written_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  entries_.push_back({stored(file), -1, currentLength(file), {}});
}

void Journal::saveBytes(std::string_view file, std::int64_t offset, std::size_t count) {
  if (written_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  if (offset < 0) throw DosError(err::kBadRecordNumber, std::string(file));
  if (!FileExists(pc_, file)) return;  // nothing there to keep
  const int h = pc_.files.open(file, OpenHow::kRead);
  std::string bytes(count, '\0');
  try {
    bytes.resize(pc_.files.readAt(h, offset, bytes.data(), count));
  } catch (...) {
    CloseQuietly(pc_, h);
    throw;
  }
  pc_.files.close(h);
  if (!bytes.empty()) entries_.push_back({stored(file), offset, 0, std::move(bytes)});
}

void Journal::saveNewBytes(std::string_view file, std::int64_t offset, std::string_view bytes) {
  if (written_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  if (offset < 0) throw DosError(err::kBadRecordNumber, std::string(file));
  Entry e{stored(file), offset, 0, std::string(bytes)};
  e.isNew = true;
  entries_.push_back(std::move(e));
}

bool Journal::describesTheChange() const {
  std::vector<Image> images;
  for (const Entry& e : entries_) images.push_back({e.file, e.offset, e.length, {}, e.isNew});
  return DescribesTheChange(images);
}

void Journal::end(bool syncIt) {
  if (how_ == JournalFile::kKept) {
    EndJournalFile(pc_, journalName_, syncIt);
  } else {
    RemoveJournalFile(pc_, journalName_);
  }
}

void Journal::saveWhole(std::string_view file) {
  const std::int64_t length = currentLength(file);
  if (length > kMaxJournal) throw DosError(err::kOutOfMemory, std::string(file));
  if (length > 0) saveBytes(file, 0, static_cast<std::size_t>(length));
  saveLength(file);
}

void Journal::write() {
  if (written_ || finished_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  std::string body;
  PutLe(body, entries_.size(), 2);
  for (const Entry& e : entries_) {
    const bool bytes = e.offset >= 0;
    body += static_cast<char>(e.isNew ? kNewBytesEntry : bytes ? kBytesEntry : kLengthEntry);
    PutLe(body, e.file.size(), 1);
    body += e.file;
    if (bytes) {
      PutLe(body, static_cast<std::uint64_t>(e.offset), 8);
      PutLe(body, e.bytes.size(), 4);
      body += e.bytes;
    } else {
      PutLe(body, static_cast<std::uint64_t>(e.length), 8);
    }
  }
  if (entries_.size() >= 0xffff || body.size() > static_cast<std::size_t>(kMaxJournal)) {
    throw DosError(err::kOutOfMemory, journalName_);
  }
  constexpr std::size_t kFrame = sizeof kMagic + 4 + 4;

  int h = -1;
  bool newFile = true;
  if (how_ == JournalFile::kKept) {
    newFile = !FileExists(pc_, journalName_);
    if (!newFile && HoldsJournal(pc_, journalName_)) {
      // Left by a change whose rollback failed: finish that first.
      RecoverJournal(pc_, files_.front());
      newFile = true;
    }
    h = pc_.files.open(journalName_, OpenHow::kReadWrite);
    // Filled up to the file's length, so that the file keeps its size.
    const std::int64_t length = LengthOrClose(pc_, h);
    const std::size_t size = kFrame + body.size();
    if (length > static_cast<std::int64_t>(size) && length <= kMaxJournal) {
      // (a few bytes short of room for the filler: the file grows by them)
      const std::size_t fill =
          std::max(static_cast<std::size_t>(length) - size, kFillerOverhead) - kFillerOverhead;
      const std::size_t count = entries_.size() + 1;
      body[0] = static_cast<char>(count & 0xff);
      body[1] = static_cast<char>(count >> 8);
      body += static_cast<char>(kFillerEntry);
      body += '\0';
      PutLe(body, fill, 4);
      body.append(fill, '\0');
    }
  } else {
    try {
      h = pc_.files.open(journalName_, OpenHow::kCreateNew);
    } catch (const DosError& e) {
      if (e.number() != err::kFileAlreadyExists) throw;
      // Left by a change whose rollback failed: finish that first.
      RecoverJournal(pc_, files_.front());
      h = pc_.files.open(journalName_, OpenHow::kCreateNew);
    }
  }
  std::string image(kMagic, sizeof kMagic);
  PutLe(image, body.size(), 4);
  image += body;
  PutLe(image, Checksum(image), 4);
  created_ = true;
  try {
    pc_.files.writeAt(h, 0, image.data(), image.size());
    pc_.files.sync(h);
  } catch (...) {
    CloseQuietly(pc_, h);
    throw;
  }
  pc_.files.close(h);
  if (newFile) pc_.files.syncDirectory(journalName_);
  written_ = true;
}

void Journal::commit() {
  if (!written_ || finished_) throw DosError(err::kIllegalFunctionCall, "journal not written");
  SyncFiles(pc_, files_);
  // With the new bytes in it, a journal found after this point describes a
  // change that is whole, and is kept by whoever finds it: ending it needs
  // no sync.
  end(!describesTheChange());
  finished_ = true;
}

void Journal::rollback() {
  if (finished_) return;
  if (written_) {
    std::vector<Image> images;
    const std::string folder(FolderOf(files_.front()));
    for (const Entry& e : entries_) {
      const bool inFolder = FolderOf(e.file).empty();
      images.push_back({inFolder ? folder + e.file : e.file, e.offset, e.length, e.bytes, e.isNew});
    }
    Restore(pc_, images);
  }
  if (created_) end(true);
  finished_ = true;
}

bool RecoverJournal(Pc& pc, std::string_view dosNameOfProtectedFile) {
  const std::string name = JournalName(dosNameOfProtectedFile);
  if (!FileExists(pc, name)) return false;
  std::string image;
  {
    const int h = pc.files.open(name, OpenHow::kRead);
    try {
      const std::int64_t length = pc.files.length(h);
      if (length <= kMaxJournal) {
        image.resize(static_cast<std::size_t>(length));
        image.resize(pc.files.readAt(h, 0, image.data(), image.size()));
      }
    } catch (...) {
      CloseQuietly(pc, h);
      throw;
    }
    pc.files.close(h);
  }
  // Check it whole before trusting one byte of it.
  std::vector<Image> images;
  bool valid =
      image.size() >= sizeof kMagic + 8 &&
      std::string_view(image).substr(0, sizeof kMagic) == std::string_view(kMagic, sizeof kMagic);
  if (valid) {
    Reader r{image, sizeof kMagic};
    const std::uint64_t bodyLength = r.le(4);
    valid = bodyLength == image.size() - sizeof kMagic - 8;
    if (valid) {
      const std::string_view covered = std::string_view(image).substr(0, image.size() - 4);
      Reader tail{image, image.size() - 4};
      valid = tail.le(4) == Checksum(covered);
    }
    if (valid) {
      const std::string folder(FolderOf(dosNameOfProtectedFile));
      const std::uint64_t count = r.le(2);
      for (std::uint64_t i = 0; valid && i < count; ++i) {
        const std::uint64_t kind = r.le(1);
        const std::string file(r.run(static_cast<std::size_t>(r.le(1))));
        if (kind == kFillerEntry) {
          r.run(static_cast<std::size_t>(r.le(4)));
          valid = r.ok && file.empty();
          continue;
        }
        Image im;
        im.file = FolderOf(file).empty() ? folder + file : file;
        if (kind == kLengthEntry) {
          im.length = static_cast<std::int64_t>(r.le(8));
          valid = im.length >= -1;
        } else if (kind == kBytesEntry || kind == kNewBytesEntry) {
          im.offset = static_cast<std::int64_t>(r.le(8));
          im.bytes = std::string(r.run(static_cast<std::size_t>(r.le(4))));
          im.isNew = kind == kNewBytesEntry;
          valid = im.offset >= 0;
        } else {
          valid = false;
        }
        valid = valid && r.ok && SafeName(file);
        images.push_back(std::move(im));
      }
      valid = valid && r.ok && r.at == image.size() - 4;
    }
  }
  if (!valid) {
    // Empty, or never finished so no change began: the data is as it was.
    RemoveJournalFile(pc, name);
    return false;
  }
  if (DescribesTheChange(images) && ChangeIsWhole(pc, images)) {
    // The change got all the way (maybe only as far as the host's cache):
    // it stays, once it is on the disk.
    std::vector<std::string> files;
    for (const Image& im : images) {
      if (std::find(files.begin(), files.end(), im.file) == files.end()) files.push_back(im.file);
    }
    SyncFiles(pc, files);
    RemoveJournalFile(pc, name);
    return false;
  }
  Restore(pc, images);
  RemoveJournalFile(pc, name);
  return true;
}

void KeepJournal(Pc& pc, std::string_view dosNameOfProtectedFile) {
  const std::string name = JournalName(dosNameOfProtectedFile);
  if (HoldsJournal(pc, name)) RecoverJournal(pc, dosNameOfProtectedFile);
  if (FileExists(pc, name)) return;
  pc.files.close(pc.files.open(name, OpenHow::kCreateNew));
  pc.files.syncDirectory(name);
}

void ReleaseJournal(Pc& pc, std::string_view dosNameOfProtectedFile) {
  const std::string name = JournalName(dosNameOfProtectedFile);
  if (!FileExists(pc, name) || HoldsJournal(pc, name)) return;
  RemoveJournalFile(pc, name);
}

}  // namespace vwk
