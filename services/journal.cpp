#include "services/journal.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "platform/dos_names.h"
#include "platform/error.h"
#include "services/channel.h"

namespace vwk {

namespace {

constexpr char kMagic[8] = {'V', 'W', 'K', 'J', 'R', 'N', 'L', '1'};

// The folder part of a DOS name, separator included ("C:\APP\" of
// "C:\APP\PEOPLE.DAT"; "" for a bare name).
std::string_view FolderOf(std::string_view dosName) {
  const std::size_t cut = dosName.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string_view() : dosName.substr(0, cut + 1);
}

std::string_view BaseOf(std::string_view dosName) {
  return dosName.substr(FolderOf(dosName).size());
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

// The length of a file now; -1 when it is missing.
std::int64_t LengthOf(Pc& pc, std::string_view name) {
  if (!FileExists(pc, name)) return -1;
  const int h = pc.files.open(name, OpenHow::kRead);
  const std::int64_t length = LengthOrClose(pc, h);
  pc.files.close(h);
  return length;
}

void ForgetChannelCaches(Pc& pc) {
  for (auto& ch : pc.channels) {
    if (ch) {
      ch->cacheValid = false;
      ch->cache.clear();
      ch->knownLength = -1;  // this program's own rollback: taken as it is now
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

// Why the files cannot be in the middle of the journal's change, when they
// cannot: a file with the change's new bytes that is longer than its old
// length and those bytes make it, or whose bytes where the change writes
// (inside its old length) are neither the old nor the new ones. Empty when
// they may be (and always for a file whose new bytes the journal lacks).
std::string ChangedSince(Pc& pc, const std::vector<Image>& images) {
  std::map<std::string, std::int64_t> oldLength, end;
  for (const Image& im : images) {
    if (!im.isNew && im.offset < 0) oldLength.emplace(im.file, im.length);
  }
  for (const Image& im : images) {
    if (!im.isNew || !oldLength.contains(im.file)) continue;
    std::int64_t& e = end.try_emplace(im.file, oldLength[im.file]).first->second;
    e = std::max(e, im.offset + static_cast<std::int64_t>(im.bytes.size()));
  }
  for (const auto& [file, longest] : end) {
    if (!FileExists(pc, file)) continue;
    const int h = pc.files.open(file, OpenHow::kRead);
    std::string why;
    try {
      const std::int64_t now = pc.files.length(h);
      if (now > longest) why = std::string(BaseOf(file)) + " was written since, past its change";
      for (const Image& im : images) {
        if (!why.empty()) break;
        if (!im.isNew || im.file != file || im.offset >= oldLength[file]) continue;
        // The old bytes of the same place, when the journal has them.
        const Image* old = nullptr;
        for (const Image& o : images) {
          if (!o.isNew && o.file == file && o.offset == im.offset) old = &o;
        }
        if (old == nullptr) continue;
        std::string there(im.bytes.size(), '\0');
        there.resize(pc.files.readAt(h, im.offset, there.data(), there.size()));
        for (std::size_t i = 0; i < there.size() && i < old->bytes.size(); ++i) {
          if (there[i] != old->bytes[i] && there[i] != im.bytes[i]) {
            why = std::string(BaseOf(file)) + " was written since, where its change writes";
            break;
          }
        }
      }
    } catch (...) {
      CloseQuietly(pc, h);
      throw;
    }
    pc.files.close(h);
    if (!why.empty()) return why;
  }
  return {};
}

// Whether the journal keeps the old bytes of `file` from `from` to `to` in
// one image (a change that cuts a file saves all it cuts away), so that a
// file shorter than when the journal was written can be the change's work.
bool OldBytesCover(const std::vector<Image>& images, const std::string& file, std::int64_t from,
                   std::int64_t to) {
  return std::any_of(images.begin(), images.end(), [&](const Image& im) {
    return !im.isNew && im.offset >= 0 && im.file == file && im.offset <= from &&
           im.offset + static_cast<std::int64_t>(im.bytes.size()) >= to;
  });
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

// Ends a kept journal file through its handle: its magic zeroed.
void EndJournalFile(Pc& pc, int h, bool syncIt) {
  const std::int64_t length = pc.files.length(h);
  if (length >= static_cast<std::int64_t>(sizeof kMagic)) {
    const char zeros[sizeof kMagic] = {};
    pc.files.writeAt(h, 0, zeros, sizeof zeros);
  } else if (length != 0) {
    pc.files.truncate(h, 0);
  }
  if (syncIt) pc.files.sync(h);
}

bool StartsWithMagic(Pc& pc, int h) {
  char magic[sizeof kMagic] = {};
  const std::size_t got = pc.files.readAt(h, 0, magic, sizeof magic);
  return got == sizeof magic &&
         std::string_view(magic, sizeof magic) == std::string_view(kMagic, sizeof kMagic);
}

// Whether the file starts like a journal (a missing, empty or ended one
// does not).
bool HoldsJournal(Pc& pc, const std::string& name) {
  if (!FileExists(pc, name)) return false;
  const int h = pc.files.open(name, OpenHow::kRead);
  bool holds = false;
  try {
    holds = StartsWithMagic(pc, h);
  } catch (...) {
    CloseQuietly(pc, h);
    throw;
  }
  pc.files.close(h);
  return holds;
}

// The files of a journal as its reader names them: base names, all in the
// folder of the first. DosError 5 for a file in another folder.
std::vector<std::string> OwnFiles(const std::vector<std::string>& files) {
  if (files.empty()) throw DosError(err::kIllegalFunctionCall, "journal without files");
  const std::string_view folder = FolderOf(files.front());
  std::vector<std::string> out;
  for (const std::string& f : files) {
    if (FolderOf(f) != folder || BaseOf(f).empty()) {
      throw DosError(err::kIllegalFunctionCall, f + ": not beside its journal");
    }
    out.emplace_back(BaseOf(f));
  }
  return out;
}

std::vector<Image> ImagesOf(const std::vector<JournalEntry>& entries, std::string_view folder) {
  std::vector<Image> images;
  for (const JournalEntry& e : entries) {
    images.push_back({std::string(folder) + e.file, e.offset, e.length, e.bytes,
                      e.kind == JournalEntry::Kind::kNewBytes});
  }
  return images;
}

std::string ReadJournalFile(Pc& pc, int h, bool& tooLarge) {
  std::string image;
  const std::int64_t length = pc.files.length(h);
  tooLarge = length > kMaxJournalBytes;
  if (!tooLarge) {
    image.resize(static_cast<std::size_t>(length));
    image.resize(pc.files.readAt(h, 0, image.data(), image.size()));
  }
  return image;
}

// Finishes the journal `image` of `files` (see RecoverJournal); `finish`
// ends or removes the journal file once it has served.
JournalRecovery Recover(Pc& pc, const std::vector<std::string>& files, const std::string& image,
                        bool tooLarge, const std::function<void()>& finish) {
  const std::vector<std::string> own = OwnFiles(files);
  const std::string name = JournalName(files.front());
  JournalRecovery out;
  // Judged whole, for its own files as they are now, before one byte of it
  // is trusted.
  std::vector<JournalTarget> targets;
  for (std::size_t i = 0; i < files.size(); ++i) {
    JournalTarget t{own[i], LengthOf(pc, files[i])};
    if (const auto id = pc.files.identityOf(files[i])) {
      t.identified = true;
      t.device = id->device;
      t.inode = id->inode;
    }
    targets.push_back(std::move(t));
  }
  JournalReading reading;
  if (tooLarge) {
    reading.state = JournalReading::State::kRefused;
    reading.why = "too large";
  } else {
    reading = ReadJournalImage(image, targets);
  }
  if (reading.state == JournalReading::State::kNone) {
    finish();  // empty or ended: the data is as it was
    return out;
  }
  if (reading.state == JournalReading::State::kValid) {
    // Its own file, but written since by someone the journal does not know
    // of (through a hard link in another folder, or a program that cut
    // it): undoing the change would undo theirs too.
    std::string why = ChangedSince(pc, ImagesOf(reading.entries, FolderOf(files.front())));
    if (!why.empty()) {
      reading.state = JournalReading::State::kRefused;
      reading.why = std::move(why);
    }
  }
  if (reading.state != JournalReading::State::kValid) {
    // Kept for whoever wants to look, where no program takes it for a
    // journal. One a crash left half written is what a power cut leaves
    // every so often, and no change had begun: not worth a word. A whole
    // one that speaks of other files or of changes no save makes was put
    // there or damaged by someone: the user hears of it.
    // Under the name it has on the disk (DOS names match without regard
    // to case), so that the two sort side by side.
    const std::string host = pc.files.resolve(name, true);
    const std::string base = host.substr(host.find_last_of('/') + 1);
    pc.files.replace(name, std::string(FolderOf(name)) + base + ".bad");
    pc.files.syncDirectory(name);
    if (reading.state == JournalReading::State::kRefused) {
      out.setAside = base + " set aside as " + base + ".bad: " + reading.why;
    }
    return out;
  }
  const std::vector<Image> images = ImagesOf(reading.entries, FolderOf(files.front()));
  if (DescribesTheChange(images) && ChangeIsWhole(pc, images)) {
    // The change got all the way (maybe only as far as the host's cache):
    // it stays, once it is on the disk.
    std::vector<std::string> touched;
    for (const Image& im : images) {
      if (std::find(touched.begin(), touched.end(), im.file) == touched.end()) {
        touched.push_back(im.file);
      }
    }
    SyncFiles(pc, touched);
    finish();
    return out;
  }
  Restore(pc, images);
  finish();
  out.rolledBack = true;
  return out;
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

Journal::Journal(Pc& pc, std::vector<std::string> files)
    : pc_(pc), files_(std::move(files)), how_(JournalFile::kPerChange) {
  OwnFiles(files_);
  journalName_ = JournalName(files_.front());
}

Journal::Journal(Pc& pc, std::vector<std::string> files, int keptHandle)
    : pc_(pc), files_(std::move(files)), how_(JournalFile::kKept), kept_(keptHandle) {
  OwnFiles(files_);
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
  const auto own = OwnFiles(files_);
  const std::string_view base = BaseOf(file);
  if (FolderOf(file) != FolderOf(files_.front()) ||
      std::find(own.begin(), own.end(), base) == own.end()) {
    throw DosError(err::kIllegalFunctionCall, std::string(file) + ": not a file of this journal");
  }
  return std::string(base);
}

std::int64_t Journal::currentLength(std::string_view file) {
  return LengthOf(pc_, file);
}

void Journal::saveLength(std::string_view file) {
  if (written_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  JournalEntry e;
  e.file = stored(file);
  e.length = currentLength(file);
  if (e.length < 0) throw DosError(err::kIllegalFunctionCall, std::string(file) + ": missing");
  entries_.push_back(std::move(e));
}

void Journal::saveBytes(std::string_view file, std::int64_t offset, std::size_t count) {
  if (written_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  if (offset < 0) throw DosError(err::kBadRecordNumber, std::string(file));
  const std::string base = stored(file);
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
  if (bytes.empty()) return;
  JournalEntry e;
  e.kind = JournalEntry::Kind::kOldBytes;
  e.file = base;
  e.offset = offset;
  e.bytes = std::move(bytes);
  entries_.push_back(std::move(e));
}

void Journal::saveNewBytes(std::string_view file, std::int64_t offset, std::string_view bytes) {
  if (written_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  if (offset < 0) throw DosError(err::kBadRecordNumber, std::string(file));
  JournalEntry e;
  e.kind = JournalEntry::Kind::kNewBytes;
  e.file = stored(file);
  e.offset = offset;
  e.bytes = std::string(bytes);
  entries_.push_back(std::move(e));
}

std::vector<JournalEntry> Journal::withIdentities() {
  std::vector<JournalEntry> entries = entries_;
  identities_.clear();
  for (const std::string& file : files_) {
    const auto id = pc_.files.identityOf(file);
    if (!id) continue;
    JournalEntry e;
    e.kind = JournalEntry::Kind::kIdentity;
    e.file = stored(file);
    e.device = id->device;
    e.inode = id->inode;
    e.length = id->size;
    identities_.push_back(e);
    entries.push_back(std::move(e));
  }
  return entries;
}

bool Journal::describesTheChange() const {
  std::vector<Image> images = ImagesOf(entries_, "");
  for (Image& im : images) im.bytes.clear();
  return DescribesTheChange(images);
}

void Journal::end(bool syncIt) {
  if (how_ == JournalFile::kKept) {
    EndJournalFile(pc_, kept_, syncIt);
  } else {
    RemoveJournalFile(pc_, journalName_);
  }
}

void Journal::saveWhole(std::string_view file) {
  const std::int64_t length = currentLength(file);
  if (length > kMaxJournalBytes) throw DosError(err::kOutOfMemory, std::string(file));
  if (length > 0) saveBytes(file, 0, static_cast<std::size_t>(length));
  saveLength(file);
}

void Journal::write() {
  if (written_ || finished_) throw DosError(err::kIllegalFunctionCall, "journal already written");
  int h = -1;
  std::string image;
  if (how_ == JournalFile::kKept) {
    // The held file, never the name opened again: a link or another file
    // put in its place would take the image elsewhere, and a journal that
    // is not under its name is no journal after a crash.
    pc_.files.checkStillNamed(kept_);
    if (StartsWithMagic(pc_, kept_)) {
      // Left by a change whose rollback failed: finish that first, from
      // the held file, which stays.
      bool tooLarge = false;
      const std::string old = ReadJournalFile(pc_, kept_, tooLarge);
      Recover(pc_, files_, old, tooLarge, [&] { EndJournalFile(pc_, kept_, true); });
      pc_.files.checkStillNamed(kept_);  // not set aside
    }
    h = kept_;
    const std::int64_t length = pc_.files.length(h);
    image = WriteJournalImage(withIdentities(),
                              static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
  } else {
    image = WriteJournalImage(withIdentities());
    try {
      h = pc_.files.open(journalName_, OpenHow::kCreateNew);
    } catch (const DosError& e) {
      if (e.number() != err::kFileAlreadyExists) throw;
      // Left by a change whose rollback failed: finish that first.
      RecoverJournal(pc_, files_);
      h = pc_.files.open(journalName_, OpenHow::kCreateNew);
    }
  }
  created_ = true;
  try {
    pc_.files.writeAt(h, 0, image.data(), image.size());
    pc_.files.sync(h);
  } catch (...) {
    if (how_ != JournalFile::kKept) CloseQuietly(pc_, h);
    throw;
  }
  if (how_ != JournalFile::kKept) {
    pc_.files.close(h);
    pc_.files.syncDirectory(journalName_);
  } else if (const auto it = std::find(pc_.keptJournalsNotSynced.begin(),
                                       pc_.keptJournalsNotSynced.end(), kept_);
             it != pc_.keptJournalsNotSynced.end()) {
    // The journal file's name reaches the disk before the change begins, or
    // a cut could leave the change without its journal.
    pc_.files.syncDirectory(journalName_);
    pc_.keptJournalsNotSynced.erase(it);
  }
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
    const std::vector<Image> images = ImagesOf(entries_, FolderOf(files_.front()));
    // Only into the files it was written for, as this program left them: a
    // file another program replaced, cut or wrote since is not written; the
    // journal stays for the next opening, which sets it aside and says so.
    std::string why = ChangedSince(pc_, images);
    for (const JournalEntry& id : identities_) {
      if (!why.empty()) break;
      const std::string file = std::string(FolderOf(files_.front())) + id.file;
      const auto now = pc_.files.identityOf(file);
      if (!now || now->device != id.device || now->inode != id.inode) {
        why = file + ": deleted or replaced while open";
      } else if (now->size < id.length && !OldBytesCover(images, file, now->size, id.length)) {
        why =
            file + ": changed by another program (cut to " + std::to_string(now->size) + " bytes)";
      }
    }
    if (!why.empty()) {
      finished_ = true;
      throw DosError(err::kPathFileAccessError, why + "; its journal is kept");
    }
    Restore(pc_, images);
  }
  if (created_) end(true);
  finished_ = true;
}

JournalRecovery RecoverJournal(Pc& pc, const std::vector<std::string>& files) {
  OwnFiles(files);
  const std::string name = JournalName(files.front());
  if (!FileExists(pc, name)) return {};
  bool tooLarge = false;
  std::string image;
  const int h = pc.files.open(name, OpenHow::kRead);
  try {
    image = ReadJournalFile(pc, h, tooLarge);
  } catch (...) {
    CloseQuietly(pc, h);
    throw;
  }
  pc.files.close(h);
  return Recover(pc, files, image, tooLarge, [&] { RemoveJournalFile(pc, name); });
}

JournalRecovery RecoverJournal(Pc& pc, std::string_view dosNameOfProtectedFile) {
  return RecoverJournal(pc, std::vector<std::string>{std::string(dosNameOfProtectedFile)});
}

int KeepJournal(Pc& pc, std::string_view dosNameOfProtectedFile) {
  const std::string name = JournalName(dosNameOfProtectedFile);
  if (HoldsJournal(pc, name)) RecoverJournal(pc, dosNameOfProtectedFile);
  bool created = false;
  int h = -1;
  try {
    h = pc.files.open(name, OpenHow::kCreateNew);
    created = true;
  } catch (const DosError& e) {
    if (e.number() != err::kFileAlreadyExists) throw;
    // An empty or ended one left by a program that ended without removing
    // it (or a journal set aside above failed to go): never a link.
    h = pc.files.open(name, OpenHow::kReadWrite);
  }
  try {
    if (!created && StartsWithMagic(pc, h)) {
      throw DosError(err::kPathFileAccessError, name + ": holds a change");
    }
  } catch (...) {
    CloseQuietly(pc, h);
    throw;
  }
  // Its folder is synced by the first change written into it: until then an
  // empty file protects nothing, and a cut that loses it loses nothing. (One
  // found there may be a name that a crashed run never synced either.)
  pc.keptJournalsNotSynced.push_back(h);
  return h;
}

void ReleaseJournal(Pc& pc, std::string_view dosNameOfProtectedFile, int keptHandle) {
  const std::string name = JournalName(dosNameOfProtectedFile);
  bool removable = false;
  try {
    removable = pc.files.stillNamed(keptHandle) && !StartsWithMagic(pc, keptHandle);
  } catch (const DosError&) {
  }
  CloseQuietly(pc, keptHandle);
  const auto unsynced =
      std::find(pc.keptJournalsNotSynced.begin(), pc.keptJournalsNotSynced.end(), keptHandle);
  const bool everSynced = unsynced == pc.keptJournalsNotSynced.end();
  if (!everSynced) pc.keptJournalsNotSynced.erase(unsynced);
  if (!removable) return;
  if (everSynced) {
    RemoveJournalFile(pc, name);
  } else {
    // Never written into: whether its creation or its removal reaches the
    // disk, what a cut leaves is no journal or an empty one.
    pc.files.remove(name);
  }
}

}  // namespace vwk
