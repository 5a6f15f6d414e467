// File-system services over DOS names, array image files, small array
// helpers, and the open/read/write services of the run time on numbered
// channels: random-access records of a fixed length and sequential text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/pc.h"

namespace vwk {

// ---- queries ----
bool FEXISTS(Pc& pc, std::string_view nameOrPattern);
int FCOUNT(Pc& pc, std::string_view pattern);
std::int32_t FSIZE(Pc& pc, std::string_view nameOrPattern);  // -1 when nothing matches
// list[0] holds the pattern; slots 1.. receive the names (slots shorter than
// 12 characters stop the listing).
void DIRNAMES(Pc& pc, std::vector<std::string>& list);
// A DOS file name (8.3 parts, "\\" between directories, a drive letter);
// a name that holds "/" is a Linux path: each component is checked on its
// own, "." and ".." may lead it, and a blank may stand inside a component.
bool VALIDFN(std::string_view name);
std::int64_t FREESPC(Pc& pc, std::string_view drive);
int CURDRIVE(Pc& pc);  // 65 = A

// ---- array image files ----
// Reads the data part (from byte 7) into the buffer; never past its end.
bool LOADIMG(Pc& pc, std::string_view name, std::span<std::int16_t> buffer);
// Writes `lengthBytes` bytes of the buffer behind the 7-byte header.
bool SAVEIMG(Pc& pc, std::string_view name, std::span<const std::int16_t> buffer, int lengthBytes);
// The same, throwing DosError with the real cause on failure (5 when the
// image cannot hold lengthBytes). The image goes to a new file of a unique
// name in the same folder, is synced and then takes the name's place in one
// step: a crash leaves the old file or the new one, never a mixture.
void SaveImage(Pc& pc, std::string_view name, std::span<const std::int16_t> buffer,
               int lengthBytes);
// Largest data part an image file can hold.
inline constexpr int kMaxImageBytes = 65535;

// ---- whole files ----
// The first `maxBytes` bytes of a file (all of a shorter one); DosError when it
// cannot be opened or read.
std::string ReadFileStart(Pc& pc, std::string_view name, std::int64_t maxBytes);

// ---- arrays ----
// Searches `count` elements from element `start` (upwards, or downwards when
// backward); returns the 0-based position of the first match or -1. Mode 0
// equal, > 0 first >= value, < 0 first <= value. Never leaves the array.
int SRCHINT(std::span<const std::int16_t> array, std::size_t start, int count, int value,
            bool backward, int mode);
// 1-based position of the last non-empty string among the `count` elements
// ending at element `last`; 0 when all are empty.
int LASTUSED(std::span<const std::string> array, std::size_t last, int count);
inline int MININT(int a, int b) {
  return a < b ? a : b;
}
inline int TWICE(int a) {
  return 2 * a;
}

// ---- channels ----
enum class FileMode { kInput, kOutput, kAppend, kRandom, kBinary };

// Opens a file on a channel (1..15). Random files are created when missing;
// input files must exist (53). A channel in use gives 55.
void OpenFile(Pc& pc, int channel, std::string_view name, FileMode mode, int recordLength = 128);
// Opens a new file for sequential output; a name already taken, by a
// dangling symbolic link too, is refused (58). "PRN" and "NUL" open as
// devices.
void OpenNewFile(Pc& pc, int channel, std::string_view name);
void CloseFile(Pc& pc, int channel);
void CloseAll(Pc& pc);
bool IsOpen(const Pc& pc, int channel);
std::int64_t FileLength(Pc& pc, int channel);  // bytes

// Random access: record numbers from 1. Reading past the end gives zeros.
// A record is written with one write at its offset.
void GetRecord(Pc& pc, int channel, std::int32_t record, std::span<std::uint8_t> out);
void PutRecord(Pc& pc, int channel, std::int32_t record, std::span<const std::uint8_t> data);
// Record `record` of `size` bytes as it lies in the channel's read window,
// without a copy (a walk through a file); empty when the record reaches past
// the end of the file. Valid until the next operation on the channel.
std::span<const std::uint8_t> PeekRecord(Pc& pc, int channel, std::int32_t record,
                                         std::size_t size);
// The records of `size` bytes the read window holds whole after peeking at
// `record`: record `first` at `data`, the next ones `stride` bytes apart,
// `count` in all (0 when `record` reaches past the end of the file). A walk
// takes the records of a window without a call per record. Valid until the
// next operation on the channel.
struct RecordRun {
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::size_t stride = 0;
  const std::uint8_t* data = nullptr;
  bool holds(std::int32_t record) const { return record >= first && record - first < count; }
  std::span<const std::uint8_t> at(std::int32_t record, std::size_t size) const {
    return {data + static_cast<std::size_t>(record - first) * stride, size};
  }
};
RecordRun PeekRecords(Pc& pc, int channel, std::int32_t record, std::size_t size);

// Binary access at a byte offset (0-based).
std::size_t ReadBytes(Pc& pc, int channel, std::int64_t offset, std::span<std::uint8_t> out);
void WriteBytes(Pc& pc, int channel, std::int64_t offset, std::span<const std::uint8_t> data);
// Cuts or extends (with zeros) the file on the channel to `length` bytes.
void SetFileLength(Pc& pc, int channel, std::int64_t length);

// The DOS name a channel was opened with.
const std::string& ChannelFileName(const Pc& pc, int channel);
// Whether the file on the channel may be written.
bool ChannelWritable(Pc& pc, int channel);
// DosError 75 "<name>: deleted or replaced while open" when the channel's
// name no longer leads to the file open on it (removed, renamed away or
// replaced since): what is written there would reach no one; and 75
// "<name>: changed by another program (...)" when the file's length is not
// the one this program's opening and writes left (another program cut it,
// opened it O_TRUNC, or wrote past its end): a save there would land among
// bytes this program never wrote.
void CheckChannelFile(Pc& pc, int channel);

// Sequential text (lines end in CR LF when written; CR LF or LF when read).
bool AtEnd(Pc& pc, int channel);
std::string ReadLine(Pc& pc, int channel);  // 62 past the end
void WriteText(Pc& pc, int channel, std::string_view text, bool newline = true);

}  // namespace vwk
