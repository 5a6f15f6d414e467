// Numbered channels: random-access records of a fixed length, binary access
// and sequential text, read through a window cache so that walking a file
// costs one host read per window.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/dos_names.h"
#include "platform/error.h"
#include "services/channel.h"
#include "services/files.h"
#include "services/journal.h"

namespace vwk {

namespace {

// Must be at least the largest record length OpenChannel accepts (32767), because PeekRecord hands
// out a record as one block from a single window.
constexpr std::size_t kWindow = 64 * 1024;
constexpr std::uint8_t kCtrlZ = 26;

// Channel numbers run from 1 to kChannels - 1. A number outside that range throws, while a valid
// number with nothing open gives a null pointer, which lets OpenChannel and CloseFile tell the two
// apart.
Channel* Find(Pc& pc, int channel) {
  if (channel < 1 || channel >= Pc::kChannels) throw DosError(err::kBadFileNameOrNumber);
  return pc.channels[static_cast<std::size_t>(channel)].get();
}

Channel& Open(Pc& pc, int channel) {
  Channel* ch = Find(pc, channel);
  if (ch == nullptr) throw DosError(err::kBadFileNameOrNumber);
  return *ch;
}

// Whether the cache holds [offset, offset + count) or reaches the end of the
// file from offset.
bool Covers(const Channel& ch, std::int64_t offset, std::size_t count) {
  if (!ch.cacheValid || offset < ch.cacheStart) return false;
  const std::int64_t end = ch.cacheStart + static_cast<std::int64_t>(ch.cache.size());
  // With cacheToEnd set, a request running past the cached bytes counts as covered, since another
  // host read would find nothing more. Callers must therefore still compare against the cache's
  // real end before copying.
  return offset + static_cast<std::int64_t>(count) <= end || ch.cacheToEnd;
}

// Makes the cache cover [offset, offset + count) (count at most one window).
// A walk towards lower offsets gets a window that ends at the request, any
// other one a window that starts there: one host read per window either way.
void Ensure(Pc& pc, Channel& ch, std::int64_t offset, std::size_t count) {
  if (Covers(ch, offset, count)) return;
  std::int64_t start = offset;
  if (ch.cacheValid && offset < ch.cacheStart) {
    // The window ends where the request ends. For 80 bytes at 100000 it starts at 100080 - 65536 =
    // 34544, so the next lower records are already loaded. Near the start of the file it is held
    // at 0 and then reaches beyond the request.
    start = std::max<std::int64_t>(
        0, offset + static_cast<std::int64_t>(count) - static_cast<std::int64_t>(kWindow));
  }
  // Marked invalid before the read, so that if readAt throws, the half-prepared buffer is not
  // taken for file contents.
  ch.cacheValid = false;
  ch.cache.resize(kWindow);
  const std::size_t got = pc.files.readAt(ch.handle, start, ch.cache.data(), kWindow);
  ch.cache.resize(got);
  ch.cacheStart = start;
  // A read shorter than the window means the file ended inside it. A file that ends exactly at the
  // window's edge leaves this false, and the next read beyond it finds zero bytes.
  ch.cacheToEnd = got < kWindow;
  ch.cacheValid = true;
}

// Bytes of the file available at `offset` from the cache; 0 at the end.
std::size_t Window(Pc& pc, Channel& ch, std::int64_t offset, const std::uint8_t** data) {
  // Asking for one byte is enough: the caller gets whatever follows it in the cache and comes back
  // for more. The pointer lasts only until the cache is next refilled or changed, and *data is not
  // set when the result is 0.
  Ensure(pc, ch, offset, 1);
  const std::int64_t end = ch.cacheStart + static_cast<std::int64_t>(ch.cache.size());
  if (offset >= end) return 0;
  *data = ch.cache.data() + (offset - ch.cacheStart);
  return static_cast<std::size_t>(end - offset);
}

// Reads `count` bytes at `offset`; what lies past the end of the file reads
// as zeros. Returns the number of bytes that exist.
std::size_t ReadThroughWindows(Pc& pc, Channel& ch, std::int64_t offset, std::uint8_t* out,
                               std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    // Ensure can cover at most one window, so a larger request is split: 100000 bytes are fetched
    // as 65536 and then 34464.
    const std::size_t chunk = std::min(count - done, kWindow);
    Ensure(pc, ch, at, chunk);
    const std::uint8_t* p = nullptr;
    const std::size_t avail = Window(pc, ch, at, &p);
    const std::size_t n = std::min(avail, chunk);
    if (n > 0) std::memcpy(out + done, p, n);
    done += n;
    if (n < chunk) break;  // the end of the file
  }
  std::fill(out + done, out + count, std::uint8_t{0});
  return done;
}

// Most reads of a walk lie inside the window already: one copy.
inline std::size_t ReadCached(Pc& pc, Channel& ch, std::int64_t offset, std::uint8_t* out,
                              std::size_t count) {
  // Tests the real cached range and not Covers, because a request that runs past the end of the
  // file needs the zero filling of ReadThroughWindows.
  if (ch.cacheValid && offset >= ch.cacheStart &&
      offset + static_cast<std::int64_t>(count) <=
          ch.cacheStart + static_cast<std::int64_t>(ch.cache.size())) {
    if (count > 0) std::memcpy(out, ch.cache.data() + (offset - ch.cacheStart), count);
    return count;
  }
  return ReadThroughWindows(pc, ch, offset, out, count);
}

// Brings one channel's cache in line with bytes just written to its file.
void ApplyWrite(Channel& ch, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
  // An invalid cache needs no update, since the next read loads the new bytes from the host.
  if (!ch.cacheValid) return;
  const std::int64_t start = ch.cacheStart;
  const std::int64_t end = start + static_cast<std::int64_t>(ch.cache.size());
  const std::int64_t wEnd = offset + static_cast<std::int64_t>(count);
  if (offset > end) {
    ch.cacheToEnd = false;  // the file grew past a gap beyond the cache
    return;
  }
  if (wEnd <= start) return;
  // Only the overlap is patched. With a cache over 1000..2000 and a write over 900..1100, from is
  // 1000 and to is 1100, so the copy skips the first 100 bytes of data.
  const std::int64_t from = std::max(offset, start);
  const std::int64_t to = std::min(wEnd, end);
  if (to > from) {
    std::memcpy(ch.cache.data() + (from - start), data + (from - offset),
                static_cast<std::size_t>(to - from));
  }
  // The write lengthened a file whose end was cached. The new tail is added so that appending and
  // reading back needs no host read, but only up to two windows in total; beyond that the cache
  // keeps its bytes and merely stops claiming to reach the end.
  if (wEnd > end && ch.cacheToEnd) {
    if (static_cast<std::size_t>(wEnd - start) <= 2 * kWindow) {
      ch.cache.insert(ch.cache.end(), data + (end - offset), data + count);
    } else {
      ch.cacheToEnd = false;
    }
  }
}

// Channels belong together when their resolved host paths are equal, so one file opened under two
// DOS names is still matched. The given channel is visited too once it is in the table.
void ForEachOnFile(Pc& pc, const Channel& ch, void (*fn)(Channel&)) {
  for (auto& other : pc.channels) {
    if (other && other->hostPath == ch.hostPath) fn(*other);
  }
}

void Invalidate(Channel& ch) {
  ch.cacheValid = false;
  ch.cache.clear();
}

// One host write, with every channel on the same file kept coherent.
void Write(Pc& pc, Channel& ch, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
  if (ch.device == ChannelDevice::kPrinter) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), count);
    if (!pc.device.printerWrite(bytes)) throw DosError(err::kDeviceIoError, ch.name);
    return;
  }
  if (ch.device == ChannelDevice::kNull) return;
  try {
    pc.files.writeAt(ch.handle, offset, data, count);
  } catch (const DosError&) {
    ForEachOnFile(pc, ch, Invalidate);  // a short write may have changed part of it
    for (auto& other : pc.channels) {
      if (other && other->hostPath == ch.hostPath) other->knownLength = -1;
    }
    throw;
  }
  const std::int64_t end = offset + static_cast<std::int64_t>(count);
  for (auto& other : pc.channels) {
    if (!other || other->hostPath != ch.hostPath) continue;
    ApplyWrite(*other, offset, data, count);
    if (other->knownLength >= 0) other->knownLength = std::max(other->knownLength, end);
  }
}

// Guards record access. Since OpenChannel admits devices only for output and append, the mode test
// also keeps device channels, which have no host handle, away from the cache code. Records count
// from 1, and a buffer may be shorter than the record but not longer.
void CheckRecord(const Channel& ch, std::int32_t record, std::size_t size) {
  if (ch.mode != FileMode::kRandom && ch.mode != FileMode::kBinary) {
    throw DosError(err::kBadFileMode);
  }
  if (record < 1) throw DosError(err::kBadRecordNumber);
  if (size > static_cast<std::size_t>(ch.recordLength)) throw DosError(err::kFieldOverflow);
}

// The output device a name stands for, by its base name as DOS sees it
// ("prn", "C:\\LPT1.TXT"), if any.
ChannelDevice DeviceOf(std::string_view name) {
  // The path goes first, so a dot in a directory name does not matter: "A.B\nul.dat" gives
  // "nul.dat" and then "nul", which is the null device.
  const std::size_t slash = name.find_last_of("\\/:");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  base = base.substr(0, base.find('.'));
  const std::string upper = dosname::UpperAscii(base);
  if (upper == "PRN" || upper == "LPT1") return ChannelDevice::kPrinter;
  if (upper == "NUL") return ChannelDevice::kNull;
  return ChannelDevice::kFile;
}

}  // namespace

namespace {

void OpenChannel(Pc& pc, int channel, std::string_view name, FileMode mode, int recordLength,
                 OpenHow how) {
  if (Find(pc, channel) != nullptr) throw DosError(err::kFileAlreadyOpen);
  if (recordLength < 1 || recordLength > 32767) throw DosError(err::kIllegalFunctionCall);
  auto ch = std::make_unique<Channel>();
  ch->mode = mode;
  ch->recordLength = recordLength;
  ch->name = std::string(name);
  ch->device = DeviceOf(name);
  if (ch->device != ChannelDevice::kFile) {
    if (mode != FileMode::kOutput && mode != FileMode::kAppend) throw DosError(err::kBadFileMode);
    pc.channels[static_cast<std::size_t>(channel)] = std::move(ch);
    return;
  }
  ch->handle = pc.files.open(name, how);
  try {
    ch->hostPath = pc.files.hostPathOf(ch->handle);
    ch->knownLength = pc.files.length(ch->handle);
    if (mode == FileMode::kAppend) {
      const std::int64_t length = pc.files.length(ch->handle);
      ch->position = length;
      std::uint8_t last = 0;
      if (length > 0 && pc.files.readAt(ch->handle, length - 1, &last, 1) == 1 && last == kCtrlZ) {
        ch->position = length - 1;  // append over the end-of-file mark
      }
    }
  } catch (...) {
    try {
      pc.files.close(ch->handle);
    } catch (const DosError&) {
    }
    throw;
  }
  if (mode == FileMode::kOutput) ForEachOnFile(pc, *ch, Invalidate);
  pc.channels[static_cast<std::size_t>(channel)] = std::move(ch);
}

}  // namespace

void OpenFile(Pc& pc, int channel, std::string_view name, FileMode mode, int recordLength) {
  OpenHow how = OpenHow::kReadWrite;
  switch (mode) {
    case FileMode::kInput:
      how = OpenHow::kRead;
      break;
    case FileMode::kOutput:
      how = OpenHow::kCreate;
      break;
    case FileMode::kAppend:
      how = OpenHow::kAppend;
      break;
    case FileMode::kRandom:
    case FileMode::kBinary:
      how = OpenHow::kReadWrite;
      break;
  }
  OpenChannel(pc, channel, name, mode, recordLength, how);
}

// Differs from OpenFile in output mode only in asking for kCreateNew. The record length is a
// placeholder here, because the record calls refuse output mode.
void OpenNewFile(Pc& pc, int channel, std::string_view name) {
  OpenChannel(pc, channel, name, FileMode::kOutput, 128, OpenHow::kCreateNew);
}

void CloseFile(Pc& pc, int channel) {
  if (Find(pc, channel) == nullptr) return;
  std::unique_ptr<Channel> ch = std::move(pc.channels[static_cast<std::size_t>(channel)]);
  if (ch->device != ChannelDevice::kFile) return;
  int error = 0;
  try {
    pc.files.flush(ch->handle);
  } catch (const DosError& e) {
    error = e.number();
  }
  if (ch->keptJournal >= 0) {
    // While the file's lock is still held; a journal that could not go
    // means "no journal" when empty or ended, and is recovered when not.
    try {
      ReleaseJournal(pc, ch->name, ch->keptJournal);
    } catch (const DosError&) {
    }
  }
  try {
    pc.files.close(ch->handle);
  } catch (const DosError& e) {
    if (error == 0) error = e.number();
  }
  if (error != 0) throw DosError(error, ch->name);
}

// One failing channel does not stop the others from being closed; the first error number is thrown
// at the end, without a file name.
void CloseAll(Pc& pc) {
  int error = 0;
  for (int channel = 1; channel < Pc::kChannels; ++channel) {
    try {
      CloseFile(pc, channel);
    } catch (const DosError& e) {
      if (error == 0) error = e.number();
    }
  }
  if (error != 0) throw DosError(error);
}

bool IsOpen(const Pc& pc, int channel) {
  return channel >= 1 && channel < Pc::kChannels &&
         pc.channels[static_cast<std::size_t>(channel)] != nullptr;
}

std::int64_t FileLength(Pc& pc, int channel) {
  const Channel& ch = Open(pc, channel);
  if (ch.device != ChannelDevice::kFile) return 0;
  return pc.files.length(ch.handle);
}

void GetRecord(Pc& pc, int channel, std::int32_t record, std::span<std::uint8_t> out) {
  Channel& ch = Open(pc, channel);
  CheckRecord(ch, record, out.size());
  // Widened to 64 bits before multiplying, as a high record number times its length can exceed 32
  // bits. Record 3 of length 80 starts at 160.
  const std::int64_t offset = static_cast<std::int64_t>(record - 1) * ch.recordLength;
  // The count of existing bytes is ignored: a record at or past the end of the file comes back
  // filled out with zeros and raises no error.
  ReadCached(pc, ch, offset, out.data(), out.size());
  ch.position = offset + ch.recordLength;
}

// Gives a view into the cache in place of a copy, so it holds only until a later read or write
// touches this channel's cache. Unlike GetRecord, a record not wholly present gives an empty span
// and leaves the position alone.
std::span<const std::uint8_t> PeekRecord(Pc& pc, int channel, std::int32_t record,
                                         std::size_t size) {
  Channel& ch = Open(pc, channel);
  CheckRecord(ch, record, size);
  const std::int64_t offset = static_cast<std::int64_t>(record - 1) * ch.recordLength;
  if (!Covers(ch, offset, size)) Ensure(pc, ch, offset, size);
  const std::int64_t end = ch.cacheStart + static_cast<std::int64_t>(ch.cache.size());
  if (offset + static_cast<std::int64_t>(size) > end) return {};
  ch.position = offset + ch.recordLength;
  return {ch.cache.data() + (offset - ch.cacheStart), size};
}

// Loads the wanted record through PeekRecord, then describes all the records the cache happens to
// hold around it, so a walk can step through them by stride without further calls. The run has the
// same short life as the span of PeekRecord.
RecordRun PeekRecords(Pc& pc, int channel, std::int32_t record, std::size_t size) {
  RecordRun run;
  if (PeekRecord(pc, channel, record, size).empty()) return run;
  const Channel& ch = Open(pc, channel);
  const std::int64_t length = ch.recordLength;
  const std::int64_t start = ch.cacheStart;
  const std::int64_t end = start + static_cast<std::int64_t>(ch.cache.size());
  // Rounds up to skip a record cut by the window's start. With length and size 80 and a cache over
  // 34544..100080, first is 432 and last is 1250, so the run has 819 records from number 433, and
  // its data begins 16 bytes into the cache.
  const std::int64_t first = (start + length - 1) / length;  // 0-based
  const std::int64_t last = (end - static_cast<std::int64_t>(size)) / length;
  run.first = static_cast<std::int32_t>(first + 1);
  run.count = static_cast<std::int32_t>(last - first + 1);
  run.stride = static_cast<std::size_t>(length);
  run.data = ch.cache.data() + (first * length - start);
  return run;
}

void PutRecord(Pc& pc, int channel, std::int32_t record, std::span<const std::uint8_t> data) {
  Channel& ch = Open(pc, channel);
  CheckRecord(ch, record, data.size());
  const std::int64_t offset = static_cast<std::int64_t>(record - 1) * ch.recordLength;
  // A full record is written even when data is shorter, with zeros behind it, so old bytes of the
  // record do not survive.
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(ch.recordLength), 0);
  std::copy(data.begin(), data.end(), whole.begin());
  Write(pc, ch, offset, whole.data(), whole.size());
  ch.position = offset + ch.recordLength;
}

std::size_t ReadBytes(Pc& pc, int channel, std::int64_t offset, std::span<std::uint8_t> out) {
  Channel& ch = Open(pc, channel);
  if (ch.device != ChannelDevice::kFile) throw DosError(err::kBadFileMode);
  if (offset < 0) throw DosError(err::kBadRecordNumber);
  const std::size_t got = ReadCached(pc, ch, offset, out.data(), out.size());
  // Moves only over bytes that exist, although the rest of out has been zeroed.
  ch.position = offset + static_cast<std::int64_t>(got);
  return got;
}

void WriteBytes(Pc& pc, int channel, std::int64_t offset, std::span<const std::uint8_t> data) {
  Channel& ch = Open(pc, channel);
  if (ch.mode == FileMode::kInput) throw DosError(err::kBadFileMode);
  if (offset < 0) throw DosError(err::kBadRecordNumber);
  Write(pc, ch, offset, data.data(), data.size());
  ch.position = offset + static_cast<std::int64_t>(data.size());
}

void SetFileLength(Pc& pc, int channel, std::int64_t length) {
  Channel& ch = Open(pc, channel);
  if (ch.device != ChannelDevice::kFile) return;
  if (ch.mode == FileMode::kInput) throw DosError(err::kBadFileMode);
  ForEachOnFile(pc, ch, Invalidate);
  pc.files.truncate(ch.handle, length);
  for (auto& other : pc.channels) {
    if (other && other->hostPath == ch.hostPath) other->knownLength = length;
  }
  if (ch.position > length) ch.position = length;
}

const std::string& ChannelFileName(const Pc& pc, int channel) {
  // Repeats the check of Open because that takes a non-const Pc. The returned reference dies with
  // the channel.
  if (channel < 1 || channel >= Pc::kChannels || !pc.channels[static_cast<std::size_t>(channel)]) {
    throw DosError(err::kBadFileNameOrNumber);
  }
  return pc.channels[static_cast<std::size_t>(channel)]->name;
}

bool ChannelWritable(Pc& pc, int channel) {
  const Channel& ch = Open(pc, channel);
  if (ch.device != ChannelDevice::kFile) return ch.mode != FileMode::kInput;
  // The mode alone does not settle it for a file, so the host handle is asked as well.
  return ch.mode != FileMode::kInput && pc.files.writable(ch.handle);
}

void CheckChannelFile(Pc& pc, int channel) {
  Channel& ch = Open(pc, channel);
  if (ch.device != ChannelDevice::kFile) return;
  pc.files.checkStillNamed(ch.handle);
  const std::int64_t now = pc.files.length(ch.handle);
  if (ch.knownLength < 0) {
    ch.knownLength = now;
  } else if (now != ch.knownLength) {
    throw DosError(err::kPathFileAccessError,
                   ch.name + ": changed by another program (" + std::to_string(now) +
                       " bytes where this program left " + std::to_string(ch.knownLength) + ")");
  }
}

bool AtEnd(Pc& pc, int channel) {
  Channel& ch = Open(pc, channel);
  // Outside input mode the end is purely a matter of length, and a device, with length 0, is
  // always at its end. In input mode a Ctrl-Z ends the text even if more bytes follow.
  if (ch.mode != FileMode::kInput) return ch.position >= FileLength(pc, channel);
  const std::uint8_t* p = nullptr;
  return Window(pc, ch, ch.position, &p) == 0 || *p == kCtrlZ;
}

// Accepts CR, LF or CR LF as the line ending and returns the text without it. A line may span
// several windows, so pieces are gathered in line until an ending, a Ctrl-Z or the end of the
// file.
std::string ReadLine(Pc& pc, int channel) {
  Channel& ch = Open(pc, channel);
  if (ch.mode != FileMode::kInput) throw DosError(err::kBadFileMode);
  if (AtEnd(pc, channel)) throw DosError(err::kInputPastEnd, ch.name);
  std::string line;
  for (;;) {
    const std::uint8_t* p = nullptr;
    const std::size_t avail = Window(pc, ch, ch.position, &p);
    if (avail == 0) return line;  // last line without an ending
    for (std::size_t i = 0; i < avail; ++i) {
      const std::uint8_t c = p[i];
      if (c != '\n' && c != '\r' && c != kCtrlZ) continue;
      // Copied before looking for the LF after a CR, since that look may refill the cache and
      // leave p pointing at other bytes.
      line.append(reinterpret_cast<const char*>(p), i);
      if (c == kCtrlZ) {
        ch.position += static_cast<std::int64_t>(i);  // stays on the mark: the end
        return line;
      }
      ch.position += static_cast<std::int64_t>(i) + 1;
      if (c == '\r') {
        const std::uint8_t* q = nullptr;
        // A CR can be the last byte of a window, so the LF is sought through Window and not at p[i
        // + 1].
        if (Window(pc, ch, ch.position, &q) > 0 && *q == '\n') ++ch.position;
      }
      return line;
    }
    line.append(reinterpret_cast<const char*>(p), avail);
    ch.position += static_cast<std::int64_t>(avail);
  }
}

void WriteText(Pc& pc, int channel, std::string_view text, bool newline) {
  Channel& ch = Open(pc, channel);
  if (ch.mode != FileMode::kOutput && ch.mode != FileMode::kAppend) {
    throw DosError(err::kBadFileMode);
  }
  std::string bytes(text);
  if (newline) bytes += "\r\n";
  // Text and line ending go out in one write. The position moves only after it succeeds, so a
  // failed write can be repeated at the same place.
  Write(pc, ch, ch.position, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ch.position += static_cast<std::int64_t>(bytes.size());
}

}  // namespace vwk
