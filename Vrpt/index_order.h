// Records read in the order of a form's own index file, for a run whose
// first sort key is an indexed field of the form: each record is read once,
// in the order the sort wants, so the run only puts records with equal index
// keys in order among themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Vrpt/source_impl.h"
#include "platform/host_files.h"

namespace vwk::report {

class IndexWalk {
 public:
  // The order of `field` (an index into the source's fields), ascending or
  // descending, record number within equal keys. Not usable (nothing read)
  // when the field is no own field with an index file whose keys order its
  // values (INTEGER, DATE and text fields: text by its first two characters
  // only), or when the form view would not trust the index now. While a
  // writer holds the data file: DosError 32.
  IndexWalk(const ReportSource::Impl& source, int field, bool descending);
  ~IndexWalk();
  IndexWalk(const IndexWalk&) = delete;
  IndexWalk& operator=(const IndexWalk&) = delete;

  bool usable() const { return usable_; }
  const std::string& index() const { return index_; }

  // Moves to the next record in the index's order; false at the end.
  bool Next();
  int record() const { return record_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // Records with equal ranks have equal index keys; ranks rise (or fall,
  // descending) along the walk.
  std::int32_t rank() const { return rank_; }
  long recordsRead() const { return recordsRead_; }

 private:
  const ReportSource::Impl& source_;
  HostFiles files_;
  int handle_ = -1;
  bool usable_ = false;
  std::string index_;
  std::vector<std::pair<std::int32_t, int>> order_;  // rank, record
  std::size_t next_ = 0;
  int record_ = 0;
  std::int32_t rank_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::span<const std::uint8_t> bytes_;
  long recordsRead_ = 0;
};

// Whether the form view would use the index file of `column` for a query
// now: the one place a report asks whether an index may be trusted.
bool IndexMayBeUsed(const forms::FormView& view, int column);

}  // namespace vwk::report
