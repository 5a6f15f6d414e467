#include "Vrpt/index_order.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "VWK-DB/files/index_file.h"
#include "platform/error.h"
#include "platform/host_files.h"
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
  // A query the index serves, whatever reading its hits would cost.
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
  return forms::RecordWalk::IndexAnswers(view, probe);
}

IndexOrder::IndexOrder(const ReportSource::Impl& source, int field, bool descending) {
  const int column = source.ownColumn[static_cast<std::size_t>(field)];
  if (column < 0 || source.access[static_cast<std::size_t>(field)].linked >= 0) return;
  const forms::FormView& view = *source.view;
  const forms::FormColumn& c = view.columns()[static_cast<std::size_t>(column)];
  if (c.indexPath.empty() || !RankOf(c.kind, 0) || !IndexMayBeUsed(view, column)) return;

  // The index file: a 7-byte header, then a key word for record 0 and one
  // for each record.
  HostFiles files;
  std::vector<std::uint8_t> image;
  int h = -1;
  try {
    h = files.open(c.indexPath, OpenHow::kRead);
    const std::int64_t size = files.length(h);
    if (size >= 9 && size % 2 == 1 && size <= 2 * std::int64_t{kMaxIndexRecords} + 9) {
      image.resize(static_cast<std::size_t>(size));
      image.resize(files.readAt(h, 0, image.data(), image.size()));
    }
    files.close(h);
  } catch (const DosError&) {
    if (h >= 0) files.close(h);
    return;
  }
  if (image.size() < 11 || image.size() % 2 != 1 || image[0] != 0xFD) return;
  const int count = static_cast<int>((image.size() - 9) / 2);
  std::vector<std::pair<std::int32_t, int>> order;  // rank, record
  order.reserve(static_cast<std::size_t>(count));
  for (int r = 1; r <= count; ++r) {
    const auto at = static_cast<std::size_t>(7 + 2 * r);
    const auto key = static_cast<std::int16_t>(image[at] | (image[at + 1] << 8));
    order.emplace_back(*RankOf(c.kind, key), r);
  }
  std::sort(order.begin(), order.end(), [descending](const auto& a, const auto& b) {
    if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
    return a.second < b.second;
  });
  places_.assign(static_cast<std::size_t>(count) + 1, -1);
  ranks_.reserve(order.size());
  for (const auto& [rank, record] : order) {
    places_[static_cast<std::size_t>(record)] = static_cast<int>(ranks_.size());
    ranks_.push_back(rank);
  }
  index_ = c.indexPath;
}

}  // namespace vwk::report
