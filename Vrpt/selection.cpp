#include "Vrpt/selection.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/view/forms_io.h"
#include "VWK-DB/view/read_pass.h"
#include "Vrpt/index_order.h"
#include "Vrpt/report_error.h"
#include "Vrpt/source_impl.h"
#include "platform/error.h"

namespace vwk::report {

namespace {

// Puts the rows in the order of an index: each to its place in the index's
// order, then those with equal index keys in order among themselves. False
// (the rows in some order) where the index's order is not the sort's (a
// text with leading blanks or characters the keys take as blanks, an index
// that does not hold every record): the rows are then sorted in memory.
template <typename Before>
bool PutInIndexOrder(std::vector<Kept>& rows, const IndexOrder& order, const Before& before) {
  std::vector<int> rowAt(order.size(), -1);  // by place
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int place = order.PlaceOf(rows[i].record);
    if (place < 0) return false;
    rowAt[static_cast<std::size_t>(place)] = static_cast<int>(i);
  }
  std::vector<Kept> sorted;
  std::vector<std::int32_t> ranks;
  sorted.reserve(rows.size());
  ranks.reserve(rows.size());
  for (std::size_t place = 0; place < rowAt.size(); ++place) {
    if (rowAt[place] < 0) continue;
    sorted.push_back(rows[static_cast<std::size_t>(rowAt[place])]);
    ranks.push_back(order.RankAt(static_cast<int>(place)));
  }
  rows = std::move(sorted);
  for (std::size_t from = 0; from < rows.size();) {
    std::size_t to = from + 1;
    while (to < rows.size() && ranks[to] == ranks[from]) ++to;
    if (to - from > 1)
      std::sort(rows.begin() + static_cast<std::ptrdiff_t>(from),
                rows.begin() + static_cast<std::ptrdiff_t>(to), before);
    from = to;
  }
  return std::is_sorted(rows.begin(), rows.end(), before);
}

// Every record is kept: room for the rows and their numbers at once, so
// that neither vector is copied as it grows.
void ReserveForAll(Selection& s, const ReportSource::Impl& m) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(m.view->dataPath(), ec);
  const std::size_t length = m.view->recordLength();
  if (ec || length == 0) return;
  const std::size_t n = static_cast<std::size_t>(bytes) / length + 1;
  s.rows.reserve(n);
}

// Up to 8 bytes of a key as a number that orders as memcmp orders them
// (the first byte highest, missing bytes 0).
std::uint64_t KeyBytes(const char* p, std::size_t left) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = v << 8 | (i < left ? std::uint64_t{static_cast<unsigned char>(p[i])} : 0);
  return v;
}

// Sorts rows [from, to), whose keys agree before byte `depth` and whose
// prefix holds their key's 8 bytes from `depth` (0 past its end), by key,
// then by record.
// Rows that still agree are sorted on by their next 8 bytes, read once
// for each row: comparing whole keys would read each row from the arena,
// in no order the caches can follow, at every comparison.
void SortByKey(Selection& s, std::size_t from, std::size_t to, std::size_t depth) {
  std::vector<Kept>& rows = s.rows;
  const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = rows.begin() + static_cast<std::ptrdiff_t>(to);
  std::sort(begin, end, [](const Kept& a, const Kept& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : a.record < b.record;
  });
  const std::size_t next = depth + 8;
  if (next >= s.keySize) return;
  for (std::size_t i = from; i < to;) {
    std::size_t j = i + 1;
    while (j < to && rows[j].prefix == rows[i].prefix) ++j;
    if (j - i > 1) {
      for (std::size_t r = i; r < j; ++r) {
        if (r + 8 < j) PrefetchLine(s.arena.At(rows[r + 8].at) + 2 + next);
        const std::string_view key = s.Key(rows[r]);
        rows[r].prefix = key.size() > next ? KeyBytes(key.data() + next, key.size() - next) : 0;
      }
      SortByKey(s, i, j, next);
    }
    i = j;
  }
}

// Whether a field's value is kept as its stored bytes, to be shown when it
// is read: where they are fewer than its shown text, and only the field's
// own settings say how it shows.
bool KeptAsStored(const Access& a) {
  switch (a.type) {
    case ftype::kDate:     // 2 bytes, MM-DD-YYYY
    case ftype::kInteger:  // 2 bytes, up to 6 digits and a comma
    case ftype::kSingle:   // 4 bytes
    case ftype::kPhone:    // 10, (NNN) NNN-NNNN
    case ftype::kSsn:      // 9, NNN-NN-NNNN
      return a.width > 0 && a.width < 16;
    default:
      return false;
  }
}

void AppendNumber(std::string& row, double v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  row.append(bytes, sizeof v);
}

}  // namespace

void RowArena::Start(std::size_t most) {
  blocks_.clear();
  shift_ = 20;
  while ((std::size_t{1} << shift_) < most) ++shift_;
  used_ = std::size_t{1} << shift_;  // the first row starts a block
}

std::uint32_t RowArena::Add(std::string_view row) {
  const std::size_t size = std::size_t{1} << shift_;
  if (size - used_ < row.size()) {
    if (((blocks_.size() + 1) << shift_) > std::numeric_limits<std::uint32_t>::max())
      throw ReportError{"too many records kept for one run"};
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    used_ = 0;
  }
  std::memcpy(blocks_.back().get() + used_, row.data(), row.size());
  const auto at = static_cast<std::uint32_t>(((blocks_.size() - 1) << shift_) + used_);
  used_ += row.size();
  return at;
}

namespace {

// Reads the linked forms' data files that the run's fields reach.
void LoadLinkedOfRun(ReportSource::Impl& m, const std::vector<KeyPart>& key,
                     const std::vector<int>& shown, const std::vector<int>& numbers,
                     const std::vector<ComputedColumn>& computed) {
  std::vector<int> used;
  for (const int f : shown)
    if (f >= 0) used.push_back(f);
  for (const int f : numbers)
    if (f >= 0) used.push_back(f);
  for (const auto& c : computed) used.insert(used.end(), c.fields.begin(), c.fields.end());
  for (const auto& p : key) used.push_back(p.field);
  m.LoadLinked(used);
}

// A selection of no rows yet, shaped for the run: its key's room, the
// values kept as stored bytes, the arena's block size.
Selection EmptySelection(const ReportSource::Impl& m, bool keepsAll,
                         const std::vector<KeyPart>& key, const std::vector<int>& shown,
                         std::size_t numbers) {
  Selection s;
  s.keySize = MostKeyBytes(key);
  if (s.keySize > std::numeric_limits<std::uint16_t>::max())
    throw ReportError{"the sort and the groups take more than 65,535 bytes a record"};
  s.values = shown.size();
  s.stored.resize(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] < 0) continue;
    const Access& a = m.access[static_cast<std::size_t>(shown[i])];
    if (KeptAsStored(a)) s.stored[i] = {a.type, a.area, a.decimals};
  }
  s.statsPerRow = numbers;
  if (keepsAll) ReserveForAll(s, m);
  s.arena.Start(2 + s.keySize + sizeof(double) * numbers +
                256 * shown.size());  // a value keeps at most 255 bytes
  return s;
}

// Makes the row of each record kept, in bytes the arena keeps: the key's
// length (2 bytes) and the key, the numbers, then each value after its
// length byte.
class RowMaker {
 public:
  RowMaker(const ReportSource::Impl& m, const std::vector<KeyPart>& key,
           const std::vector<int>& shown, const std::vector<int>& numbers,
           const std::vector<ComputedColumn>& computed,
           const std::vector<Selection::Stored>& stored)
      : m_(m), key_(key), shown_(shown), numbers_(numbers), computed_(computed), stored_(stored) {}

  void Keep(Selection& s, int record, std::span<const std::uint8_t> rec) {
    Kept k;
    k.record = record;
    const std::uint16_t keyLength = StartWithKey(rec);
    AppendNumbers(rec);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const int f = shown_[i];
      if (f < 0) {
        AppendComputedText(computed_[static_cast<std::size_t>(-f - 1)], rec);
      } else {
        AppendFieldValue(m_.access[static_cast<std::size_t>(f)], stored_[i], rec);
      }
    }
    k.prefix = KeyBytes(row_.data() + 2, keyLength);
    k.at = s.arena.Add(row_);
    s.rows.push_back(k);
  }

 private:
  std::uint16_t StartWithKey(std::span<const std::uint8_t> rec) {
    row_.assign(2, '\0');  // the key's length
    for (const auto& p : key_) AppendKey(m_, p, rec, row_);
    const auto keyLength = static_cast<std::uint16_t>(row_.size() - 2);
    std::memcpy(row_.data(), &keyLength, sizeof keyLength);
    return keyLength;
  }

  void AppendNumbers(std::span<const std::uint8_t> rec) {
    for (const int f : numbers_) {
      if (f < 0) {
        AppendNumber(row_, ComputedNumber(computed_[static_cast<std::size_t>(-f - 1)], m_, rec));
        continue;
      }
      const Access& a = m_.access[static_cast<std::size_t>(f)];
      const auto bytes = m_.Bytes(a, rec);
      const auto v = bytes ? NumberOf(a.type, *bytes) : std::nullopt;
      AppendNumber(row_, v ? *v : std::numeric_limits<double>::quiet_NaN());
    }
  }

  void AppendComputedText(const ComputedColumn& c, std::span<const std::uint8_t> rec) {
    std::string t = ComputedText(c, m_, rec);
    if (t.size() > 255) t.resize(255);
    row_ += static_cast<char>(t.size());
    row_ += t;
  }

  // A field's value goes straight into the row after its length byte.
  void AppendFieldValue(const Access& a, const Selection::Stored& stored,
                        std::span<const std::uint8_t> rec) {
    const auto bytes = m_.Bytes(a, rec);
    const std::size_t at = row_.size();
    row_ += '\0';
    if (stored.type != 0) {
      if (bytes) row_.append(*bytes);
    } else if (bytes && ShownAsText(a.type)) {
      const std::string_view part = ShownTextPart(*bytes, a.area);
      const std::size_t n = std::min<std::size_t>(part.size(), 255);
      row_.append(part.data(), n);
      for (std::size_t i = at + 1; i < row_.size(); ++i) row_[i] = ShownChar(row_[i]);
    } else if (bytes) {
      AppendShownValue(a.type, *bytes, a.area, a.decimals, row_);
      if (row_.size() - at - 1 > 255) row_.resize(at + 1 + 255);
    }
    row_[at] = static_cast<char>(row_.size() - at - 1);
  }

  const ReportSource::Impl& m_;
  const std::vector<KeyPart>& key_;
  const std::vector<int>& shown_;
  const std::vector<int>& numbers_;
  const std::vector<ComputedColumn>& computed_;
  const std::vector<Selection::Stored>& stored_;
  std::string row_;  // a row's bytes, room kept from row to row
};

// Reads every record once, front to back, keeping those the tests select;
// `byIndex` gets the order of the first key part's index where it has one.
// A block at a time under one pass: a save waits only for this loop, which
// keeps what the report shows of each record and nothing more.
void ReadSelected(const ReportSource::Impl& m, const std::vector<Test>& tests,
                  const std::vector<KeyPart>& key, RowMaker& maker, Selection& s,
                  std::optional<IndexOrder>& byIndex) {
  try {
    if (!key.empty()) byIndex.emplace(m, key.front().field, key.front().descending);
    const auto walk = forms::RecordWalk::Streamed(*m.view);
    while (walk->Next()) {
      const auto rec = walk->bytes();
      if (Selected(tests, rec)) maker.Keep(s, walk->record(), rec);
    }
    s.recordsRead = walk->stats().recordsRead;
    // The linked forms were read before the form: a pack of one of them run
    // whole meanwhile renumbered the form's links.
    for (const LinkedForm& l : m.linked) {
      if (l.loaded && l.read) forms::ConfirmStillNamed(l.view->dataPath(), *l.read);
    }
  } catch (const DosError& e) {
    throw ReportError{m.view->dataPath() + ": " + e.what()};
  } catch (const forms::ToolError& e) {
    throw ReportError{e.message};
  }
}

// Puts the rows in the key's order: the index's where it gives that order,
// else sorted in memory.
void OrderRows(Selection& s, const std::optional<IndexOrder>& byIndex) {
  const auto before = [&](const Kept& a, const Kept& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = s.Key(a).compare(s.Key(b));
    return c != 0 ? c < 0 : a.record < b.record;
  };
  if (byIndex && byIndex->usable() && PutInIndexOrder(s.rows, *byIndex, before))
    s.index = byIndex->index();
  else
    SortByKey(s, 0, s.rows.size(), 0);
}

}  // namespace

// Reads the records: the selection's tests, then for each record kept its
// key, the shown texts of `shown` fields and the numbers of `numbers` fields.
// Where the first key part's field has an index the form view trusts, the
// records (read once, front to back) take their order from the index.
Selection Select(ReportSource& src, const std::vector<Test>& tests, const std::vector<KeyPart>& key,
                 const std::vector<int>& shown, const std::vector<int>& numbers,
                 const std::vector<ComputedColumn>& computed) {
  auto& m = src.impl();
  LoadLinkedOfRun(m, key, shown, numbers, computed);
  Selection s = EmptySelection(m, tests.empty(), key, shown, numbers.size());
  RowMaker maker(m, key, shown, numbers, computed, s.stored);
  std::optional<IndexOrder> byIndex;
  ReadSelected(m, tests, key, maker, s, byIndex);
  OrderRows(s, byIndex);
  return s;
}

}  // namespace vwk::report
