#include "VWK-DB/view/form_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_lock.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/index_trust.h"
#include "VWK-DB/view/form_fields.h"
#include "VWK-DB/view/number_text.h"
#include "platform/error.h"
#include "platform/settings.h"
#include "services/dates.h"

namespace vwk::forms {

namespace {

namespace fs = std::filesystem;

bool Printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Code page 437 text to UTF-8; printable ASCII is copied as it is.
void AppendText(std::string& out, std::string_view codes) {
  for (const char c : codes) {
    if (c >= 0x20 && c <= 0x7E) {
      out += c;
    } else {
      out += CodeToUtf8(static_cast<std::uint8_t>(c));
    }
  }
}

std::string_view Field(const FormColumn& c, std::span<const std::uint8_t> record) {
  return {reinterpret_cast<const char*>(record.data()) + c.offset, c.width};
}

std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The day of a date written YYYY-MM-DD; nothing for any other text.
std::optional<int> IsoDay(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string mdy = std::string(s.substr(5, 2)) + "-" + std::string(s.substr(8, 2)) + "-" +
                          std::string(s.substr(0, 4));
  for (const std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u}) {
    if (mdy[i] < '0' || mdy[i] > '9') return std::nullopt;
  }
  const int day = DATE2DAY(mdy);
  if (day == kInvalidDay || day < kFirstDay || day > kLastDay || DAY2DATE(day) != mdy)
    return std::nullopt;
  return day;
}

// The day a DATE field holds; nothing for the blank date and days outside
// the calendar (shown as NULL).
std::optional<int> StoredDay(std::string_view stored) {
  const int day = StoredInt16(stored);
  if (day < kFirstDay || day > kLastDay) return std::nullopt;
  return day;
}

bool Compare(double v, CompareOp op, double rhs) {
  switch (op) {
    case CompareOp::kEq:
      return v == rhs;
    case CompareOp::kGt:
      return v > rhs;
    case CompareOp::kGe:
      return v >= rhs;
    case CompareOp::kLt:
      return v < rhs;
    case CompareOp::kLe:
      return v <= rhs;
    case CompareOp::kLikePrefix:
      return true;
  }
  return true;
}

// The literal start of a LIKE pattern: the characters before the first
// wildcard.
std::string LikePrefix(std::string_view pattern) {
  const auto end = pattern.find_first_of("%_");
  return std::string(pattern.substr(0, end));
}

bool IsTextKind(ColumnKind k) {
  return k == ColumnKind::kText;
}

}  // namespace

bool IsIsoDate(std::string_view mdy) {
  if (mdy.size() != 10 || mdy[2] != '-' || mdy[5] != '-') return false;
  int m = 0, d = 0, y = 0;
  const auto number = [&](std::size_t at, std::size_t n, int& out) {
    const auto [end, ec] = std::from_chars(mdy.data() + at, mdy.data() + at + n, out);
    return ec == std::errc() && end == mdy.data() + at + n;
  };
  if (!number(0, 2, m) || !number(3, 2, d) || !number(6, 4, y)) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return m != 2 || d != 29 || leap;
}

std::optional<std::string> DateWithoutIsoForm(const FormColumn& c,
                                              std::span<const std::uint8_t> record) {
  if (c.kind != ColumnKind::kDate) return std::nullopt;
  const auto day = StoredDay(Field(c, record));
  if (!day) return std::nullopt;
  std::string mdy = DAY2DATE(*day);
  if (IsIsoDate(mdy)) return std::nullopt;
  return mdy;
}

std::optional<std::vector<std::uint8_t>> ReadDataFile(const std::string& path) {
  HostFiles files;
  int handle = -1;
  try {
    handle = files.open(path, OpenHow::kRead);
  } catch (const DosError& e) {
    if (e.number() == err::kFileNotFound || e.number() == err::kPathNotFound) return std::nullopt;
    throw ToolError{path + ": " + e.what()};
  }
  try {
    const ReadLevel level(files, handle);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(files.length(handle)));
    out.resize(files.readAt(handle, 0, out.data(), out.size()));
    files.close(handle);
    return out;
  } catch (const DosError& e) {
    files.close(handle);
    throw ToolError{e.detail().empty() ? path + ": " + e.what() : e.detail()};
  }
}

std::string SqlName(const std::string& label) {
  std::string out;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += ok ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out = "f_" + out;
  return out;
}

std::string SqlQuote(std::string_view text, char quote) {
  std::string out(1, quote);
  for (const char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

std::vector<std::string> ApplicationForms(const std::string& appPath) {
  const Library lib = ReadLibrary(appPath);
  const std::string dir = DirOf(appPath);
  std::vector<std::string> forms;
  for (const auto& s : lib.screens) {
    const std::string name = Upper(s.name);
    if (name.empty() || name[0] == '!' || !IsDosBaseName(name)) continue;
    if (std::find(forms.begin(), forms.end(), name) != forms.end()) continue;
    if (FileExists(FindInDir(dir, name + ".FRM"))) forms.push_back(name);
  }
  return forms;
}

namespace {

// How a stored value of `type` in `width` bytes comes out, and its SQL type.
void KindOf(int type, int width, ColumnKind& kind, const char*& sqlType) {
  const int fixed = StorageWidth(type);
  kind = ColumnKind::kText;
  sqlType = "TEXT";
  if (fixed != 0 && fixed != width) return;
  switch (type) {
    case ftcode::kPhone:
    case ftcode::kSsn:
    case ftcode::kZip:
      kind = ColumnKind::kGrouped;
      break;
    case ftcode::kInteger:
      kind = ColumnKind::kInteger;
      sqlType = "INTEGER";
      break;
    case ftcode::kSingle:
    case ftcode::kDouble:
    case ftcode::kMoney:
      kind = ColumnKind::kReal;
      sqlType = "REAL";
      break;
    case ftcode::kDate:
      kind = ColumnKind::kDate;
      break;
    default:
      break;
  }
}

// The usable definitions of the forms a form links to, each read once.
class LinkedDefinitions {
 public:
  explicit LinkedDefinitions(std::string dir) : dir_(std::move(dir)) {}
  const FormDef* operator()(const std::string& name) {
    auto [it, fresh] = defs_.try_emplace(name);
    if (fresh) {
      const std::string file = FindInDir(dir_, name + ".FRM");
      if (IsDosBaseName(name) && FileExists(file)) {
        try {
          FormDef d = ReadFormDefinition(file, name);
          if (CheckFormDefinition(d.words) == 0) it->second = std::move(d);
        } catch (const ToolError&) {
        }
      }
    }
    return it->second ? &*it->second : nullptr;
  }

 private:
  std::string dir_;
  std::map<std::string, std::optional<FormDef>> defs_;
};

// SQL names unique in a table: a taken name gets "_2", "_3" ...
class UniqueNames {
 public:
  std::string operator()(const std::string& name) {
    std::string candidate = name;
    for (int n = 2; taken_.contains(candidate); ++n) candidate = name + "_" + std::to_string(n);
    taken_.insert(candidate);
    return candidate;
  }

 private:
  std::set<std::string> taken_{"deleted", "rowid", "oid", "_rowid_"};
};

}  // namespace

FormView::FormView(const std::string& appPath, const std::string& form) : form_(Upper(form)) {
  const std::string dir = DirOf(appPath);
  const std::string frm = FindInDir(dir, form_ + ".FRM");
  if (!IsDosBaseName(form_) || !FileExists(frm))
    throw ToolError{frm + ": no definition file for the form " + form_};
  const FormDef def = ReadFormDefinition(frm, form_);
  if (const int e = CheckFormDefinition(def.words))
    throw ToolError{frm + ": not a usable form definition (error " + std::to_string(e) + ")"};
  length_ = static_cast<std::size_t>(def.recordLength);
  dataPath_ = FindInDir(dir, form_ + ".DAT");
  // A .FRM given as the application: the labels come from the .VSL beside it.
  const std::string labelApp = Upper(appPath).ends_with(".FRM") ? std::string() : appPath;
  const std::vector<std::string> labels = FormFieldLabels(frm, labelApp);
  LinkedDefinitions linked(dir);
  UniqueNames unique;
  for (std::size_t k = 0; k < def.fields.size(); ++k) {
    const std::string label = k < labels.size() ? labels[k] : "F" + std::to_string(k + 1);
    AddField(def.fields[k], static_cast<int>(k) + 1, label, dir, linked, unique);
  }
  FormColumn deleted;
  deleted.name = "deleted";
  deleted.label = "Deleted";
  deleted.kind = ColumnKind::kDeleted;
  deleted.sqlType = "INTEGER";
  columns_.push_back(deleted);
}

template <typename Linked, typename Unique>
void FormView::AddField(const FieldDef& f, int field, const std::string& label,
                        const std::string& dir, Linked& linked, Unique& unique) {
  FormColumn c;
  c.label = label;
  c.name = unique(SqlName(c.label));
  c.field = field;
  c.type = f.type;
  c.offset = static_cast<std::size_t>(f.offset);
  c.width = static_cast<std::size_t>(f.width);
  // The linked form and field of a link, when both can be read.
  const FormDef* target = nullptr;
  const FieldDef* targetField = nullptr;
  if (IsLinkType(f.type)) {
    target = linked(Upper(f.linkForm));
    if (target && f.linkField >= 1 && f.linkField <= static_cast<int>(target->fields.size())) {
      targetField = &target->fields[static_cast<std::size_t>(f.linkField - 1)];
      if (IsLinkType(targetField->type)) targetField = nullptr;
    }
  }
  if (f.type == ftcode::kChoice && f.width == StorageWidth(ftcode::kChoice)) {
    // The linked text, and beside it (hidden) the record number stored.
    c.kind = ColumnKind::kChoice;
    c.sqlType = "TEXT";
    c.link = AddLink(target, targetField, dir);
    columns_.push_back(c);
    FormColumn number = c;
    number.kind = ColumnKind::kChoiceRecord;
    number.sqlType = "INTEGER";
    number.hidden = true;
    number.name = unique(c.name + "_record");
    columns_.push_back(number);
    return;
  }
  if (f.type == ftcode::kLinkRef && f.width >= 2) {
    c.kind = ColumnKind::kLinkRef;
    c.sqlType = "INTEGER";
    c.link = AddLink(target, targetField, dir);
    columns_.push_back(c);
    return;
  }
  int effective = f.type;
  if (f.type == ftcode::kLinkCopy || f.type == ftcode::kLinkRef || f.type == ftcode::kChoice)
    effective = targetField && f.type == ftcode::kLinkCopy ? targetField->type : ftcode::kText;
  c.type = effective;
  KindOf(effective, f.width, c.kind, c.sqlType);
  const bool keyed = (c.kind == ColumnKind::kText && effective != ftcode::kToggle) ||
                     c.kind == ColumnKind::kInteger || c.kind == ColumnKind::kDate;
  if (f.indexed != 0 && keyed) {
    const std::string base = NameForFile(f.indexName);
    if (!base.empty() && IsDosBaseName(base)) c.indexPath = FindInDir(dir, base + ".NDX");
  }
  columns_.push_back(c);
}

int FormView::AddLink(const FormDef* target, const FieldDef* targetField, const std::string& dir) {
  if (!target || !targetField) return -1;
  FormLink l;
  l.form = target->name;
  l.dataPath = FindInDir(dir, target->name + ".DAT");
  l.length = static_cast<std::size_t>(target->recordLength);
  l.field.type = targetField->type;
  l.field.offset = static_cast<std::size_t>(targetField->offset);
  l.field.width = static_cast<std::size_t>(targetField->width);
  KindOf(targetField->type, targetField->width, l.field.kind, l.field.sqlType);
  links_.push_back(l);
  return static_cast<int>(links_.size()) - 1;
}

bool FormView::IndexServes(const Condition& c) const {
  if (c.column < 0 || static_cast<std::size_t>(c.column) >= columns_.size()) return false;
  const FormColumn& col = columns_[static_cast<std::size_t>(c.column)];
  if (col.indexPath.empty()) return false;
  if (IsTextKind(col.kind)) return c.op == CompareOp::kEq || c.op == CompareOp::kLikePrefix;
  return c.op != CompareOp::kLikePrefix;
}

SqlValue FormView::Decode(const FormColumn& c, std::span<const std::uint8_t> record) const {
  SqlValue v;
  if (c.kind == ColumnKind::kDeleted) {
    v.type = SqlValue::kInteger;
    v.integer = !record.empty() && record[0] == kDeletedMark ? 1 : 0;
    return v;
  }
  const std::string_view stored = Field(c, record);
  switch (c.kind) {
    case ColumnKind::kText:
      v.type = SqlValue::kText;
      AppendText(v.text, TrimBlanksRight(stored));
      break;
    case ColumnKind::kGrouped: {
      v.type = SqlValue::kText;
      if (TrimBlanksRight(stored).empty()) break;
      std::string shown;
      if (c.type == ftcode::kPhone) {
        shown = "(" + std::string(stored.substr(0, 3)) + ") " + std::string(stored.substr(3, 3)) +
                "-" + std::string(stored.substr(6, 4));
      } else if (c.type == ftcode::kSsn) {
        shown = std::string(stored.substr(0, 3)) + "-" + std::string(stored.substr(3, 2)) + "-" +
                std::string(stored.substr(5, 4));
      } else {
        shown = std::string(stored.substr(0, 5));
        if (TrimBlanksRight(stored.substr(5)).size() > 0)
          shown += "-" + std::string(stored.substr(5, 4));
      }
      AppendText(v.text, shown);
      break;
    }
    case ColumnKind::kInteger:
      v.type = SqlValue::kInteger;
      v.integer = StoredInt16(stored);
      break;
    case ColumnKind::kReal: {
      double d = 0;
      if (c.type == ftcode::kSingle) {
        // The number as the form shows it, not the binary neighbour a
        // widened single would give (0.1, not 0.10000000149011612).
        const float f = StoredSingle(stored);
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
        if (ec != std::errc() || std::from_chars(buf, end, d).ec != std::errc()) d = f;
      } else {
        d = StoredDouble(stored);
      }
      if (std::isnan(d)) break;
      v.type = SqlValue::kReal;
      v.real = d;
      break;
    }
    case ColumnKind::kDate: {
      const auto day = StoredDay(stored);
      if (!day) break;
      const std::string mdy = DAY2DATE(*day);
      if (!IsIsoDate(mdy)) break;  // 02-29-1900: the program's calendar only
      v.type = SqlValue::kText;
      v.text = mdy.substr(6, 4) + "-" + mdy.substr(0, 2) + "-" + mdy.substr(3, 2);
      break;
    }
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord: {
      const int n = StoredInt16(stored);
      if (n < 1) break;
      v.type = SqlValue::kInteger;
      v.integer = n;
      break;
    }
    case ColumnKind::kChoice:
    case ColumnKind::kDeleted:
      break;
  }
  return v;
}

// ---- the walk ----

struct RecordWalk::Test {
  Condition c;
  const FormColumn* column = nullptr;
  bool usable = false;  // false: the bytes cannot tell; every record passes
  int day = 0;          // a DATE column's right-hand side
  std::string ascii;    // a text column's right-hand side (LIKE: its literal start)
};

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

void RecordWalk::Start(std::vector<Condition> conditions) {
  const FormView& view = view_;
  linkData_.resize(view.links().size());
  try {
    handle_ = files_.open(view.dataPath(), OpenHow::kRead);
  } catch (const DosError& e) {
    if (e.number() != err::kFileNotFound && e.number() != err::kPathNotFound) throw;
  }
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
    count_ = static_cast<int>(std::min<std::int64_t>(
        files_.length(handle_) / static_cast<std::int64_t>(view.recordLength()),
        std::numeric_limits<int>::max()));
    last_ = std::min(last_, count_);
    if (first_ <= last_ && !(useIndex_ && UseIndex()) && !planOnly_) ReadRun(first_, last_);
  } catch (const DosError& e) {
    files_.close(handle_);
    handle_ = -1;
    throw ToolError{e.detail().empty() ? view.dataPath() + ": " + e.what() : e.detail()};
  }
  files_.close(handle_);
  handle_ = -1;
}

RecordWalk::~RecordWalk() {
  if (handle_ >= 0) {
    try {
      files_.close(handle_);
    } catch (const DosError&) {
    }
  }
}

void RecordWalk::NarrowRecords(const Condition& c) {
  if (!c.isNumber) return;
  const double v = c.number;
  const auto fl = static_cast<int>(std::clamp(std::floor(v), -1.0, 40000.0));
  const auto ce = static_cast<int>(std::clamp(std::ceil(v), -1.0, 40000.0));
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
    case ColumnKind::kReal:
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord:
    case ColumnKind::kDeleted:
      t.usable = c.isNumber && c.op != CompareOp::kLikePrefix;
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
      return Compare(StoredInt16(stored), t.c.op, t.c.number);
    default: {
      const SqlValue v = view_.Decode(col, record);
      if (v.type == SqlValue::kNull) return false;
      const double x = v.type == SqlValue::kReal ? v.real : static_cast<double>(v.integer);
      return Compare(x, t.c.op, t.c.number);
    }
  }
}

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
  // Trusted by what it holds, never by its file's time (a backup of the data
  // restored with its times can look older than the index): its keys are
  // checked against the records before it answers (see CheckIndex).
  const auto keys = ReadKeys(col.indexPath);
  if (!keys) return false;
  std::vector<const Test*> bounds;
  for (const Test& t : tests_) {
    if (t.column == chosen->column && view_.IndexServes(t.c)) bounds.push_back(&t);
  }
  std::vector<int> found;
  for (int r = first_; r <= last_; ++r) {
    const int key = (*keys)[static_cast<std::size_t>(r)];
    if (std::all_of(bounds.begin(), bounds.end(),
                    [&](const Test* t) { return KeyMatches(*t, key); }))
      found.push_back(r);
  }
  stats_.keysTested += last_ - first_ + 1;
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
  if (!CheckIndex(col, *keys)) return false;
  stats_.index = col.indexPath;
  ReadRecords(found);
  return true;
}

namespace {

// What a file was when an index was found to agree with the data: a change
// to either file since (a write, a new time set by hand) changes it.
std::optional<std::array<std::int64_t, 6>> Stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::array<std::int64_t, 6>{
      static_cast<std::int64_t>(st.st_dev),
      static_cast<std::int64_t>(st.st_ino),
      static_cast<std::int64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
      0};
}

// A file whose last change is this recent may still change within the same
// clock tick of its times; an agreement found now is not remembered. Two
// seconds, or the setting VWK_INDEX_SETTLE_MS.
std::int64_t QuietNanoseconds() {
  return MillisecondsSetting("VWK_INDEX_SETTLE_MS", std::chrono::milliseconds{2000}).count() *
         1'000'000;
}

}  // namespace

bool RecordWalk::CheckIndex(const FormColumn& col, const std::vector<std::int16_t>& keys) {
  const auto indexStamp = Stamp(col.indexPath);
  const auto dataStamp = Stamp(view_.dataPath());
  if (!indexStamp || !dataStamp) return false;
  FormView::IndexAgreement& known = view_.agreements_[col.indexPath];
  if (known.index == *indexStamp && known.data == *dataStamp) return true;
  // Every key against the key its record gives, by either rule the program
  // writes keys by: a damaged or stale index costs a walk, never an answer.
  const long before = stats_.recordsRead;
  ReadRun(1, count_);
  stats_.recordsChecked += stats_.recordsRead - before;
  stats_.recordsRead = before;
  const bool agrees = static_cast<int>(records_.size()) == count_ &&
                      IndexKeysAgree(keys, 1, count_, col.type, [&](int r) {
                        return Field(col, Record(static_cast<std::size_t>(r - 1)));
                      });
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
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  const std::int64_t quiet = QuietNanoseconds();
  if (nowNs - (*indexStamp)[4] > quiet && nowNs - (*dataStamp)[4] > quiet)
    known = {*indexStamp, *dataStamp};
  records_.clear();
  snapshot_.clear();
  return true;
}

void RecordWalk::ReadRun(int from, int to) {
  if (walkedAlready_) return;
  const std::size_t L = view_.recordLength();
  records_.clear();
  snapshot_.assign(static_cast<std::size_t>(to - from + 1) * L, 0);
  const std::size_t got =
      files_.readAt(handle_, static_cast<std::int64_t>(from - 1) * static_cast<std::int64_t>(L),
                    snapshot_.data(), snapshot_.size());
  const int whole = static_cast<int>(got / L);
  snapshot_.resize(static_cast<std::size_t>(whole) * L);
  for (int r = from; r < from + whole; ++r) records_.push_back(r);
  stats_.recordsRead += whole;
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
  return std::span<const std::uint8_t>(snapshot_).subspan(i * L, L);
}

bool RecordWalk::Next() {
  while (next_ < records_.size()) {
    const std::size_t i = next_++;
    const auto bytes = Record(i);
    if (std::all_of(tests_.begin(), tests_.end(), [&](const Test& t) { return Meets(t, bytes); })) {
      record_ = records_[i];
      current_ = bytes;
      return true;
    }
  }
  return false;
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
    if (auto bytes = ReadDataFile(link.dataPath)) *data = std::move(*bytes);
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
