#include "VWK-DB/files/lookup_table.h"

#include <limits>

#include "platform/error.h"

namespace vwk {

void LookupTable::resize(int hi1, int hi2) {
  if (hi1 < 0 || hi2 < 0) throw DosError(err::kSubscriptOutOfRange);
  n1_ = hi1 + 1;
  n2_ = hi2 + 1;
  cells_.assign(static_cast<std::size_t>(n1_) * static_cast<std::size_t>(n2_), Cell{});
  arena_.clear();
  arena_.shrink_to_fit();
}

void LookupTable::set(int i, int j, std::string_view text) {
  Cell& c = cells_[index(i, j)];
  if (arena_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw DosError(err::kOutOfMemory);
  }
  c.offset = static_cast<std::uint32_t>(arena_.size());
  c.length = static_cast<std::uint32_t>(text.size());
  arena_.append(text);
}

std::size_t LookupTable::index(int i, int j) const {
  if (i < 0 || i >= n1_ || j < 0 || j >= n2_) throw DosError(err::kSubscriptOutOfRange);
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(n1_) + static_cast<std::size_t>(i);
}

}  // namespace vwk
