// The read pass over a form's records: conditions prepared for the stored
// bytes, the records read under the shared level, and their values.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <utility>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/index_trust.h"
#include "VWK-DB/view/block_pass.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/number_text.h"
#include "VWK-DB/view/prepared_condition.h"
#include "VWK-DB/view/read_pass.h"
#include "VWK-DB/view/stored_values.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk::forms {

using namespace stored;

RecordWalk::RecordWalk(const FormView& view, std::vector<Condition> conditions, bool useIndex)
    : view_(view), useIndex_(useIndex) {
  Start(std::move(conditions));
}

RecordWalk::RecordWalk(const FormView& view, std::vector<Condition> conditions, PlanOnly)
    : view_(view), planOnly_(true) {
  Start(std::move(conditions));
}

RecordWalk::RecordWalk(const FormView& view, std::vector<Condition> conditions, WhateverItCosts)
    : view_(view), whateverItCosts_(true) {
  Start(std::move(conditions));
}

std::unique_ptr<RecordWalk> RecordWalk::Streamed(const FormView& view) {
  return std::unique_ptr<RecordWalk>(new RecordWalk(view, StreamTag{true}));
}

RecordWalk::RecordWalk(const FormView& view, StreamTag) : view_(view) {
  linkData_.resize(view.links().size());
  stream_ = std::make_unique<BlockPass>(view.dataPath(), view.recordLength(), view.definition(),
                                        &view.packs_);
  read_ = stream_->identity();
}

bool RecordWalk::NextStreamed() {
  const std::size_t L = view_.recordLength();
  for (;;) {
    if (inBlock_ + L <= block_.size()) {
      current_ = block_.subspan(inBlock_, L);
      inBlock_ += L;
      ++record_;
      ++stats_.recordsRead;
      return true;
    }
    block_ = stream_->Next();
    inBlock_ = 0;
    if (block_.empty()) {
      current_ = {};
      stream_->Finish();
      return false;
    }
  }
}

bool RecordWalk::IndexAnswers(const FormView& view, const Condition& condition) {
  const RecordWalk walk(view, {condition}, WhateverItCosts{});
  return !walk.stats().index.empty();
}

std::optional<RecordWalk::Estimate> RecordWalk::EstimateIndex(const FormView& view,
                                                              std::vector<Condition> conditions) {
  try {
    const RecordWalk plan(view, std::move(conditions), PlanOnly{});
    return plan.estimate_;
  } catch (const ToolError&) {
    return std::nullopt;
  }
}

namespace {

// Whole numbers up to here are exact in a double; one beyond may round to
// it (2^53 + 1 does).
constexpr double kExactWhole = 9007199254740992.0;

// Lets the data file go however a walk's start ends, a power cut or a
// failed allocation too: the walk keeps no handle once its records are read.
struct CloseOnExit {
  HostFiles& files;
  int& handle;
  CloseOnExit(HostFiles& f, int& h) : files(f), handle(h) {}
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;
  ~CloseOnExit() {
    if (handle < 0) return;
    try {
      files.close(std::exchange(handle, -1));
    } catch (...) {  // already unwinding: the first failure is the one reported
    }
  }
};

}  // namespace

void RecordWalk::Start(std::vector<Condition> conditions) {
  const FormView& view = view_;
  linkData_.resize(view.links().size());
  handle_ = OpenForReadPass(files_, view.dataPath());
  const CloseOnExit closing(files_, handle_);
  last_ = std::numeric_limits<int>::max();
  for (const Condition& c : conditions) {
    if (c.column < 0) {
      NarrowRecords(c);
      continue;
    }
    if (static_cast<std::size_t>(c.column) >= view.columns().size()) continue;
    Test t = Prepare(c);
    if (t.usable) tests_.push_back(std::move(t));
  }
  first_ = std::max(first_, 1);
  if (handle_ < 0) return;
  try {
    // The read pass: everything it returns is read under the shared level,
    // so it is the form as it was between two saves. A plan reads only an
    // index file and takes no level.
    std::optional<ReadLevel> level;
    if (!planOnly_) level.emplace(files_, handle_);
    // One look at the open file under the level: its size, and what shows
    // whether it changed since an index was found to agree with it.
    held_ = files_.identity(handle_);
    count_ = static_cast<int>(
        std::min<std::int64_t>(held_.size / static_cast<std::int64_t>(view.recordLength()),
                               std::numeric_limits<int>::max()));
    last_ = std::min(last_, count_);
    if (first_ <= last_ && !(useIndex_ && UseIndex()) && !planOnly_) ReadRun(first_, last_, true);
    level.reset();
    if (!planOnly_) {
      CheckReadPass(files_, handle_, view.dataPath(), &view.packs_);
      read_ = held_;
      // The data file was open while its level was held: its records are
      // read at the view's offsets only if they still belong to the view's
      // definition.
      ConfirmDefinition(view.definition());
    }
  } catch (const DosError& e) {
    throw ToolError{e.detail().empty() ? view.dataPath() + ": " + e.what() : e.detail()};
  }
  files_.close(std::exchange(handle_, -1));
}

RecordWalk::~RecordWalk() {
  if (handle_ >= 0) {
    try {
      files_.close(handle_);
    } catch (...) {  // a destructor throws nothing; the handle goes with files_ anyway
    }
  }
}

void RecordWalk::NarrowRecords(const Condition& c) {
  if (!c.isNumber) return;
  // Clamped where no record number lies beyond, so that the range is
  // exactly the records that compare so (see DecidesExactly).
  const double v = c.number;
  constexpr double kBeyond = std::numeric_limits<int>::max() - 1;
  const auto fl = static_cast<int>(std::clamp(std::floor(v), -1.0, kBeyond));
  const auto ce = static_cast<int>(std::clamp(std::ceil(v), -1.0, kBeyond));
  switch (c.op) {
    case CompareOp::kEq:
      if (fl != ce) {
        last_ = 0;
      } else {
        first_ = std::max(first_, fl);
        last_ = std::min(last_, fl);
      }
      break;
    case CompareOp::kGt:
      first_ = std::max(first_, fl + 1);
      break;
    case CompareOp::kGe:
      first_ = std::max(first_, ce);
      break;
    case CompareOp::kLt:
      last_ = std::min(last_, ce - 1);
      break;
    case CompareOp::kLe:
      last_ = std::min(last_, fl);
      break;
    case CompareOp::kLikePrefix:
      break;
  }
}

RecordWalk::Test RecordWalk::Prepare(const Condition& c) const {
  Test t;
  t.c = c;
  t.column = &view_.columns()[static_cast<std::size_t>(c.column)];
  switch (t.column->kind) {
    case ColumnKind::kText:
      if (!c.isNumber) {
        t.ascii = c.op == CompareOp::kLikePrefix ? LikePrefix(c.text) : c.text;
        t.usable = Printable(t.ascii) && (c.op == CompareOp::kEq || c.op == CompareOp::kLikePrefix);
      }
      break;
    case ColumnKind::kInteger:
      t.usable = c.isNumber && c.op != CompareOp::kLikePrefix;
      if (t.usable && t.column->width >= 2) {
        // The whole numbers x with `x op v`, bounded just past 16 bits.
        const auto at = [](double x) { return static_cast<int>(std::clamp(x, -32769.0, 32768.0)); };
        const double v = c.number;
        t.wholeRange = true;
        t.lowest = -32768;
        t.highest = 32767;
        if (std::isnan(v)) {
          t.lowest = 1;
          t.highest = 0;
        } else if (c.op == CompareOp::kEq) {
          t.lowest = at(std::ceil(v));
          t.highest = at(std::floor(v));
        } else if (c.op == CompareOp::kGt) {
          t.lowest = at(std::floor(v) + 1);
        } else if (c.op == CompareOp::kGe) {
          t.lowest = at(std::ceil(v));
        } else if (c.op == CompareOp::kLt) {
          t.highest = at(std::ceil(v) - 1);
        } else {
          t.highest = at(std::floor(v));
        }
      }
      break;
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord:
    case ColumnKind::kDeleted:
      t.usable = c.isNumber && c.op != CompareOp::kLikePrefix;
      break;
    case ColumnKind::kReal:
      // The number comes as a double: a whole number of SQL beyond 2^53
      // may have rounded to the very real it is compared with, and only
      // SQLite can tell them apart.
      t.usable = c.isNumber && c.op != CompareOp::kLikePrefix && std::fabs(c.number) < kExactWhole;
      break;
    case ColumnKind::kDate:
      if (!c.isNumber && c.op != CompareOp::kLikePrefix) {
        if (const auto d = IsoDay(c.text)) {
          t.usable = true;
          t.day = *d;
        }
      }
      break;
    default:
      break;
  }
  return t;
}

bool RecordWalk::DecidesExactly(const FormView& view, const Condition& c) {
  if (c.op == CompareOp::kLikePrefix) return false;
  if (c.column < 0) return c.isNumber;  // the range of NarrowRecords
  if (static_cast<std::size_t>(c.column) >= view.columns().size()) return false;
  switch (view.columns()[static_cast<std::size_t>(c.column)].kind) {
    case ColumnKind::kInteger:
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord:
    case ColumnKind::kDeleted:
      // 16-bit numbers (or NULL, which meets nothing): exact in a double,
      // and a number that rounds on its way to one rounds past them all.
      return c.isNumber;
    case ColumnKind::kReal:
      // Below 2^53 every number SQL gives is held exactly (see Prepare).
      return c.isNumber && std::fabs(c.number) < kExactWhole;
    case ColumnKind::kText:
      // The value is the stored text without trailing blanks, and a byte
      // that is not printable ASCII is never one in its UTF-8 form.
      return !c.isNumber && c.op == CompareOp::kEq && Printable(c.text) &&
             (c.text.empty() || c.text.back() != ' ');
    default:
      return false;
  }
}

bool RecordWalk::Meets(const Test& t, std::span<const std::uint8_t> record) const {
  const FormColumn& col = *t.column;
  const std::string_view stored = Field(col, record);
  switch (col.kind) {
    case ColumnKind::kText: {
      const std::string_view s = t.ascii;
      if (s.size() > stored.size()) return false;
      if (t.c.op == CompareOp::kEq) {
        // The value is the stored text without its trailing blanks.
        return stored.substr(0, s.size()) == s &&
               std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(s.size()), stored.end(),
                           [](char c) { return c == ' '; });
      }
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (UpperChar(stored[i]) != UpperChar(s[i])) return false;
      }
      return true;
    }
    case ColumnKind::kDate: {
      const auto day = StoredDay(stored);
      return day && Compare(*day, t.c.op, t.day);
    }
    case ColumnKind::kInteger:
      return Compare(Int16Field(stored), t.c.op, t.c.number);
    default: {
      const SqlValue v = view_.Decode(col, record);
      if (v.type == SqlValue::kNull) return false;
      const double x = v.type == SqlValue::kReal ? v.real : static_cast<double>(v.integer);
      return Compare(x, t.c.op, t.c.number);
    }
  }
}

namespace {

bool SameState(const FileIdentity& a, const FileIdentity& b) {
  return a.sameFile(b) && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

}  // namespace

void RecordWalk::ReadRun(int from, int to, bool mayKeep) {
  if (walkedAlready_) return;
  const std::size_t L = view_.recordLength();
  records_.clear();
  snapshot_.clear();
  kept_.reset();
  // The file as the level shows it now is the file those records were
  // read from: they are what a read would bring.
  if (const auto& kept = view_.kept_;
      mayKeep && kept && SameState(kept->file, held_) && to <= count_) {
    kept_ = kept;
    keptAt_ = static_cast<std::size_t>(from - 1) * L;
    records_.reserve(static_cast<std::size_t>(to - from + 1));
    for (int r = from; r <= to; ++r) records_.push_back(r);
    stats_.recordsRead += to - from + 1;
    stats_.recordsKept += to - from + 1;
    return;
  }
  snapshot_.resize(static_cast<std::size_t>(to - from + 1) * L);
  const std::size_t got =
      files_.readAt(handle_, static_cast<std::int64_t>(from - 1) * static_cast<std::int64_t>(L),
                    snapshot_.data(), snapshot_.size());
  const int whole = static_cast<int>(got / L);
  snapshot_.resize(static_cast<std::size_t>(whole) * L);
  records_.reserve(static_cast<std::size_t>(whole));
  for (int r = from; r < from + whole; ++r) records_.push_back(r);
  stats_.recordsRead += whole;
  if (mayKeep && view_.keepWalked_ && from == 1 && whole == count_ && SettledNow(held_)) {
    auto keep = std::make_shared<FormView::KeptRecords>();
    keep->file = held_;
    keep->bytes = std::move(snapshot_);
    snapshot_ = {};
    view_.kept_ = keep;
    kept_ = std::move(keep);
    keptAt_ = 0;
  }
}

void RecordWalk::ForEachRun(const std::vector<int>& wanted,
                            const std::function<void(std::size_t, std::size_t)>& run) const {
  // Near records in one read: a gap of up to kGapBytes is read and dropped
  // rather than paid for with another read.
  const int gap = std::max(1, static_cast<int>(kGapBytes / view_.recordLength()));
  for (std::size_t i = 0; i < wanted.size();) {
    std::size_t j = i + 1;
    while (j < wanted.size() && wanted[j] - wanted[j - 1] <= gap) ++j;
    run(i, j);
    i = j;
  }
}

void RecordWalk::ReadRecords(const std::vector<int>& wanted) {
  // In record order, a read for each run of near ones.
  const std::size_t L = view_.recordLength();
  records_.clear();
  snapshot_.clear();
  kept_.reset();
  snapshot_.reserve(wanted.size() * L);
  std::vector<std::uint8_t> run;
  ForEachRun(wanted, [&](std::size_t i, std::size_t j) {
    const int from = wanted[i], to = wanted[j - 1];
    run.resize(static_cast<std::size_t>(to - from + 1) * L);
    const std::size_t got =
        files_.readAt(handle_, static_cast<std::int64_t>(from - 1) * static_cast<std::int64_t>(L),
                      run.data(), run.size());
    ++stats_.reads;
    for (std::size_t k = i; k < j; ++k) {
      const auto at = static_cast<std::size_t>(wanted[k] - from) * L;
      if (at + L > got) break;
      snapshot_.insert(snapshot_.end(), run.begin() + static_cast<std::ptrdiff_t>(at),
                       run.begin() + static_cast<std::ptrdiff_t>(at + L));
      records_.push_back(wanted[k]);
      ++stats_.recordsRead;
    }
  });
}

std::span<const std::uint8_t> RecordWalk::Record(std::size_t i) const {
  const std::size_t L = view_.recordLength();
  return {Bytes() + i * L, L};
}

bool RecordWalk::Next() {
  if (stream_) return NextStreamed();
  constexpr std::size_t kAhead = 16;
  const std::size_t L = view_.recordLength();
  while (next_ < records_.size()) {
    const std::size_t i = next_++;
    const std::uint8_t* base = Bytes();
    const std::span<const std::uint8_t> bytes(base + i * L, L);
    // The records lie far apart in memory for what a row reads of them:
    // asked for a few records ahead, they are there when the row gets to
    // them, not waited for one after the other.
    if (i + kAhead < records_.size()) {
      __builtin_prefetch(base + (i + kAhead) * L);
      __builtin_prefetch(base + (i + kAhead) * L + 63);
    }
    const auto meets = [&](const Test& t) {
      if (!t.wholeRange) return Meets(t, bytes);
      const int x = Int16Field(Field(*t.column, bytes));
      return x >= t.lowest && x <= t.highest;
    };
    if (std::all_of(tests_.begin(), tests_.end(), meets)) {
      record_ = records_[i];
      current_ = bytes;
      return true;
    }
  }
  return false;
}

std::optional<std::string_view> RecordWalk::PlainText(int column) const {
  const FormColumn& c = view_.columns()[static_cast<std::size_t>(column)];
  if (c.kind != ColumnKind::kText) return std::nullopt;
  const std::string_view text = TrimBlanksRight(Field(c, current_));
  if (!Printable(text)) return std::nullopt;
  return text;
}

RecordWalk::Plain RecordWalk::PlainValue(int column) const {
  const FormColumn& c = view_.columns()[static_cast<std::size_t>(column)];
  Plain v;
  switch (c.kind) {
    case ColumnKind::kText: {
      const std::string_view text = TrimBlanksRight(Field(c, current_));
      if (Printable(text)) {
        v.type = Plain::kText;
        v.text = text;
      }
      break;
    }
    case ColumnKind::kInteger:
      v.type = Plain::kInteger;
      v.integer = Int16Field(Field(c, current_));
      break;
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord: {
      const int n = Int16Field(Field(c, current_));
      v.type = n < 1 ? Plain::kNull : Plain::kInteger;
      v.integer = n < 1 ? 0 : n;
      break;
    }
    case ColumnKind::kDeleted:
      v.type = Plain::kInteger;
      v.integer = !current_.empty() && current_[0] == kDeletedMark ? 1 : 0;
      break;
    default:
      break;
  }
  return v;
}

SqlValue RecordWalk::Value(int column) {
  const FormColumn& c = view_.columns()[static_cast<std::size_t>(column)];
  if (c.kind != ColumnKind::kChoice) return view_.Decode(c, current_);
  SqlValue none;
  if (c.link < 0) return none;
  const int n = StoredInt16(Field(c, current_));
  const FormLink& link = view_.links()[static_cast<std::size_t>(c.link)];
  auto& data = linkData_[static_cast<std::size_t>(c.link)];
  if (!data) {
    data.emplace();
    if (auto bytes = ReadDataFile(link.dataPath, link.definition, &view_.packs_))
      *data = std::move(*bytes);
    // The linked form is read after the form itself: a pack of both that
    // ran whole in between would pair the old records with the new linked
    // ones. The form's file must still be the one the walk read.
    if (read_) ConfirmStillNamed(view_.dataPath(), *read_);
  }
  const std::size_t L = link.length;
  if (n < 1 || L == 0 || static_cast<std::size_t>(n) * L > data->size()) return none;
  const std::span<const std::uint8_t> rec(data->data() + static_cast<std::size_t>(n - 1) * L, L);
  if (rec[0] == kDeletedMark) return none;
  SqlValue v = view_.Decode(link.field, rec);
  if (v.type == SqlValue::kInteger) {
    v.text = std::to_string(v.integer);
  } else if (v.type == SqlValue::kReal) {
    v.text = NumberText(v.real);
  }
  if (v.type != SqlValue::kNull) v.type = SqlValue::kText;
  return v;
}

}  // namespace vwk::forms
