#include "VWK-DB/files/form_change_plan.h"

#include <algorithm>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/db_state.h"
#include "VWK-DB/files/field_table.h"
#include "platform/cp437.h"
#include "platform/error.h"

namespace vwk {

namespace {

constexpr std::size_t kFrmHeader = 7;

std::string Folded(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(Cp437Upper(static_cast<std::uint8_t>(c)));
  return out;
}

int Word(const FormTable& t, int k, int w) {
  const auto i = static_cast<std::size_t>(20 * k + w);
  return i < t.words.size() ? t.words[i] : 0;
}

bool SamePlace(const FormTable& a, int j, const FormTable& b, int k) {
  // A field made wider or narrower in place has not moved.
  for (const int w : {fword::kRow, fword::kFirstColumn}) {
    if (Word(a, j, w) != Word(b, k, w)) return false;
  }
  return true;
}

}  // namespace

std::string FormTable::name(int k) const {
  const auto i = static_cast<std::size_t>(k - 1);
  if (i < names.size() && !names[i].empty()) return names[i];
  return "#" + std::to_string(k);
}

int FormTable::offset(int k) const {
  int at = 1;
  for (int i = 1; i < k; ++i) at += Word(*this, i, fword::kWidth);
  return at;
}

std::vector<std::int16_t> FrmWords(std::span<const std::uint8_t> frm) {
  if (frm.size() < kFrmHeader || frm[0] != 0xFD)
    throw DosError(err::kIllegalFunctionCall, "not a form definition");
  const std::size_t length = std::min<std::size_t>(
      frm.size() - kFrmHeader, static_cast<std::size_t>(frm[5] | (frm[6] << 8)));
  std::vector<std::int16_t> words(std::max<std::size_t>(length / 2, kFieldTableWords), 0);
  for (std::size_t w = 0; w < length / 2; ++w) {
    words[w] =
        static_cast<std::int16_t>(frm[kFrmHeader + 2 * w] | (frm[kFrmHeader + 2 * w + 1] << 8));
  }
  return words;
}

FieldMatch MatchFields(const FormTable& before, const FormTable& after,
                       const std::map<std::string, std::string>& renamed, FormChangePlan& plan) {
  const int n = after.fieldCount(), m = before.fieldCount();
  FieldMatch match;
  match.source.assign(static_cast<std::size_t>(std::max(0, n)), 0);
  match.target.assign(static_cast<std::size_t>(std::max(0, m)), 0);
  const auto oldByName = [&](const std::string& name) {
    for (int j = 1; j <= m; ++j)
      if (Folded(before.name(j)) == Folded(name)) return j;
    return 0;
  };
  const auto take = [&](int k, int j) {
    match.source[static_cast<std::size_t>(k - 1)] = j;
    match.target[static_cast<std::size_t>(j - 1)] = k;
  };
  // Renames first, so that a new field given an old field's name while that
  // one is renamed away does not take its values.
  for (int k = 1; k <= n; ++k) {
    std::string was;
    for (const auto& [to, from] : renamed)
      if (Folded(to) == Folded(after.name(k))) was = from;
    if (was.empty()) continue;
    const int j = oldByName(was);
    if (j == 0) {
      plan.refusals.push_back(plan.form + ": field " + after.name(k) + " was=" + was +
                              ": the form has no field " + was);
    } else if (match.target[static_cast<std::size_t>(j - 1)] != 0) {
      plan.refusals.push_back(plan.form + ": field " + was + " is renamed twice");
    } else {
      take(k, j);
    }
  }
  for (int k = 1; k <= n; ++k) {
    if (match.source[static_cast<std::size_t>(k - 1)] != 0) continue;
    const int j = oldByName(after.name(k));
    if (j != 0 && match.target[static_cast<std::size_t>(j - 1)] == 0) take(k, j);
  }
  for (int k = 1; k <= n; ++k) {
    FieldChange c;
    c.newField = k;
    c.name = after.name(k);
    c.newShape = ShapeText(after.shape(k));
    const int j = match.source[static_cast<std::size_t>(k - 1)];
    if (j == 0) {
      c.fate = FieldFate::kAdded;
      plan.dataChanges = true;
    } else {
      c.oldField = j;
      c.oldName = before.name(j);
      c.oldShape = ShapeText(before.shape(j));
      c.moved = j != k || !SamePlace(before, j, after, k);
      const bool retyped = !(before.shape(j) == after.shape(k));
      const bool renamedField = Folded(c.oldName) != Folded(c.name);
      c.fate = retyped        ? FieldFate::kRetyped
               : renamedField ? FieldFate::kRenamed
               : c.moved      ? FieldFate::kMoved
                              : FieldFate::kKept;
      if (retyped || before.offset(j) != after.offset(k)) plan.dataChanges = true;
    }
    plan.fields.push_back(std::move(c));
  }
  for (int j = 1; j <= m; ++j) {
    if (match.target[static_cast<std::size_t>(j - 1)] != 0) continue;
    FieldChange c;
    c.fate = FieldFate::kRemoved;
    c.name = c.oldName = before.name(j);
    c.oldField = j;
    c.oldShape = ShapeText(before.shape(j));
    plan.fields.push_back(std::move(c));
    plan.dataChanges = true;
  }
  if (before.recordLength() != after.recordLength()) plan.dataChanges = true;
  return match;
}

namespace {

// How one field of a record is carried over, worked out once for all records.
struct Step {
  int from = 0, fromWidth = 0, to = 0, toWidth = 0;
  FieldShape a, b;
  bool same = false;
  FieldChange* line = nullptr;
};

FieldChange* LineOf(FormChangePlan& plan, int newField, int oldField) {
  for (FieldChange& c : plan.fields)
    if (c.newField == newField && c.oldField == oldField) return &c;
  return nullptr;
}

// A step for each field of the new definition, in order.
std::vector<Step> KeptSteps(const FormTable& before, const FormTable& after,
                            const FieldMatch& match, FormChangePlan& plan) {
  std::vector<Step> steps;
  const int n = after.fieldCount();
  for (int k = 1; k <= n; ++k) {
    Step s;
    s.to = after.offset(k);
    s.b = after.shape(k);
    s.toWidth = s.b.width;
    const int j = match.source[static_cast<std::size_t>(k - 1)];
    if (j != 0) {
      s.from = before.offset(j);
      s.a = before.shape(j);
      s.fromWidth = s.a.width;
      s.same = s.a == s.b;
    }
    s.line = LineOf(plan, k, j);
    steps.push_back(s);
  }
  return steps;
}

// A step for each old field the new definition has no place for.
std::vector<Step> RemovedSteps(const FormTable& before, const FieldMatch& match,
                               FormChangePlan& plan) {
  std::vector<Step> removed;
  const int m = before.fieldCount();
  for (int j = 1; j <= m; ++j) {
    if (match.target[static_cast<std::size_t>(j - 1)] != 0) continue;
    Step s;
    s.from = before.offset(j);
    s.a = before.shape(j);
    s.fromWidth = s.a.width;
    s.line = LineOf(plan, 0, j);
    removed.push_back(s);
  }
  return removed;
}

void Lose(FieldChange* line, int record, const FieldShape& shape, std::string_view value) {
  if (line == nullptr) return;
  ++line->loss.records;
  if (line->loss.first.size() < kLossExamples)
    line->loss.first.emplace_back(record, ValueText(shape, value));
}

// Writes record `number` (rec, oldLength bytes) in the new layout at dst,
// counting what a live record loses.
void ConvertRecord(const std::uint8_t* rec, int oldLength, std::uint8_t* dst, int newLength,
                   int number, bool live, const std::vector<Step>& steps,
                   const std::vector<std::string>& blanks, const std::vector<Step>& removed) {
  dst[0] = rec[0];
  // A definition with fields past its record length reads them short.
  const auto fit = [&](int at, int width) {
    return std::string_view(
        reinterpret_cast<const char*>(rec) + at,
        static_cast<std::size_t>(std::clamp(oldLength - at, 0, std::max(0, width))));
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.to + s.toWidth > newLength) continue;
    if (s.from == 0) {
      std::copy(blanks[i].begin(), blanks[i].end(), dst + s.to);
      continue;
    }
    const std::string_view value = fit(s.from, s.fromWidth);
    if (s.same && static_cast<int>(value.size()) == s.toWidth) {
      std::copy(value.begin(), value.end(), dst + s.to);
      continue;
    }
    const ConvertedValue c = ConvertValue(s.a, s.b, value);
    std::copy(c.stored.begin(),
              c.stored.begin() +
                  std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(c.stored.size()), s.toWidth),
              dst + s.to);
    if (c.lost && live) Lose(s.line, number, s.a, value);
  }
  if (!live) return;
  for (const Step& s : removed) {
    const std::string_view value = fit(s.from, s.fromWidth);
    if (!IsBlankValue(s.a, value)) Lose(s.line, number, s.a, value);
  }
}

}  // namespace

std::vector<std::uint8_t> ConvertRecords(const FormTable& before, const FormTable& after,
                                         const FieldMatch& match,
                                         std::span<const std::uint8_t> records,
                                         FormChangePlan& plan) {
  const int oldLength = before.recordLength(), newLength = after.recordLength();
  const std::size_t count =
      oldLength > 0 ? records.size() / static_cast<std::size_t>(oldLength) : 0;
  plan.records = static_cast<int>(count);
  plan.deleted = 0;
  const std::vector<Step> steps = KeptSteps(before, after, match, plan);
  const std::vector<Step> removed = RemovedSteps(before, match, plan);
  // A new field is the same blank in every record: made once.
  std::vector<std::string> blanks;
  for (const Step& s : steps) blanks.push_back(s.from == 0 ? BlankValue(s.b) : std::string());
  std::vector<std::uint8_t> out(count * static_cast<std::size_t>(std::max(0, newLength)), ' ');
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* rec = records.data() + r * static_cast<std::size_t>(oldLength);
    std::uint8_t* dst = out.data() + r * static_cast<std::size_t>(newLength);
    const bool live = rec[0] != static_cast<std::uint8_t>(kDeletedMark);
    if (!live) ++plan.deleted;
    ConvertRecord(rec, oldLength, dst, newLength, static_cast<int>(r) + 1, live, steps, blanks,
                  removed);
  }
  return out;
}

}  // namespace vwk
