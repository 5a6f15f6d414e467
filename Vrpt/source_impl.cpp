#include "Vrpt/source_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/view/forms_io.h"
#include "Vrpt/report_error.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "platform/host_files.h"
#include "services/dates.h"

namespace vwk::report {

namespace {

bool Blank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

bool Usable(const forms::FormColumn& c) {
  return !c.hidden && c.kind != forms::ColumnKind::kDeleted;
}

}  // namespace

std::string FieldName(std::string_view label) {
  std::string out;
  bool gap = false;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += c;
  }
  return out.empty() ? std::string("F") : out;
}

std::optional<double> NumberOf(int type, std::string_view stored) {
  // Real bytes that are all blanks were never written (no value a person
  // types has them); an INTEGER's two blanks are the number 8224.
  if (type != ftype::kInteger && Blank(stored)) return std::nullopt;
  // A date that shows blank (the blank date, or a day no calendar has) has
  // no value to count.
  if (type == ftype::kDate) {
    const int day = StoredInt16(stored);
    if (day < kFirstDay || day > kLastDay) return std::nullopt;
  }
  return StoredNumber(type, stored);
}

std::string ShownNumberByTemplate(int type, double v, int area, int decimals) {
  const NumberLayout layout = NumberTemplate(type, area, decimals, v);
  if (!layout.fits) return std::string(static_cast<std::size_t>(std::max(area, 1)), '*');
  return TrimBlanks(layout.text);
}

namespace {

// What ShownNumberByTemplate gives, worked out without building the
// template and its text, for the fields a report mostly shows: a template
// with its comma and (with places) its point in their places, at most 6
// places, |v| below 10^9 in units of the last place and not within 10^-5 of
// a half of that unit (where rounding the double and rounding its 16-digit
// decimal could differ). False where it does not answer: the caller then
// takes the templates' path.
bool AppendShownNumberQuick(int type, double v, int area, int decimals, std::string& out) {
  static constexpr std::uint64_t kTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (!std::isfinite(v) || area < 2) return false;
  const bool money = type == ftype::kMoney;
  if (money && area == 5) return false;  // "$$.##"
  const int places = decimals > 0 ? decimals : 0;
  const int p = decimals > 0 ? area - decimals - 1 : area;  // the template's integer columns
  if (places > 6 || p < (money ? 3 : 1)) return false;
  const double a = std::fabs(v);
  const double x = a * static_cast<double>(kTen[places]);
  if (!(x < 1e9)) return false;
  const double whole = std::floor(x);
  const double rest = x - whole;
  if (std::fabs(rest - 0.5) < 1e-5) return false;
  const std::uint64_t units = static_cast<std::uint64_t>(whole) + (rest > 0.5 ? 1 : 0);
  const bool negative = v < 0 && units != 0;
  // The room the template leaves for the digits of the unrounded value.
  int room = p;
  if (a >= 1000) room -= 1;
  if (a >= 1000000) room -= 2;
  if (v < 0) room -= 1;
  if (money) room -= 1;
  int truncated = 1;
  for (auto t = static_cast<std::uint64_t>(a) / 10; t > 0; t /= 10) ++truncated;
  const auto stars = [&] { out.append(static_cast<std::size_t>(area), '*'); };
  if (room < truncated) return stars(), true;
  // The rounded value's integer digits, with commas, in the slots left of the point.
  const std::uint64_t integer = units / kTen[places];
  char digits[24];
  int n = 0;
  for (std::uint64_t t = integer; t > 0; t /= 10) digits[n++] = static_cast<char>('0' + t % 10);
  const int slots = p - (money ? 1 : 0) - (negative ? 1 : 0);
  int shown = n > 0 ? n + (n - 1) / 3 : 0;
  const bool zero = n == 0 && (slots >= 1 || decimals <= 0);
  if (zero) shown = 1;
  const int body = (negative ? 1 : 0) + (money ? 1 : 0) + shown + (decimals > 0 ? 1 + places : 0);
  if (shown > slots || body > area) return stars(), true;
  // Written backwards from the end of a buffer: the places, the point, the
  // integer's digits with their commas, the sign.
  char buf[48];
  char* q = buf + sizeof buf;
  if (decimals > 0) {
    std::uint64_t fraction = units % kTen[places];
    for (int i = 0; i < places; ++i, fraction /= 10) *--q = static_cast<char>('0' + fraction % 10);
    *--q = '.';
  }
  if (zero) *--q = '0';
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % 3 == 0) *--q = ',';
    *--q = digits[i];
  }
  if (money) *--q = '$';
  if (negative) *--q = '-';
  out.append(q, static_cast<std::size_t>(buf + sizeof buf - q));
  return true;
}

}  // namespace

void AppendShownNumber(int type, double v, int area, int decimals, std::string& out) {
  if (!AppendShownNumberQuick(type, v, area, decimals, out))
    out += ShownNumberByTemplate(type, v, area, decimals);
}

void AppendShownValue(int type, std::string_view stored, int area, int decimals, std::string& out) {
  if (ftype::IsNumber(type)) {
    if (const auto v = NumberOf(type, stored)) AppendShownNumber(type, *v, area, decimals, out);
    return;
  }
  out += ShownValue(type, stored, area, decimals);
}

std::string ShownValue(int type, std::string_view stored, int area, int decimals) {
  if (ftype::IsNumber(type)) {
    std::string out;
    AppendShownValue(type, stored, area, decimals, out);
    return out;
  }
  switch (type) {
    case ftype::kDate: {
      const int day = StoredInt16(stored);
      if (day < kFirstDay || day > kLastDay) return {};
      return DAY2DATE(day);
    }
    case ftype::kPhone: {
      if (Blank(stored) || stored.size() < 10) return TrimBlanks(stored);
      return "(" + std::string(stored.substr(0, 3)) + ") " + std::string(stored.substr(3, 3)) +
             "-" + std::string(stored.substr(6, 4));
    }
    case ftype::kSsn: {
      if (Blank(stored) || stored.size() < 9) return TrimBlanks(stored);
      return std::string(stored.substr(0, 3)) + "-" + std::string(stored.substr(3, 2)) + "-" +
             std::string(stored.substr(5, 4));
    }
    case ftype::kZip: {
      if (Blank(stored) || stored.size() < 9) return TrimBlanks(stored);
      if (Blank(stored.substr(5))) return TrimRightBlanks(stored.substr(0, 5));
      return std::string(stored.substr(0, 5)) + "-" + std::string(stored.substr(5, 4));
    }
    default: {
      std::string out(ShownTextPart(stored, area));
      for (char& c : out) c = ShownChar(c);
      return out;
    }
  }
}

bool ShownAsText(int type) {
  return !ftype::IsNumber(type) && type != ftype::kDate && type != ftype::kPhone &&
         type != ftype::kSsn && type != ftype::kZip;
}

std::string_view ShownTextPart(std::string_view stored, int area) {
  std::string_view s = stored;
  if (area > 0 && s.size() > static_cast<std::size_t>(area))
    s = s.substr(0, static_cast<std::size_t>(area));
  // Eight blanks at a time first: the trailing blanks of a text are most of it.
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (s.size() >= 8 && std::memcmp(s.data() + s.size() - 8, kBlanks, 8) == 0) s.remove_suffix(8);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void ReportSource::Impl::LoadLinked(const std::vector<int>& used) {
  std::vector<bool> wanted(linked.size(), false);
  for (const int f : used) {
    const int li = access[static_cast<std::size_t>(f)].linked;
    if (li >= 0) wanted[static_cast<std::size_t>(li)] = true;
  }
  for (std::size_t i = 0; i < linked.size(); ++i) {
    LinkedForm& l = linked[i];
    l.data.clear();
    l.data.shrink_to_fit();
    l.loaded = wanted[i];
    if (!wanted[i]) continue;
    // One read pass under the form's shared lock level, beside a program
    // that has the form open.
    try {
      l.read.reset();
      if (auto bytes =
              forms::ReadDataFile(l.view->dataPath(), l.view->definition(), nullptr, &l.read))
        l.data = std::move(*bytes);
    } catch (const forms::ToolError& e) {
      throw ReportError{e.message};
    }
  }
}

std::optional<std::string_view> ReportSource::Impl::Bytes(
    const Access& a, std::span<const std::uint8_t> record) const {
  std::span<const std::uint8_t> rec = record;
  if (a.linked >= 0) {
    const LinkedForm& l = linked[static_cast<std::size_t>(a.linked)];
    if (a.viaOffset + 2 > record.size()) return std::nullopt;
    const int n = StoredInt16(
        std::string_view(reinterpret_cast<const char*>(record.data()) + a.viaOffset, 2));
    const std::size_t L = l.view->recordLength();
    if (n < 1 || L == 0 || static_cast<std::size_t>(n) * L > l.data.size()) return std::nullopt;
    rec = std::span<const std::uint8_t>(l.data).subspan(static_cast<std::size_t>(n - 1) * L, L);
    if (rec[0] == static_cast<std::uint8_t>(kDeletedMark)) return std::nullopt;
  }
  if (a.offset + a.width > rec.size()) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(rec.data()) + a.offset, a.width);
}

namespace {

const forms::FieldDef* FieldDefOf(const forms::FormDef& d, int field) {
  if (field < 1 || field > static_cast<int>(d.fields.size())) return nullptr;
  return &d.fields[static_cast<std::size_t>(field - 1)];
}

// The linked form `name`, opened once per source; -1 when it cannot be read.
int OpenLinked(ReportSource::Impl& m, std::map<std::string, int>& opened, const std::string& name) {
  if (auto it = opened.find(name); it != opened.end()) return it->second;
  int idx = -1;
  try {
    LinkedForm l;
    l.form = name;
    l.view = std::make_unique<forms::FormView>(m.appPath, name, m.dataDir);
    l.def = forms::ReadFormDefinition(forms::FindInDir(m.dataDir, l.view->form() + ".FRM"),
                                      l.view->form());
    m.linked.push_back(std::move(l));
    idx = static_cast<int>(m.linked.size()) - 1;
  } catch (const forms::ToolError&) {
  }
  opened[name] = idx;
  return idx;
}

void AddField(ReportSource::Impl& m, SourceField s, const Access& a, int ownColumn) {
  s.type = a.type;
  s.width = std::max(a.area, 1);
  s.decimals = a.decimals;
  s.numeric = ftype::IsNumber(a.type);
  m.fields.push_back(std::move(s));
  m.access.push_back(a);
  m.ownColumn.push_back(ownColumn);
}

// A field of the form's own: its bytes, or for a CHOICE or LINKREF field the
// linked record's field, shown in this field's area. Nothing for a
// column that is no usable field.
void AddOwnField(ReportSource::Impl& m, std::size_t column, std::map<std::string, int>& opened,
                 std::vector<std::pair<int, int>>& links) {
  const forms::FormColumn& c = m.view->columns()[column];
  if (!Usable(c)) return;
  const forms::FieldDef* f = FieldDefOf(m.def, c.field);
  if (!f) return;
  SourceField s;
  s.label = c.label;
  s.name = FieldName(c.label);
  s.indexed = !c.indexPath.empty();
  Access a;
  a.area = f->last - f->first + 1;
  a.decimals = f->decimals;
  a.offset = c.offset;
  a.width = c.width;
  a.type = c.type;
  if (c.kind == forms::ColumnKind::kChoice || c.kind == forms::ColumnKind::kLinkRef) {
    a.type = ftype::kText;
    if (c.link >= 0) {
      const forms::FormLink& link = m.view->links()[static_cast<std::size_t>(c.link)];
      const int li = OpenLinked(m, opened, link.form);
      if (li >= 0) {
        a.linked = li;
        a.viaOffset = c.offset;
        a.type = link.field.type;
        a.offset = link.field.offset;
        a.width = link.field.width;
        links.emplace_back(static_cast<int>(column), li);
      }
    }
  }
  AddField(m, std::move(s), a, static_cast<int>(column));
}

// Names are unique: a second field of the same name keeps its column name.
void MakeNamesUnique(ReportSource::Impl& m) {
  const auto& cols = m.view->columns();
  for (std::size_t i = 0; i < m.fields.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (LowerAscii(m.fields[j].name) == LowerAscii(m.fields[i].name)) {
        m.fields[i].name = cols[static_cast<std::size_t>(m.ownColumn[i])].name;
        break;
      }
    }
  }
}

// The fields of linked form `li` reached through own column `column`
// ("Contact.First_name"); links of the linked form are not followed.
void AddLinkedFields(ReportSource::Impl& m, int column, int li) {
  const auto own = static_cast<std::size_t>(
      std::find(m.ownColumn.begin(), m.ownColumn.end(), column) - m.ownColumn.begin());
  const std::string via = m.fields[own].name;
  const std::size_t viaOffset = m.view->columns()[static_cast<std::size_t>(column)].offset;
  const LinkedForm& l = m.linked[static_cast<std::size_t>(li)];
  for (const auto& lc : l.view->columns()) {
    if (!Usable(lc) || lc.kind == forms::ColumnKind::kChoice ||
        lc.kind == forms::ColumnKind::kLinkRef)
      continue;
    const forms::FieldDef* f = FieldDefOf(l.def, lc.field);
    if (!f) continue;
    SourceField s;
    s.name = via + "." + FieldName(lc.label);
    s.label = lc.label;
    s.linked = true;
    Access a;
    a.linked = li;
    a.viaOffset = viaOffset;
    a.type = lc.type;
    a.offset = lc.offset;
    a.width = lc.width;
    a.area = f->last - f->first + 1;
    a.decimals = f->decimals;
    AddField(m, std::move(s), a, -1);
  }
}

}  // namespace

ReportSource::ReportSource(const std::string& appPath, const std::string& form,
                           const std::string& dataDir)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.appPath = appPath;
  m.dataDir = dataDir.empty() ? forms::DirOf(appPath) : dataDir;
  try {
    m.view = std::make_unique<forms::FormView>(appPath, form, m.dataDir);
    m.form = m.view->form();
    const std::string& dir = m.dataDir;
    m.def = forms::ReadFormDefinition(forms::FindInDir(dir, m.form + ".FRM"), m.form);
  } catch (const forms::ToolError& e) {
    throw ReportError{e.message};
  }
  std::map<std::string, int> opened;       // linked form name -> index into m.linked
  std::vector<std::pair<int, int>> links;  // own view column, linked form index
  for (std::size_t i = 0; i < m.view->columns().size(); ++i) AddOwnField(m, i, opened, links);
  MakeNamesUnique(m);
  for (const auto& [column, li] : links) AddLinkedFields(m, column, li);
}

ReportSource::~ReportSource() = default;

const std::string& ReportSource::appPath() const {
  return impl_->appPath;
}
const std::string& ReportSource::form() const {
  return impl_->form;
}
const std::vector<SourceField>& ReportSource::fields() const {
  return impl_->fields;
}

const SourceField* ReportSource::Find(std::string_view name) const {
  std::string want;
  const auto dot = name.find('.');
  if (dot == std::string_view::npos)
    want = LowerAscii(FieldName(name));
  else
    want = LowerAscii(FieldName(name.substr(0, dot))) + "." +
           LowerAscii(FieldName(name.substr(dot + 1)));
  for (const auto& f : impl_->fields)
    if (LowerAscii(f.name) == want) return &f;
  // The column's SQL name of an own field ("company_no").
  if (dot == std::string_view::npos) {
    const auto& cols = impl_->view->columns();
    for (std::size_t i = 0; i < impl_->fields.size(); ++i) {
      const int c = impl_->ownColumn[i];
      if (c >= 0 && cols[static_cast<std::size_t>(c)].name == forms::SqlName(std::string(name)))
        return &impl_->fields[i];
    }
  }
  return nullptr;
}

}  // namespace vwk::report
