/*
 * Keeps a table of texts as offset and length cells over one string that only grows until the next
 * resize. Row 0 lives apart from the other rows, so naming a column allocates no rows for it. A
 * column's source is only a note: the caller fetches the rows, stores them with set and then calls
 * sourceRead.
 */
#include "VWK-DB/files/lookup_table.h"

#include <limits>

#include "platform/error.h"

namespace vwk {

void LookupTable::resize(int hi1, int hi2) {
  if (hi1 < 0 || hi2 < 0) throw DosError(err::kSubscriptOutOfRange);
  n1_ = hi1 + 1;
  n2_ = hi2 + 1;
  heads_.assign(static_cast<std::size_t>(n2_), Cell{});
  columns_.assign(static_cast<std::size_t>(n2_), {});
  sources_.assign(static_cast<std::size_t>(n2_), Source{});
  arena_.clear();
  arena_.shrink_to_fit();
}

// The view points into arena_, so a later set, reserveMore or resize can leave it dangling.
std::string_view LookupTable::operator()(int i, int j) const {
  check(i, j);
  const std::vector<Cell>& column = columns_[static_cast<std::size_t>(j)];
  if (i != 0 && column.empty()) return {};
  const Cell c = i == 0 ? heads_[static_cast<std::size_t>(j)] : column[static_cast<std::size_t>(i)];
  return std::string_view(arena_).substr(c.offset, c.length);
}

void LookupTable::set(int i, int j, std::string_view text) {
  check(i, j);
  // Cell offsets are 32 bits wide; testing before anything changes leaves the table as it was when
  // this throws.
  if (arena_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw DosError(err::kOutOfMemory);
  }
  std::vector<Cell>& column = columns_[static_cast<std::size_t>(j)];
  // Sized to n1_ so that i indexes it directly; element 0 stays unused.
  if (i != 0 && column.empty()) column.resize(static_cast<std::size_t>(n1_));
  Cell& c = i == 0 ? heads_[static_cast<std::size_t>(j)] : column[static_cast<std::size_t>(i)];
  c.offset = static_cast<std::uint32_t>(arena_.size());
  c.length = static_cast<std::uint32_t>(text.size());
  arena_.append(text);
}

void LookupTable::setSource(int j, Source source) {
  check(0, j);
  sources_[static_cast<std::size_t>(j)] = source;
}

const LookupTable::Source* LookupTable::pendingSource(int j) const {
  check(0, j);
  const Source& s = sources_[static_cast<std::size_t>(j)];
  return s.slot == 0 ? nullptr : &s;
}

void LookupTable::sourceRead(int j) {
  check(0, j);
  sources_[static_cast<std::size_t>(j)] = Source{};
}

void LookupTable::check(int i, int j) const {
  if (i < 0 || i >= n1_ || j < 0 || j >= n2_) throw DosError(err::kSubscriptOutOfRange);
}

}  // namespace vwk
