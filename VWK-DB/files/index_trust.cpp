/*
 * Judges an index by its file size and by comparing its keys with the stored fields they stand
 * for.
 */
#include "VWK-DB/files/index_trust.h"

#include "VWK-DB/files/index_file.h"

namespace vwk {

bool IndexFileFits(std::int64_t fileSize, std::int64_t count) {
  return count >= 0 && fileSize == IndexFileSize(count);
}

bool IndexKeysAgree(std::span<const std::int16_t> keys, int first, int last, int type,
                    const std::function<std::string_view(int)>& fieldOf) {
  if (first < 1 || last < 0 || keys.size() < static_cast<std::size_t>(last) + 1) return false;
  for (int r = first; r <= last; ++r) {
    const std::string_view stored = fieldOf(r);
    const int key = keys[static_cast<std::size_t>(r)];
    // For a stored " AB" the build key is 66 * 256 + 65 = 16961 and the save key 65 * 256 + 32 =
    // 16672; either one passes.
    if (key != static_cast<std::int16_t>(BuildKey(type, stored)) &&
        key != static_cast<std::int16_t>(SaveKey(type, stored))) {
      return false;
    }
  }
  return true;
}

}  // namespace vwk
