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

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace vwk {

// Whether an index file of `fileSize` bytes holds one key per record of a
// data file of `count` records (its data part is count + 1 words).
bool IndexFileFits(std::int64_t fileSize, std::int64_t count);

// Whether keys[first..last] agree with those records: key r is the build
// key or the save key of effective type `type` of fieldOf(r), the stored
// bytes of the field in record r. False when keys holds fewer than last + 1
// elements. (A reader that uses only some records' keys need check only
// those.)
bool IndexKeysAgree(std::span<const std::int16_t> keys, int first, int last, int type,
                    const std::function<std::string_view(int)>& fieldOf);

}  // namespace vwk
