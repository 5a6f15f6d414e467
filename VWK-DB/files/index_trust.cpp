#include "VWK-DB/files/index_trust.h"

namespace vwk {

bool IndexFileFits(std::int64_t fileSize, std::int64_t count) {
  return count >= 0 && fileSize == IndexFileSize(count);
}

bool BlockKeysAgree(std::span<const std::int16_t> keys, const KeySource& source,
                    const RecordBlock& block) {
  if (block.count <= 0) return true;
  if (block.first < 1) return false;
  const auto end = static_cast<std::size_t>(block.first) + static_cast<std::size_t>(block.count);
  if (keys.size() < end) return false;
  const std::int16_t* key = keys.data() + block.first;
  const std::uint8_t* field = block.data + source.offset;
  const std::size_t stride = block.stride;
  const int n = block.count;
  if (source.width < 2) {
    for (int i = 0; i < n; ++i, field += stride) {
      if (!KeyFits(key[i], source, field)) return false;
    }
    return true;
  }
  // Fields of two characters or more, the usual case, without the checks
  // for shorter ones: this loop runs once per record when a form opens.
  if (!source.textKeys) {
    for (int i = 0; i < n; ++i, field += stride) {
      if (key[i] != static_cast<std::int16_t>(field[1] << 8 | field[0])) return false;
    }
    return true;
  }
  const auto& upper = key_trust_detail::kKeyChar;
  for (int i = 0; i < n; ++i, field += stride) {
    if (key[i] == static_cast<std::int16_t>(upper[field[1]] << 8 | upper[field[0]])) continue;
    // Only a text that starts with a blank has a build key of its own.
    if (field[0] != ' ' || !KeyFits(key[i], source, field)) return false;
  }
  return true;
}

}  // namespace vwk
