// The order of a form's own index file, for a run whose first sort key is an
// indexed field of the form: the records are read once, front to back, and
// each goes to its place in the index's order, so the run only puts records
// with equal index keys in order among themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vrpt/source_impl.h"

namespace vwk::report {

class IndexOrder {
 public:
  // The order of `field` (an index into the source's fields), ascending or
  // descending, record number within equal keys. Not usable when the field
  // is no own field with an index file whose keys order its values (INTEGER,
  // DATE and text fields: text by its first two characters only), or when
  // the form view would not trust the index now. While a writer holds the
  // data file: DosError 32.
  IndexOrder(const ReportSource::Impl& source, int field, bool descending);

  bool usable() const { return !places_.empty(); }
  const std::string& index() const { return index_; }
  // The place (from 0) of record `record` in the index's order; -1 for a
  // record the index does not hold.
  int PlaceOf(int record) const {
    return record >= 1 && static_cast<std::size_t>(record) < places_.size()
               ? places_[static_cast<std::size_t>(record)]
               : -1;
  }
  // The records the index holds.
  std::size_t size() const { return ranks_.size(); }
  // Records with equal ranks have equal index keys; ranks rise (or fall,
  // descending) from place to place.
  std::int32_t RankAt(int place) const { return ranks_[static_cast<std::size_t>(place)]; }

 private:
  std::string index_;
  std::vector<int> places_;          // by record number; [0] unused
  std::vector<std::int32_t> ranks_;  // by place
};

// Whether the form view would use the index file of `column` for a query
// now: the one place a report asks whether an index may be trusted.
bool IndexMayBeUsed(const forms::FormView& view, int column);

}  // namespace vwk::report
