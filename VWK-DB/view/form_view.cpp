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
#include "VWK-DB/view/read_pass.h"
#include "VWK-DB/view/stored_values.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk::forms {

using namespace stored;

namespace {

namespace fs = std::filesystem;

}  // namespace

bool IsIsoDate(std::string_view mdy) {
  if (mdy.size() != 10 || mdy[2] != '-' || mdy[5] != '-') return false;
  int m = 0, d = 0, y = 0;
  const auto number = [&](std::size_t at, std::size_t n, int& out) {
    const auto [end, ec] = std::from_chars(mdy.data() + at, mdy.data() + at + n, out);
    return ec == std::errc() && end == mdy.data() + at + n;
  };
  if (!number(0, 2, m) || !number(3, 2, d) || !number(6, 4, y)) return false;
  // February is given 29 days here, and the last line then refuses the 29th in common years:
  // 02-29-2000 passes, 02-29-1900 does not.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return m != 2 || d != 29 || leap;
}

// Finds the dates that Decode has to return as NULL although the field holds a day of the
// program's calendar. The text returned is that day as MM-DD-YYYY.
std::optional<std::string> DateWithoutIsoForm(const FormColumn& c,
                                              std::span<const std::uint8_t> record) {
  if (c.kind != ColumnKind::kDate) return std::nullopt;
  const auto day = StoredDay(Field(c, record));
  if (!day) return std::nullopt;
  std::string mdy = DAY2DATE(*day);
  if (IsIsoDate(mdy)) return std::nullopt;
  return mdy;
}

std::optional<std::vector<std::uint8_t>> ReadDataFile(const std::string& path,
                                                      const DefinitionStamp& definition,
                                                      PackWatch* watch,
                                                      std::optional<FileIdentity>* read) {
  HostFiles files;
  const int handle = OpenForReadPass(files, path);
  if (handle < 0) return std::nullopt;
  try {
    std::vector<std::uint8_t> out;
    {
      const ReadLevel level(files, handle);
      out.resize(static_cast<std::size_t>(files.length(handle)));
      out.resize(files.readAt(handle, 0, out.data(), out.size()));
    }
    CheckReadPass(files, handle, path, watch);
    // The records belong to the definition the caller read only while it is
    // still the one at its name.
    ConfirmDefinition(definition);
    if (read) *read = files.identity(handle);
    files.close(handle);
    return out;
  } catch (const DosError& e) {
    files.close(handle);
    throw ToolError{e.detail().empty() ? path + ": " + e.what() : e.detail()};
  } catch (...) {
    files.close(handle);
    throw;
  }
}

// Works byte by byte: "Last Name" gives last_name, "2nd" gives f_2nd and an empty label gives f_.
// Different labels can give the same name, which UniqueNames settles afterwards.
std::string SqlName(const std::string& label) {
  std::string out;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += ok ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out = "f_" + out;
  return out;
}

// A quote inside the text is doubled, so O'Brien in single quotes becomes 'O''Brien'.
std::string SqlQuote(std::string_view text, char quote) {
  std::string out(1, quote);
  for (const char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// Keeps the order of the library. A screen counts as a form only if its name is a valid DOS base
// name, does not begin with an exclamation mark and has a definition file beside the application;
// a repeated name is taken once.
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
  // A fixed-size type stored in another width is shown as text. This also guarantees the other
  // kinds their full number of bytes, which Decode relies on when it cuts a phone number or reads
  // a double.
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
    // The entry is made before the file is read, so a form that turns out missing or unusable
    // stays in the map as empty and is not tried again. Map entries do not move, so the pointers
    // handed out stay good while this object lives.
    auto [it, fresh] = defs_.try_emplace(name);
    if (fresh) {
      const std::string file = FindInDir(dir_, name + ".FRM");
      if (IsDosBaseName(name) && FileExists(file)) {
        try {
          FormDef d = ReadFormDefinition(file, name);
          // A linked definition that cannot be used is treated as absent: the form itself still
          // opens, only without the linked text.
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
    // The names in taken_ at the start are never given out, so a field labelled "Deleted" becomes
    // deleted_2.
    for (int n = 2; taken_.contains(candidate); ++n) candidate = name + "_" + std::to_string(n);
    taken_.insert(candidate);
    return candidate;
  }

 private:
  std::set<std::string> taken_{"deleted", "rowid", "oid", "_rowid_"};
};

}  // namespace

FormView::FormView(const std::string& appPath, const std::string& form, const std::string& dataDir)
    : form_(Upper(form)) {
  const std::string dir = dataDir.empty() ? DirOf(appPath) : dataDir;
  const std::string frm = FindInDir(dir, form_ + ".FRM");
  if (!IsDosBaseName(form_) || !FileExists(frm))
    throw ToolError{frm + ": no definition file for the form " + form_};
  const FormDef def = ReadFormDefinition(frm, form_);
  if (const int e = CheckFormDefinition(def.words))
    throw ToolError{frm + ": not a usable form definition (error " + std::to_string(e) + ")"};
  length_ = static_cast<std::size_t>(def.recordLength);
  definition_ = def.source;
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
    // Field numbers in a link count from 1. A number out of range leaves targetField null, and
    // AddLink then returns -1.
    if (target && f.linkField >= 1 && f.linkField <= static_cast<int>(target->fields.size())) {
      targetField = &target->fields[static_cast<std::size_t>(f.linkField - 1)];
      // A link that leads to another link is not followed, so Value never has to go beyond one
      // linked file.
      if (IsLinkType(targetField->type)) targetField = nullptr;
    }
  }
  if (f.type == ftcode::kChoice && f.width == StorageWidth(ftcode::kChoice)) {
    // The linked text, and beside it (hidden) the record number stored.
    c.kind = ColumnKind::kChoice;
    c.sqlType = "TEXT";
    c.link = AddLink(target, targetField, dir);
    columns_.push_back(c);
    // The second column is a copy with the same offset, width and link, so both read the same two
    // bytes: one as the linked text, the other as the bare record number.
    FormColumn number = c;
    number.kind = ColumnKind::kChoiceRecord;
    number.sqlType = "INTEGER";
    number.hidden = true;
    number.name = unique(c.name + "_record");
    columns_.push_back(number);
    return;
  }
  // At least two bytes are needed because the stored record number is a 16-bit integer.
  if (f.type == ftcode::kLinkRef && f.width >= 2) {
    c.kind = ColumnKind::kLinkRef;
    c.sqlType = "INTEGER";
    c.link = AddLink(target, targetField, dir);
    columns_.push_back(c);
    return;
  }
  // A LINKCOPY holds a copy of the linked value and so takes the type of the linked field. It
  // falls back to text when that field is unknown, as do a LINKREF or CHOICE whose width ruled out
  // the cases above.
  int effective = f.type;
  if (f.type == ftcode::kLinkCopy || f.type == ftcode::kLinkRef || f.type == ftcode::kChoice)
    effective = targetField && f.type == ftcode::kLinkCopy ? targetField->type : ftcode::kText;
  c.type = effective;
  KindOf(effective, f.width, c.kind, c.sqlType);
  // Only text, integer and date columns can be searched through their keys. For the other kinds
  // indexPath stays empty, which is how IndexServes knows to refuse them.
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
  l.definition = target->source;
  l.field.type = targetField->type;
  l.field.offset = static_cast<std::size_t>(targetField->offset);
  l.field.width = static_cast<std::size_t>(targetField->width);
  KindOf(targetField->type, targetField->width, l.field.kind, l.field.sqlType);
  links_.push_back(l);
  return static_cast<int>(links_.size()) - 1;
}

// A negative column stands for the record number, which no index holds. Text keys come from two
// characters at most, enough to look for an equal value or a prefix but not to order values;
// numbers and dates can be compared by their keys.
bool FormView::IndexServes(const Condition& c) const {
  if (c.column < 0 || static_cast<std::size_t>(c.column) >= columns_.size()) return false;
  const FormColumn& col = columns_[static_cast<std::size_t>(c.column)];
  if (col.indexPath.empty()) return false;
  if (IsTextKind(col.kind)) return c.op == CompareOp::kEq || c.op == CompareOp::kLikePrefix;
  return c.op != CompareOp::kLikePrefix;
}

// A case that breaks off before setting the type returns NULL. The deleted flag is handled first
// because it looks at the status byte and not at a stored field.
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
      // A blank field gives empty text rather than NULL.
      if (TrimBlanksRight(stored).empty()) break;
      std::string shown;
      // Ten stored digits 5550100123 are shown as (555) 010-0123. A ZIP gets its dash and last
      // four digits only when those are not blank.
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
      // A stored value that is not a number has no SQL form and becomes NULL.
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
      // Record numbers start at 1, so zero or less means that nothing is linked.
      if (n < 1) break;
      v.type = SqlValue::kInteger;
      v.integer = n;
      break;
    }
    // The text of a CHOICE is in another file, which this method cannot reach; RecordWalk::Value
    // looks it up.
    case ColumnKind::kChoice:
    case ColumnKind::kDeleted:
      break;
  }
  return v;
}

}  // namespace vwk::forms
