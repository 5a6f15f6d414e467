// How a walk uses the form's index file: the keys that fit its conditions,
// the check of every key against the records, and the agreement kept while
// neither file changes.

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/index_trust.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/prepared_condition.h"
#include "VWK-DB/view/stored_values.h"
#include "platform/error.h"
#include "platform/settings.h"
#include "services/dates.h"

namespace vwk::forms {

using namespace stored;

bool RecordWalk::KeyMatches(const Test& t, int key) const {
  const FormColumn& col = *t.column;
  if (IsTextKind(col.kind)) {
    const std::string& s = t.ascii;
    if (t.c.op == CompareOp::kEq) {
      if (s.size() > col.width) return false;
      // A key stored when a record was saved comes from the first two
      // characters; one built from the data file skips leading blanks.
      return key == TextKey(s, false) || key == TextKey(s, true);
    }
    if (s.size() >= 2) return key == TextKey(s.substr(0, 2), false);
    return (key & 0xFF) == (TextKey(s, false) & 0xFF);
  }
  if (col.kind == ColumnKind::kDate) {
    return key >= kFirstDay && key <= kLastDay && Compare(key, t.c.op, t.day);
  }
  return Compare(key, t.c.op, t.c.number);
}

std::optional<std::vector<std::int16_t>> RecordWalk::ReadKeys(const std::string& path) {
  int handle = -1;
  try {
    handle = files_.open(path, OpenHow::kRead);
    const std::int64_t size = files_.length(handle);
    const std::int64_t R = count_;
    if (!IndexFileFits(size, count_)) {
      files_.close(handle);
      return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = files_.readAt(handle, 0, bytes.data(), bytes.size());
    files_.close(handle);
    handle = -1;
    if (got != bytes.size() || bytes[0] != 0xFD) return std::nullopt;
    std::vector<std::int16_t> keys(static_cast<std::size_t>(R) + 1);
    for (std::size_t i = 0; i < keys.size(); ++i)
      keys[i] = static_cast<std::int16_t>(bytes[7 + 2 * i] | (bytes[8 + 2 * i] << 8));
    return keys;
  } catch (const DosError&) {
    if (handle >= 0) files_.close(handle);
    return std::nullopt;
  }
}

bool RecordWalk::UseIndex() {
  // The column of the conditions an index serves, an equality first; every
  // condition on that column bounds the keys (both ends of a range).
  const Test* chosen = nullptr;
  for (const Test& t : tests_) {
    if (!view_.IndexServes(t.c)) continue;
    // A text key needs a first character that is not a blank.
    if (IsTextKind(t.column->kind) && t.c.op == CompareOp::kLikePrefix &&
        (t.ascii.empty() || t.ascii[0] == ' '))
      continue;
    if (!chosen || (t.c.op == CompareOp::kEq && chosen->c.op != CompareOp::kEq)) chosen = &t;
  }
  if (!chosen) return false;
  const FormColumn& col = *chosen->column;
  std::vector<const Test*> bounds;
  for (const Test& t : tests_) {
    if (t.column == chosen->column && view_.IndexServes(t.c)) bounds.push_back(&t);
  }
  // Trusted by what it holds, never by its file's time (a backup of the data
  // restored with its times can look older than the index): its keys are
  // checked against the records before it answers (see CheckIndex), or
  // were while neither file has changed since.
  const FormView::IndexAgreement* known = planOnly_ ? nullptr : KnownAgreement(col);
  std::optional<std::vector<std::int16_t>> keys;
  std::vector<int> found;
  if (known) {
    found = HitsInKeyOrder(*known, bounds);
  } else {
    // Stamped before the keys are read: a proof vouches only for keys read
    // from the file as stamped.
    if (!planOnly_) StampForProof(col);
    keys = ReadKeys(col.indexPath);
    if (!keys) return false;
    for (int r = first_; r <= last_; ++r) {
      const int key = (*keys)[static_cast<std::size_t>(r)];
      if (std::all_of(bounds.begin(), bounds.end(),
                      [&](const Test* t) { return KeyMatches(*t, key); }))
        found.push_back(r);
    }
    stats_.keysTested += last_ - first_ + 1;
  }
  Estimate e{static_cast<long>(found.size()), last_ - first_ + 1, 0, 0};
  ForEachRun(found, [&](std::size_t i, std::size_t j) {
    ++e.reads;
    e.recordsRead += found[j - 1] - found[i] + 1;
  });
  if (planOnly_) {
    estimate_ = e;
    return true;
  }
  // Hits that cost more to read than the walk of their range: the walk.
  if (!whateverItCosts_ && IndexCost(e.records, e.reads, e.recordsRead) > WalkCost(e.records))
    return false;
  if (!known && !CheckIndex(col, *keys)) return false;
  stats_.index = col.indexPath;
  ReadRecords(found);
  return true;
}

namespace {

// What a file was when an index was found to agree with the data: a change
// to either file since (a write, a new time set by hand) changes it.
std::array<std::int64_t, 6> Stamp(const FileIdentity& f) {
  return {static_cast<std::int64_t>(f.device),
          static_cast<std::int64_t>(f.inode),
          f.size,
          f.modified,
          f.changed,
          0};
}
std::optional<std::array<std::int64_t, 6>> Stamp(const std::string& path) {
  const auto f = HostFileIdentity(path);
  if (!f) return std::nullopt;
  return Stamp(*f);
}

}  // namespace

std::int64_t stored::QuietNanoseconds() {
  return MillisecondsSetting("VWK_INDEX_SETTLE_MS", std::chrono::milliseconds{2000}).count() *
         1'000'000;
}

bool stored::SettledNow(const FileIdentity& file) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return nowNs - file.changed > QuietNanoseconds();
}

const FormView::IndexAgreement* RecordWalk::KnownAgreement(const FormColumn& col) const {
  const auto it = view_.agreements_.find(col.indexPath);
  if (it == view_.agreements_.end()) return nullptr;
  const FormView::IndexAgreement& known = it->second;
  if (known.keys.size() != static_cast<std::size_t>(count_) + 1) return nullptr;
  // The data file is the one the walk holds open under its level, as it
  // was looked at then; the index file only by its name.
  const auto indexStamp = Stamp(col.indexPath);
  if (!indexStamp || known.index != *indexStamp || known.data != Stamp(held_)) return nullptr;
  return &known;
}

namespace {

using KeyRange = std::pair<int, int>;  // [lowest, highest] key

// Keys [lo, hi] that hold every integer key x meeting `x op v`.
KeyRange NumberRange(CompareOp op, double v) {
  const double lo = -32768, hi = 32767;
  if (std::isnan(v)) return {0, -1};  // nothing compares with it
  const auto at = [&](double x) { return static_cast<int>(std::clamp(x, lo - 1, hi + 1)); };
  switch (op) {
    case CompareOp::kEq:
      return {at(std::ceil(v)), at(std::floor(v))};
    case CompareOp::kGt:
      return {at(std::floor(v) + 1), at(hi)};
    case CompareOp::kGe:
      return {at(std::ceil(v)), at(hi)};
    case CompareOp::kLt:
      return {at(lo), at(std::ceil(v) - 1)};
    case CompareOp::kLe:
      return {at(lo), at(std::floor(v))};
    case CompareOp::kLikePrefix:
      break;
  }
  return {at(lo), at(hi)};
}

}  // namespace

// The key ranges that hold every key KeyMatches can accept for the test:
// never fewer keys, at most a few ranges.
std::vector<std::pair<int, int>> RecordWalk::KeyRanges(const Test& t) const {
  const FormColumn& col = *t.column;
  if (IsTextKind(col.kind)) {
    const std::string& s = t.ascii;
    if (t.c.op == CompareOp::kEq) {
      if (s.size() > col.width) return {};
      const int a = TextKey(s, false), b = TextKey(s, true);
      return {{std::min(a, b), std::min(a, b)}, {std::max(a, b), std::max(a, b)}};
    }
    if (s.size() >= 2) {
      const int k = static_cast<std::int16_t>(TextKey(s.substr(0, 2), false));
      return {{k, k}};
    }
    return {{-32768, 32767}};
  }
  if (col.kind == ColumnKind::kDate) {
    const KeyRange r = NumberRange(t.c.op, t.day);
    return {{std::max(r.first, kFirstDay), std::min(r.second, kLastDay)}};
  }
  return {NumberRange(t.c.op, t.c.number)};
}

std::vector<int> RecordWalk::HitsInKeyOrder(const FormView::IndexAgreement& known,
                                            const std::vector<const Test*>& bounds) {
  // The ranges every bound leaves, then each key in them tested as the
  // walk through every key tests it.
  std::vector<KeyRange> ranges{{-32768, 32767}};
  for (const Test* t : bounds) {
    std::vector<KeyRange> narrowed;
    for (const KeyRange& a : ranges) {
      for (const KeyRange& b : KeyRanges(*t)) {
        const KeyRange both{std::max(a.first, b.first), std::min(a.second, b.second)};
        if (both.first <= both.second) narrowed.push_back(both);
      }
    }
    ranges = std::move(narrowed);
  }
  std::vector<int> found;
  for (const KeyRange& range : ranges) {
    auto it =
        std::lower_bound(known.byKey.begin(), known.byKey.end(),
                         std::pair<std::int16_t, int>{static_cast<std::int16_t>(range.first), 0});
    for (; it != known.byKey.end() && it->first <= range.second; ++it) {
      ++stats_.keysTested;
      const int r = it->second;
      if (r < first_ || r > last_) continue;
      if (std::all_of(bounds.begin(), bounds.end(),
                      [&](const Test* t) { return KeyMatches(*t, it->first); }))
        found.push_back(r);
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

void RecordWalk::StampForProof(const FormColumn& col) {
  proofBefore_.reset();
  IndexProofs& proofs = view_.proofs_;
  if (!proofs.on() || handle_ < 0) return;
  proofStartedNs_ = proofs.now();
  const std::optional<FileStamp> data = StampOf(view_.dataPath());
  const std::optional<FileStamp> index = StampOf(col.indexPath);
  if (!data || !index) return;
  // The records are read through the open file: the name must lead to it.
  const FileIdentity open = files_.identity(handle_);
  if (open.device != data->device || open.inode != data->inode) return;
  proofBefore_ =
      CheckedFiles{view_.dataPath(),
                   *data,
                   static_cast<int>(view_.recordLength()),
                   count_,
                   {{col.indexPath, {col.offset, col.width, IsTextKeyType(col.type)}, *index}}};
}

bool RecordWalk::CheckIndex(const FormColumn& col, const std::vector<std::int16_t>& keys) {
  const auto indexStamp = Stamp(col.indexPath);
  const auto dataStamp = Stamp(held_);
  if (!indexStamp) return false;
  FormView::IndexAgreement& known = view_.agreements_[col.indexPath];
  if (known.index == *indexStamp && known.data == dataStamp) return true;
  // A proof of an earlier check of exactly these files (index_proof.h)
  // stands for the check.
  const std::optional<CheckedFiles> current =
      proofBefore_ ? StampAgain(*proofBefore_) : std::nullopt;
  const bool proven = current && Proven(view_.proofs_, *proofBefore_, *current);
  // Every key against the key its record gives, by either rule the program
  // writes keys by: a damaged or stale index costs a walk, never an answer.
  bool agrees = true;
  if (!proven) {
    const long before = stats_.recordsRead;
    ReadRun(1, count_);
    stats_.recordsChecked += stats_.recordsRead - before;
    stats_.recordsRead = before;
    agrees = static_cast<int>(records_.size()) == count_ &&
             BlockKeysAgree(keys, {col.offset, col.width, IsTextKeyType(col.type)},
                            {1, count_, view_.recordLength(), snapshot_.data()});
  }
  if (!agrees) {
    // The records are read already: keep those the walk wants.
    stats_.indexRefused = col.indexPath;
    const auto from = std::lower_bound(records_.begin(), records_.end(), first_);
    const auto to = std::upper_bound(records_.begin(), records_.end(), last_);
    const std::size_t L = view_.recordLength();
    const auto skip = static_cast<std::size_t>(from - records_.begin());
    snapshot_.erase(snapshot_.begin(), snapshot_.begin() + static_cast<std::ptrdiff_t>(skip * L));
    records_.erase(to, records_.end());
    records_.erase(records_.begin(), from);
    snapshot_.resize(records_.size() * L);
    stats_.recordsRead = static_cast<long>(records_.size());
    walkedAlready_ = true;
    return false;
  }
  if (!proven && proofBefore_) {
    if (const std::optional<CheckedFiles> after = StampAgain(*proofBefore_)) {
      RecordProof(view_.proofs_, files_, *proofBefore_, *after, proofStartedNs_);
    }
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const std::int64_t quiet = QuietNanoseconds();
  if (nowNs - (*indexStamp)[4] > quiet && nowNs - dataStamp[4] > quiet) {
    known = {*indexStamp, dataStamp, keys, {}};
    known.byKey.reserve(keys.size());
    for (int r = 1; r <= count_; ++r)
      known.byKey.emplace_back(keys[static_cast<std::size_t>(r)], r);
    std::sort(known.byKey.begin(), known.byKey.end());
  }
  records_.clear();
  snapshot_.clear();
  return true;
}

}  // namespace vwk::forms
