#include "Vrpt/index_order.h"

#include <algorithm>
#include <limits>

#include "VWK-DB/engine/number_format.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk::report {

namespace {

// Where an index key falls in the order of the in-memory sort of the same
// field; nullopt for a column whose keys give no such order.
std::optional<std::int32_t> RankOf(forms::ColumnKind kind, std::int16_t key) {
  switch (kind) {
    case forms::ColumnKind::kInteger:
      return key;  // the stored number itself
    case forms::ColumnKind::kDate:
      // A day outside the calendar sorts as the blank date, first.
      return key >= kFirstDay && key <= kLastDay ? std::int32_t{key}
                                                 : std::numeric_limits<std::int32_t>::min();
    case forms::ColumnKind::kText: {
      // Second character * 256 + first: turned round, the two characters
      // order as the first two of the text.
      const auto k = static_cast<std::uint16_t>(key);
      return static_cast<std::int32_t>(((k & 0xFF) << 8) | (k >> 8));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

bool IndexMayBeUsed(const forms::FormView& view, int column) {
  const forms::FormColumn& c = view.columns()[static_cast<std::size_t>(column)];
  if (c.indexPath.empty()) return false;
  // A query the index serves: the walk uses the index exactly when the form
  // view trusts it.
  forms::Condition probe;
  probe.column = column;
  if (c.kind == forms::ColumnKind::kInteger) {
    probe.op = forms::CompareOp::kGe;
    probe.isNumber = true;
    probe.number = std::numeric_limits<std::int16_t>::min();
  } else if (c.kind == forms::ColumnKind::kDate) {
    probe.op = forms::CompareOp::kGe;
    probe.text = "2000-01-01";
  } else {
    probe.op = forms::CompareOp::kEq;
    probe.text = "A";
  }
  forms::RecordWalk walk(view, {probe});
  return walk.stats().index == c.indexPath;
}

IndexWalk::IndexWalk(const ReportSource::Impl& source, int field, bool descending)
    : source_(source) {
  const int column = source.ownColumn[static_cast<std::size_t>(field)];
  if (column < 0 || source.access[static_cast<std::size_t>(field)].linked >= 0) return;
  const forms::FormView& view = *source.view;
  const forms::FormColumn& c = view.columns()[static_cast<std::size_t>(column)];
  if (c.indexPath.empty() || !RankOf(c.kind, 0)) return;
  const std::size_t L = view.recordLength();
  if (L == 0) return;
  try {
    handle_ = files_.open(view.dataPath(), OpenHow::kRead);
  } catch (const DosError& e) {
    if (e.number() == err::kFileNotFound || e.number() == err::kPathNotFound) return;
    throw;
  }
  files_.lock(handle_, false);
  const std::int64_t count = files_.length(handle_) / static_cast<std::int64_t>(L);
  if (count < 1 || !IndexMayBeUsed(view, column)) return;

  // The index file: a 7-byte header, then a key word for record 0 and one
  // for each record.
  std::vector<std::uint8_t> image;
  int h = -1;
  try {
    h = files_.open(c.indexPath, OpenHow::kRead);
    if (files_.length(h) == 2 * count + 9) {
      image.resize(static_cast<std::size_t>(2 * count + 9));
      image.resize(files_.readAt(h, 0, image.data(), image.size()));
    }
    files_.close(h);
  } catch (const DosError&) {
    if (h >= 0) files_.close(h);
    return;
  }
  if (image.size() != static_cast<std::size_t>(2 * count + 9) || image[0] != 0xFD) return;
  order_.reserve(static_cast<std::size_t>(count));
  for (std::int64_t r = 1; r <= count; ++r) {
    const auto at = static_cast<std::size_t>(7 + 2 * r);
    const auto key = static_cast<std::int16_t>(image[at] | (image[at + 1] << 8));
    order_.emplace_back(*RankOf(c.kind, key), static_cast<int>(r));
  }
  std::sort(order_.begin(), order_.end(), [descending](const auto& a, const auto& b) {
    if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
    return a.second < b.second;
  });
  buffer_.resize(L);
  index_ = c.indexPath;
  usable_ = true;
}

IndexWalk::~IndexWalk() {
  if (handle_ >= 0) {
    try {
      files_.close(handle_);
    } catch (const DosError&) {
    }
  }
}

bool IndexWalk::Next() {
  if (!usable_ || next_ >= order_.size()) return false;
  const auto [rank, record] = order_[next_++];
  const std::size_t got =
      files_.readAt(handle_, static_cast<std::int64_t>(record - 1) * std::ssize(buffer_),
                    buffer_.data(), buffer_.size());
  if (got != buffer_.size()) return false;  // the file became shorter
  ++recordsRead_;
  record_ = record;
  rank_ = rank;
  bytes_ = buffer_;
  return true;
}

}  // namespace vwk::report
