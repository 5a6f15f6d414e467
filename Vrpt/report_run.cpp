#include "Vrpt/report_run.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/search.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/view/forms_io.h"
#include "Vrpt/index_order.h"
#include "Vrpt/source_impl.h"
#include "platform/error.h"
#include "services/dates.h"

namespace vwk::report {

namespace {

[[noreturn]] void Fail(const std::string& path, int line, const std::string& message) {
  const std::string where = path.empty() ? std::string("(definition)") : path;
  // Line 0: an item given on the command line.
  throw ReportError{where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                    message};
}

// Definition texts are UTF-8; the report works in code page 437.
std::string Codes(std::string_view utf8) {
  if (auto c = forms::Utf8ToCodes(utf8)) return *c;
  std::string out;
  for (const char c : utf8) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return out;
}

const SourceField& Resolve(const ReportSource& src, const std::string& name,
                           const std::string& path, int line) {
  const SourceField* f = src.Find(name);
  if (!f) {
    const auto dot = name.find('.');
    if (dot != std::string::npos && !src.Find(name.substr(0, dot)))
      Fail(path, line, "the form " + src.form() + " has no field \"" + name.substr(0, dot) + "\"");
    if (dot != std::string::npos)
      Fail(path, line,
           "\"" + name.substr(0, dot) +
               "\" is no CHOICE or LINKREF field of a readable form with a field \"" +
               name.substr(dot + 1) + "\"");
    Fail(path, line, "the form " + src.form() + " has no field \"" + name + "\"");
  }
  return *f;
}

void CheckForm(const std::string& form, const ReportSource& src, const std::string& path) {
  if (forms::Upper(form) != forms::Upper(src.form()))
    Fail(path, 1, "the definition is for the form " + form + ", not " + src.form());
}

// ---- selection: criteria as query by form takes them ----

struct Test {
  Criterion criterion;
  std::size_t offset = 0, width = 0;  // in the own record
};

std::string TodayText(const RunOptions& o) {
  if (!o.today.empty()) return o.today;
  // The headless driver's clock, else the host's.
  if (const char* c = std::getenv("VWK_CLOCK"); c && std::strlen(c) >= 10) {
    const std::string s(c);
    return s.substr(5, 2) + "-" + s.substr(8, 2) + "-" + s.substr(0, 4);
  }
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%Y", &tm);
  return buf;
}

std::vector<Test> BuildTests(const std::vector<CriterionDef>& where, const ReportSource& src,
                             const std::string& path, const std::string& today) {
  const auto& m = src.impl();
  std::vector<Test> tests;
  for (const auto& w : where) {
    const SourceField& f = Resolve(src, w.field, path, w.line);
    const int i = m.IndexOf(&f);
    const int column = m.ownColumn[static_cast<std::size_t>(i)];
    if (column < 0)
      Fail(path, w.line, "a selection is on the form's own fields, not \"" + w.field + "\"");
    const forms::FormColumn& c = m.view->columns()[static_cast<std::size_t>(column)];
    const Access& a = m.access[static_cast<std::size_t>(i)];
    // The type query by form tests the field's bytes as.
    const int type = c.kind == forms::ColumnKind::kChoice ? ftype::kChoice : a.type;
    Test t;
    t.offset = c.offset;
    t.width = c.width;
    t.criterion.type = type;
    std::string text = Codes(w.text);
    if (ftype::IsText(type)) {
      // As typed into the field's area.
      if (static_cast<int>(text.size()) > a.area) text.resize(static_cast<std::size_t>(a.area));
      t.criterion.text = UpperAscii(TrimBlanks(text));
      t.criterion.low = 1;
    } else if (ftype::IsGrouped(type)) {
      // Typed over the form's punctuation, or the digits alone from the first.
      std::string digits;
      if (text.find_first_of("()-") != std::string::npos) {
        text.resize(static_cast<std::size_t>(std::max(a.area, 1)), ' ');
        digits = GroupedDigits(type, text);
      } else {
        digits = text;
      }
      const auto first = digits.find_first_not_of(' ');
      const std::size_t limit = type == ftype::kPhone ? 10 : 9;
      if (first != std::string::npos && first < limit)
        t.criterion.low = static_cast<double>(first + 1);
      t.criterion.text = TrimBlanks(digits);
      if (t.criterion.text.find_first_not_of("0123456789 ") != std::string::npos)
        Fail(path, w.line, "\"" + w.field + "\" holds digits: \"" + w.text + "\" cannot match");
    } else {
      const MatchRange r = ReadMatchRange(type, text, today);
      if (r.refused || r.alerts > 0)
        Fail(path, w.line,
             "\"" + w.text + "\" is not a range of " +
                 (type == ftype::kDate ? "dates" : "numbers") + " for \"" + w.field + "\"");
      t.criterion.text = UpperAscii(TrimBlanks(text));
      t.criterion.low = r.low;
      t.criterion.high = r.high;
    }
    if (t.criterion.text.empty()) Fail(path, w.line, "the criterion is empty");
    tests.push_back(std::move(t));
  }
  return tests;
}

bool Selected(const std::vector<Test>& tests, std::span<const std::uint8_t> record) {
  if (record.empty() || record[0] == static_cast<std::uint8_t>(kDeletedMark)) return false;
  for (const Test& t : tests) {
    const std::string_view stored =
        t.offset + t.width <= record.size()
            ? std::string_view(reinterpret_cast<const char*>(record.data()) + t.offset, t.width)
            : std::string_view();
    if (!MatchesCriterion(t.criterion, stored)) return false;
  }
  return true;
}

// ---- sort keys: byte strings that compare as the values order ----

struct KeyPart {
  int field = 0;  // index into fields
  bool descending = false;
  std::size_t offset = 0, size = 0;  // in the key
};

std::size_t KeySize(const Access& a) {
  if (ftype::IsNumber(a.type)) return 9;
  if (a.type == ftype::kDate) return 3;
  return static_cast<std::size_t>(std::max({a.area, static_cast<int>(a.width), 14}));
}

void AppendKey(const ReportSource::Impl& m, const KeyPart& p, std::span<const std::uint8_t> rec,
               std::string& out) {
  const Access& a = m.access[static_cast<std::size_t>(p.field)];
  const auto bytes = m.Bytes(a, rec);
  const std::size_t start = out.size();
  if (ftype::IsNumber(a.type)) {
    const auto v = bytes ? NumberOf(a.type, *bytes) : std::nullopt;
    if (!v || std::isnan(*v)) {
      out.append(9, '\0');
    } else {
      std::uint64_t bits = 0;
      const double d = *v == 0 ? 0.0 : *v;  // -0 sorts with 0
      std::memcpy(&bits, &d, sizeof bits);
      bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
      out += '\1';
      for (int i = 7; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
  } else if (a.type == ftype::kDate) {
    const int day = bytes ? StoredInt16(*bytes) : kBlankDay;
    if (day < kFirstDay || day > kLastDay) {
      out.append(3, '\0');
    } else {
      const int u = day + 32768;
      out += '\1';
      out += static_cast<char>((u >> 8) & 0xFF);
      out += static_cast<char>(u & 0xFF);
    }
  } else {
    std::string s = bytes ? ShownValue(a.type, *bytes, a.area, a.decimals) : std::string();
    s = UpperAscii(s);
    s.resize(p.size, ' ');
    out += s;
  }
  if (p.descending)
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<char>(~out[i]);
}

// ---- the selected records, kept compact ----

struct Kept {
  int record = 0;
  std::uint32_t n = 0;   // the order it was read in: its numbers in Selection::stats
  std::uint32_t at = 0;  // in the arena: key, then the value texts (length byte + text)
};

struct Selection {
  std::string arena;
  std::vector<Kept> rows;
  std::vector<double> stats;  // statColumns values per row (NaN for blank)
  std::size_t keySize = 0;
  std::size_t values = 0;
  std::size_t statsPerRow = 0;
  long recordsRead = 0;
  std::string index;  // the index file that gave the order; "" when sorted in memory

  std::string_view Key(const Kept& k) const {
    return std::string_view(arena).substr(k.at, keySize);
  }
  // The value texts of a row, in order.
  std::vector<std::string_view> Values(const Kept& k) const {
    std::vector<std::string_view> out;
    std::size_t p = k.at + keySize;
    for (std::size_t i = 0; i < values; ++i) {
      const auto n = static_cast<unsigned char>(arena[p]);
      out.push_back(std::string_view(arena).substr(p + 1, n));
      p += 1 + n;
    }
    return out;
  }
};

// Puts the rows in the order of an index: each to its place in the index's
// order, then those with equal index keys in order among themselves. False
// (the rows in some order) where the index's order is not the sort's (a
// text with leading blanks or characters the keys take as blanks, an index
// that does not hold every record): the rows are then sorted in memory.
template <typename Before>
bool PutInIndexOrder(std::vector<Kept>& rows, const IndexOrder& order, const Before& before) {
  std::vector<int> rowAt(order.size(), -1);  // by place
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int place = order.PlaceOf(rows[i].record);
    if (place < 0) return false;
    rowAt[static_cast<std::size_t>(place)] = static_cast<int>(i);
  }
  std::vector<Kept> sorted;
  std::vector<std::int32_t> ranks;
  sorted.reserve(rows.size());
  ranks.reserve(rows.size());
  for (std::size_t place = 0; place < rowAt.size(); ++place) {
    if (rowAt[place] < 0) continue;
    sorted.push_back(rows[static_cast<std::size_t>(rowAt[place])]);
    ranks.push_back(order.RankAt(static_cast<int>(place)));
  }
  rows = std::move(sorted);
  for (std::size_t from = 0; from < rows.size();) {
    std::size_t to = from + 1;
    while (to < rows.size() && ranks[to] == ranks[from]) ++to;
    if (to - from > 1)
      std::sort(rows.begin() + static_cast<std::ptrdiff_t>(from),
                rows.begin() + static_cast<std::ptrdiff_t>(to), before);
    from = to;
  }
  return std::is_sorted(rows.begin(), rows.end(), before);
}

// Reads the records: the selection's tests, then for each record kept its
// key, the shown texts of `shown` fields and the numbers of `numbers` fields.
// Where the first key part's field has an index the form view trusts, the
// records (read once, front to back) take their order from the index.
Selection Select(ReportSource& src, const std::vector<Test>& tests, const std::vector<KeyPart>& key,
                 const std::vector<int>& shown, const std::vector<int>& numbers) {
  auto& m = src.impl();
  std::vector<int> used(shown.begin(), shown.end());
  used.insert(used.end(), numbers.begin(), numbers.end());
  for (const auto& p : key) used.push_back(p.field);
  m.LoadLinked(used);
  Selection s;
  for (const auto& p : key) s.keySize = std::max(s.keySize, p.offset + p.size);
  s.values = shown.size();
  s.statsPerRow = numbers.size();
  auto keep = [&](int record, std::span<const std::uint8_t> rec) {
    if (!Selected(tests, rec)) return;
    Kept k;
    k.record = record;
    k.n = static_cast<std::uint32_t>(s.rows.size());
    k.at = static_cast<std::uint32_t>(s.arena.size());
    for (const auto& p : key) AppendKey(m, p, rec, s.arena);
    for (const int f : shown) {
      const Access& a = m.access[static_cast<std::size_t>(f)];
      const auto bytes = m.Bytes(a, rec);
      std::string t = bytes ? ShownValue(a.type, *bytes, a.area, a.decimals) : std::string();
      if (t.size() > 255) t.resize(255);
      s.arena += static_cast<char>(t.size());
      s.arena += t;
    }
    for (const int f : numbers) {
      const Access& a = m.access[static_cast<std::size_t>(f)];
      const auto bytes = m.Bytes(a, rec);
      const auto v = bytes ? NumberOf(a.type, *bytes) : std::nullopt;
      s.stats.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
    }
    s.rows.push_back(k);
  };
  std::optional<IndexOrder> byIndex;
  try {
    if (!key.empty()) byIndex.emplace(m, key.front().field, key.front().descending);
    forms::RecordWalk walk(*m.view, {});
    while (walk.Next()) keep(walk.record(), walk.bytes());
    s.recordsRead = walk.stats().recordsRead;
  } catch (const DosError& e) {
    throw ReportError{m.view->dataPath() + ": " + e.what()};
  } catch (const forms::ToolError& e) {
    throw ReportError{e.message};
  }
  const std::string& arena = s.arena;
  const std::size_t ks = s.keySize;
  const auto before = [&](const Kept& a, const Kept& b) {
    const int c = ks ? std::memcmp(arena.data() + a.at, arena.data() + b.at, ks) : 0;
    return c != 0 ? c < 0 : a.record < b.record;
  };
  if (byIndex && byIndex->usable() && PutInIndexOrder(s.rows, *byIndex, before))
    s.index = byIndex->index();
  else
    std::sort(s.rows.begin(), s.rows.end(), before);
  return s;
}

// The key parts of a report: the groups first (in the direction a sort of
// the same field gives), then the other sort fields.
std::vector<KeyPart> OrderOf(const std::vector<GroupDef>& groups, const std::vector<SortKey>& sort,
                             const ReportSource& src, const std::string& path) {
  const auto& m = src.impl();
  std::vector<KeyPart> parts;
  std::size_t at = 0;
  auto add = [&](int field, bool descending) {
    KeyPart p;
    p.field = field;
    p.descending = descending;
    p.offset = at;
    p.size = KeySize(m.access[static_cast<std::size_t>(field)]);
    at += p.size;
    parts.push_back(p);
  };
  std::vector<int> used;
  for (const auto& g : groups) {
    const int f = m.IndexOf(&Resolve(src, g.field, path, g.line));
    bool desc = false;
    for (const auto& k : sort)
      if (src.Find(k.field) == &m.fields[static_cast<std::size_t>(f)]) desc = k.descending;
    add(f, desc);
    used.push_back(f);
  }
  for (const auto& k : sort) {
    const int f = m.IndexOf(&Resolve(src, k.field, path, k.line));
    if (std::find(used.begin(), used.end(), f) != used.end()) continue;
    add(f, k.descending);
    used.push_back(f);
  }
  return parts;
}

// ---- numbers in footers ----

// MONEY sums are kept in cents, exactly, in 128 bits: 64 would overflow
// for values import accepts (two of 9e17 are 1.8e20 cents).
__extension__ using Cents = __int128;

// Up to 1e30 cents a value is added exactly, with room for 1e8 of them in
// 128 bits; a larger one (no MONEY field shows it) makes the sum unknown,
// shown as a number that does not fit.
constexpr double kMostCents = 1e30;

struct Accumulator {
  long count = 0;
  Cents cents = 0;
  bool centsUnknown = false;
  long double sum = 0;
  double min = 0, max = 0;
  void Add(double v, bool money) {
    if (std::isnan(v)) return;
    if (count == 0 || v < min) min = v;
    if (count == 0 || v > max) max = v;
    ++count;
    if (!money) {
      sum += v;
    } else if (const double c = std::round(v * 100.0); std::fabs(c) <= kMostCents) {
      cents += static_cast<Cents>(c);
    } else {
      centsUnknown = true;
    }
  }
  double Sum(bool money) const {
    return money ? static_cast<double>(cents) / 100.0 : static_cast<double>(sum);
  }
};

struct Level {
  long records = 0;
  std::vector<Accumulator> acc;  // per stat column
  void Reset(std::size_t n) {
    records = 0;
    acc.assign(n, Accumulator());
  }
};

// A number written through the template a field of `width` columns and
// `decimals` places would use; "*" when it does not fit.
std::string FormatNumber(int type, int width, int decimals, double v) {
  const NumberLayout l = NumberTemplate(type, width, decimals, v);
  if (!l.fits) return std::string(static_cast<std::size_t>(std::max(width, 1)), '*');
  return TrimBlanks(FormatWithTemplate(l.pattern, v));
}

std::string StatText(unsigned stat, const Accumulator& a, const SourceField& f, int width) {
  const bool money = f.type == ftype::kMoney;
  switch (stat) {
    case kStatSum:
      if (money && a.centsUnknown)
        return std::string(static_cast<std::size_t>(std::max(width, 1)), '*');
      return FormatNumber(f.type, width, f.decimals, a.Sum(money));
    case kStatCount:
      return std::to_string(a.count);
    case kStatAverage: {
      if (a.count == 0) return {};
      if (money && a.centsUnknown)
        return std::string(static_cast<std::size_t>(std::max(width, 1)), '*');
      const double avg = a.Sum(money) / static_cast<double>(a.count);
      if (f.type == ftype::kInteger) return FormatNumber(ftype::kDouble, width, 1, avg);
      return FormatNumber(f.type, width, f.decimals, avg);
    }
    case kStatMinimum:
      return a.count ? FormatNumber(f.type, width, f.decimals, a.min) : std::string();
    case kStatMaximum:
      return a.count ? FormatNumber(f.type, width, f.decimals, a.max) : std::string();
    default:
      return {};
  }
}

constexpr unsigned kStatOrder[] = {kStatSum, kStatAverage, kStatMinimum, kStatMaximum, kStatCount};

const char* StatWord(unsigned stat) {
  switch (stat) {
    case kStatAverage:
      return "Average";
    case kStatMinimum:
      return "Minimum";
    case kStatMaximum:
      return "Maximum";
    case kStatCount:
      return "Values";
    default:
      return "Total";
  }
}

// "{Field}" replaced by the shown values; "{{" and "}}" as braces.
std::string Substitute(std::string_view tmpl,
                       const std::function<std::string(std::string_view)>& value) {
  std::string out;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
      out += '{';
      ++i;
    } else if (tmpl[i] == '}' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out += '}';
      ++i;
    } else if (tmpl[i] == '{') {
      const auto close = tmpl.find('}', i);
      if (close == std::string_view::npos) {
        out += tmpl.substr(i);
        break;
      }
      out += value(tmpl.substr(i + 1, close - i - 1));
      i = close;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

std::vector<std::string> TemplateFields(std::string_view tmpl) {
  std::vector<std::string> out;
  Substitute(tmpl, [&](std::string_view f) {
    out.emplace_back(f);
    return std::string();
  });
  return out;
}

std::string CutRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- pages ----

class Pager {
 public:
  Pager(const ReportDef& d, ReportSink& sink, std::string today, std::vector<std::string> top)
      : d_(d), sink_(sink), today_(std::move(today)), top_(std::move(top)) {}

  // Lines kept on one page, with `reserve` more lines after them.
  void Block(const std::vector<std::string>& lines, int reserve = 0) {
    if (!open_) StartPage();
    // A blank line that would open a page's body is left out.
    if (d_.pageLength > 0 && lines.size() == 1 && lines[0].empty() &&
        (body_ == 0 || used_ >= d_.pageLength))
      return;
    const int n = static_cast<int>(lines.size());
    if (d_.pageLength > 0 && used_ + n + reserve > d_.pageLength && body_ > 0) {
      NewPage();
    }
    for (const auto& l : lines) {
      if (d_.pageLength > 0 && used_ >= d_.pageLength) NewPage();
      Put(l);
      ++body_;
    }
  }

  // Ends the page at once (a group that asks for it).
  void Eject() {
    if (open_ && body_ > 0) {
      sink_.PageEnd(page_);
      open_ = false;
    }
  }

  void Finish() {
    if (!open_) StartPage();
    sink_.PageEnd(page_);
    open_ = false;
  }

  int pages() const { return page_; }
  std::function<std::vector<std::string>()> continued;

 private:
  void NewPage() {
    sink_.PageEnd(page_);
    open_ = false;
    StartPage();
    if (continued)
      for (const auto& l : continued()) Put(l);
  }

  void Put(const std::string& line) {
    sink_.Line(CutRight(line));
    ++used_;
  }

  void StartPage() {
    ++page_;
    open_ = true;
    used_ = 0;
    body_ = 0;
    sink_.PageStart(page_);
    const std::string margin(static_cast<std::size_t>(d_.leftMargin), ' ');
    if (d_.pageHeading) {
      std::string line = margin + today_;
      const std::string p = "Page " + std::to_string(page_);
      const std::size_t right = static_cast<std::size_t>(d_.pageWidth);
      if (line.size() + 1 + p.size() > right)
        line += " " + p;
      else
        line += std::string(right - line.size() - p.size(), ' ') + p;
      Put(line);
      Put("");
    }
    for (const auto& l : top_) Put(l);
  }

  const ReportDef& d_;
  ReportSink& sink_;
  std::string today_;
  std::vector<std::string> top_;
  int page_ = 0, used_ = 0, body_ = 0;
  bool open_ = false;
};

void Place(std::string& line, std::size_t at, std::string_view text) {
  if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
}

std::string Fit(std::string_view text, int width, bool right, bool number) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) return number ? std::string(w, '*') : std::string(text.substr(0, w));
  if (right) return std::string(w - text.size(), ' ') + std::string(text);
  return std::string(text) + std::string(w - text.size(), ' ');
}

}  // namespace

std::string DefaultHeading(const SourceField& f) {
  std::string h = f.label;
  for (char& c : h)
    if (c == '_') c = ' ';
  return h;
}

int NaturalWidth(const ReportDef& def, const ReportSource& source) {
  int x = def.leftMargin;
  for (const auto& c : def.columns) {
    const SourceField* f = source.Find(c.field);
    const int heading = static_cast<int>(
        (c.heading.empty() ? (f ? DefaultHeading(*f) : c.field) : c.heading).size());
    x += (c.width ? c.width : std::max(f ? f->width : 0, heading)) + 1;
  }
  return std::max(x - 1, 0);
}

// ---- checks ----

void CheckDefinition(const ReportDef& def, const ReportSource& source) {
  CheckForm(def.form, source, def.path);
  for (const auto& c : def.columns) {
    const SourceField& f = Resolve(source, c.field, def.path, c.line);
    if ((c.stats & ~static_cast<unsigned>(kStatCount)) != 0 && !f.numeric)
      Fail(def.path, c.line,
           "\"" + c.field + "\" is not a number field: no sum, average, " + "minimum or maximum");
  }
  for (const auto& k : def.sort) Resolve(source, k.field, def.path, k.line);
  for (const auto& g : def.groups) {
    Resolve(source, g.field, def.path, g.line);
    for (const auto& t : {g.header, g.footer})
      for (const auto& name : TemplateFields(t)) Resolve(source, name, def.path, g.line);
  }
  BuildTests(def.where, source, def.path, "01-01-2000");
}

void CheckDefinition(const LabelDef& def, const ReportSource& source) {
  CheckForm(def.form, source, def.path);
  for (const auto& l : def.lines)
    for (const auto& name : TemplateFields(l.text)) Resolve(source, name, def.path, l.line);
  for (const auto& k : def.sort) Resolve(source, k.field, def.path, k.line);
  BuildTests(def.where, source, def.path, "01-01-2000");
}

// ---- defaults ----

ReportDef DefaultReport(const ReportSource& source) {
  ReportDef d;
  d.form = source.form();
  d.titles.push_back(source.form());
  int used = 0;
  for (const auto& f : source.fields()) {
    if (f.linked) continue;
    const int w = std::max(f.width, static_cast<int>(DefaultHeading(f).size()));
    const int need = used == 0 ? w : used + 1 + w;
    if (need > 132) continue;
    used = need;
    ColumnDef c;
    c.field = f.name;
    if (f.type == ftype::kMoney) c.stats = kStatSum;
    d.columns.push_back(c);
  }
  d.pageWidth = std::clamp(used, 80, 132);
  return d;
}

LabelDef DefaultLabels(const ReportSource& source) {
  LabelDef d;
  d.form = source.form();
  for (const auto& f : source.fields()) {
    if (f.linked || f.numeric || d.lines.size() >= 4) continue;
    d.lines.push_back({"{" + f.name + "}", 0});
  }
  if (d.lines.empty() && !source.fields().empty())
    d.lines.push_back({"{" + source.fields().front().name + "}", 0});
  return d;
}

// ---- the report run ----

namespace {

// The fields a report run reads, resolved once.
struct RunFields {
  // The fields whose shown texts are kept: the columns', then the groups'
  // (with the fields their header and footer texts name).
  std::vector<int> shown;
  std::vector<const SourceField*> column;  // the field of each column
  std::vector<int> groupValue;             // per group: its value, an index into shown
  // Per group: the fields its header and footer name, with their indexes into shown.
  std::vector<std::vector<std::pair<std::string, int>>> groupNamed;
  std::vector<int> numbers;     // the fields of the columns with stats
  std::vector<int> statColumn;  // per column: an index into numbers, or -1
  unsigned statsWanted = 0;
};

RunFields FieldsOf(const ReportDef& def, const ReportSource& source) {
  const auto& m = source.impl();
  RunFields r;
  for (const auto& c : def.columns) {
    r.column.push_back(&Resolve(source, c.field, def.path, c.line));
    r.shown.push_back(m.IndexOf(r.column.back()));
  }
  auto shownIndex = [&](int field) {
    for (std::size_t i = 0; i < r.shown.size(); ++i)
      if (r.shown[i] == field) return static_cast<int>(i);
    r.shown.push_back(field);
    return static_cast<int>(r.shown.size()) - 1;
  };
  r.groupNamed.resize(def.groups.size());
  for (std::size_t g = 0; g < def.groups.size(); ++g) {
    const GroupDef& gd = def.groups[g];
    r.groupValue.push_back(shownIndex(m.IndexOf(&Resolve(source, gd.field, def.path, gd.line))));
    for (const auto& t : {gd.header, gd.footer})
      for (const auto& name : TemplateFields(t))
        r.groupNamed[g].emplace_back(
            name, shownIndex(m.IndexOf(&Resolve(source, name, def.path, gd.line))));
  }
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const unsigned st = def.columns[i].stats;
    r.statsWanted |= st;
    r.statColumn.push_back(st ? static_cast<int>(r.numbers.size()) : -1);
    if (st) r.numbers.push_back(m.IndexOf(r.column[i]));
  }
  return r;
}

// Where the columns go: side by side from the margin, a blank between.
Layout LayOut(const ReportDef& def, const ReportSource& source, const RunFields& f) {
  Layout layout;
  int x = def.leftMargin;
  for (std::size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    ColumnLayout cl;
    cl.heading = Codes(c.heading.empty() ? DefaultHeading(*f.column[i]) : c.heading);
    cl.numeric = f.column[i]->numeric;
    cl.width =
        c.width ? c.width : std::max(f.column[i]->width, static_cast<int>(cl.heading.size()));
    cl.start = x;
    x += cl.width + 1;
    layout.columns.push_back(cl);
  }
  layout.width = std::max(x - 1, def.leftMargin);
  for (const auto& g : def.groups)
    layout.groupNames.push_back(Codes(DefaultHeading(Resolve(source, g.field, def.path, g.line))));
  layout.title = def.titles.empty() ? std::string() : Codes(def.titles.front());
  layout.ejectBefore = def.ejectBefore;
  layout.ejectAfter = def.ejectAfter;
  return layout;
}

// The lines every page starts with below its heading: the titles, centred,
// then the column headings and their underlines.
std::vector<std::string> TopLines(const ReportDef& def, const Layout& layout) {
  const std::string margin(static_cast<std::size_t>(def.leftMargin), ' ');
  std::vector<std::string> top;
  for (const auto& t : def.titles) {
    const std::string s = Codes(t);
    const int room = def.pageWidth - def.leftMargin;
    const int pad = std::max(0, (room - static_cast<int>(s.size())) / 2);
    top.push_back(margin + std::string(static_cast<std::size_t>(pad), ' ') + s);
  }
  if (!def.titles.empty()) top.emplace_back();
  if (def.columnHeadings) {
    std::string h, u;
    for (const auto& c : layout.columns) {
      Place(h, static_cast<std::size_t>(c.start), Fit(c.heading, c.width, c.numeric, false));
      Place(u, static_cast<std::size_t>(c.start),
            std::string(static_cast<std::size_t>(c.width), '-'));
    }
    top.push_back(h);
    top.push_back(u);
  }
  return top;
}

// The body of a report as the sorted records come: group headers, record
// lines, group footers with their totals, and the grand total, on pages and
// as rows.
class ReportBody {
 public:
  ReportBody(const ReportDef& def, const ReportSource::Impl& m, const RunFields& f,
             const Layout& layout, const std::vector<KeyPart>& key, ReportSink& sink, Pager& pager)
      : def_(def),
        m_(m),
        f_(f),
        layout_(layout),
        key_(key),
        sink_(sink),
        pager_(pager),
        rows_(sink.WantsRows()),
        margin_(static_cast<std::size_t>(def.leftMargin), ' '),
        G_(def.groups.size()),
        levels_(G_ + 1),
        openKey_(G_),
        openShown_(G_),
        groupValues_(G_) {
    for (auto& l : levels_) l.Reset(f_.numbers.size());
    pager_.continued = [this]() { return ContinuedLines(); };
  }

  void Record(const Selection& sel, const Kept& k) {
    const std::string_view keyBytes = sel.Key(k);
    const std::vector<std::string_view> values = sel.Values(k);
    // The outermost group whose key changed.
    std::size_t changed = G_;
    for (std::size_t g = 0; g < G_; ++g) {
      const std::string_view part = keyBytes.substr(key_[g].offset, key_[g].size);
      if (!anyOpen_ || part != openKey_[g]) {
        changed = g;
        break;
      }
    }
    if (anyOpen_ && changed < G_) CloseGroups(changed);
    if (!anyOpen_) changed = 0;
    OpenGroups(changed, keyBytes, values);
    for (std::size_t l = 0; l <= G_; ++l) {
      ++levels_[l].records;
      for (std::size_t n = 0; n < f_.numbers.size(); ++n)
        levels_[l].acc[n].Add(
            sel.stats[k.n * f_.numbers.size() + n],
            m_.fields[static_cast<std::size_t>(f_.numbers[n])].type == ftype::kMoney);
    }
    if (!def_.summaryOnly) RecordLine(k, values);
  }

  // Closes the open groups; the grand total.
  void Finish() {
    if (anyOpen_) CloseGroups(0);
    if (def_.grandTotals) {
      if (!lastBlank_) pager_.Block({""});
      Footer(0, "Grand total", levels_[0].records, {});
    }
  }

 private:
  std::string HeaderText(std::size_t g) const {
    const GroupDef& gd = def_.groups[g];
    if (gd.header.empty()) return layout_.groupNames[g] + ": " + openShown_[g];
    return Substitute(Codes(gd.header), [&](std::string_view n) { return ValueOf(g, n); });
  }

  std::string FooterText(std::size_t g) const {
    const GroupDef& gd = def_.groups[g];
    if (gd.footer.empty()) return "Total " + openShown_[g];
    return Substitute(Codes(gd.footer), [&](std::string_view n) { return ValueOf(g, n); });
  }

  // A value a group's header or footer names: of the group's first record.
  std::string ValueOf(std::size_t g, std::string_view name) const {
    for (const auto& [n, idx] : f_.groupNamed[g])
      if (Codes(n) == name) return groupValues_[g][static_cast<std::size_t>(idx)];
    return {};
  }

  std::string Indent(std::size_t level) const { return margin_ + std::string(2 * level, ' '); }

  std::vector<std::string> KeysOf(std::size_t upto) const {
    std::vector<std::string> k;
    for (std::size_t g = 0; g < upto; ++g) k.push_back(openShown_[g]);
    return k;
  }

  // The headers a page starts with while groups go on over its break.
  std::vector<std::string> ContinuedLines() const {
    std::vector<std::string> lines;
    if (def_.summaryOnly) return lines;
    for (std::size_t g = 0; g < openGroups_; ++g)
      lines.push_back(Indent(g) + HeaderText(g) + " (continued)");
    return lines;
  }

  void OpenGroups(std::size_t from, std::string_view keyBytes,
                  const std::vector<std::string_view>& values) {
    for (std::size_t g = from; g < G_; ++g) {
      openKey_[g] = std::string(keyBytes.substr(key_[g].offset, key_[g].size));
      openShown_[g] = std::string(values[static_cast<std::size_t>(f_.groupValue[g])]);
      groupValues_[g].assign(values.begin(), values.end());
      levels_[g + 1].Reset(f_.numbers.size());
    }
    anyOpen_ = true;
    openGroups_ = from;
    for (std::size_t g = from; g < G_; ++g) {
      Row row;
      row.kind = RowKind::kGroupHeader;
      row.level = static_cast<int>(g) + 1;
      row.keys = KeysOf(g + 1);
      row.label = HeaderText(g);
      if (rows_) sink_.Emit(row);
      if (!def_.summaryOnly) pager_.Block({Indent(g) + row.label}, 1);
      openGroups_ = g + 1;
    }
  }

  void RecordLine(const Kept& k, const std::vector<std::string_view>& values) {
    std::string line;
    line.reserve(static_cast<std::size_t>(layout_.width));
    for (std::size_t i = 0; i < def_.columns.size(); ++i) {
      const auto& c = layout_.columns[i];
      Place(line, static_cast<std::size_t>(c.start), Fit(values[i], c.width, c.numeric, c.numeric));
    }
    if (rows_) {
      Row row;
      row.kind = RowKind::kRecord;
      row.record = k.record;
      row.keys = KeysOf(G_);
      for (std::size_t i = 0; i < def_.columns.size(); ++i) row.cells.emplace_back(values[i]);
      sink_.Emit(row);
    }
    if (def_.doubleSpaced)
      pager_.Block({line, ""});
    else
      pager_.Block({line});
    lastBlank_ = def_.doubleSpaced;
  }

  void CloseGroups(std::size_t from) {
    for (std::size_t g = G_; g-- > from;) {
      const std::size_t level = g + 1;
      openGroups_ = g + 1;  // a footer moved to a new page follows its header there
      Footer(level, FooterText(g), levels_[level].records, KeysOf(g + 1));
      openGroups_ = g;
      pager_.Block({""});
      lastBlank_ = true;
      if (def_.groups[g].ejectAfter) pager_.Eject();
    }
  }

  // The footer of a level (0: the grand total): one line per stat that a
  // column asks for, the sums' line with the label and count first.
  void Footer(std::size_t level, const std::string& label, long count,
              const std::vector<std::string>& keys) {
    const std::string lead = level == 0 ? margin_ : Indent(level - 1);
    const std::string first = label + (def_.countRecords ? ", " + std::to_string(count) +
                                                               (count == 1 ? " record" : " records")
                                                         : std::string());
    std::vector<std::string> lines;
    bool firstDone = false;
    for (const unsigned st : kStatOrder) {
      const bool wanted = (f_.statsWanted & st) != 0;
      if (!wanted && !(st == kStatSum && !firstDone)) continue;
      Row row;
      row.kind = level == 0 ? RowKind::kGrandTotal : RowKind::kGroupFooter;
      row.level = static_cast<int>(level);
      row.keys = keys;
      row.count = count;
      row.stat = wanted ? st : 0;
      row.label = st == kStatSum ? first : std::string(StatWord(st));
      std::size_t firstValue = std::string::npos;
      std::string line = StatLine(st, levels_[level], row, firstValue);
      const std::string text = lead + (st == kStatSum ? first : "  " + std::string(StatWord(st)));
      if (firstValue == std::string::npos || text.size() + 1 <= firstValue) {
        Place(line, 0, text);
      } else {
        lines.push_back(text);
      }
      lines.push_back(line);
      if (rows_) sink_.Emit(row);
      firstDone = true;
    }
    pager_.Block(lines);
  }

  // The values of one stat under their columns, and in the row's cells;
  // firstValue is where the leftmost starts.
  std::string StatLine(unsigned st, const Level& lv, Row& row, std::size_t& firstValue) const {
    std::string line;
    for (std::size_t i = 0; i < def_.columns.size(); ++i) {
      const int sc = f_.statColumn[i];
      if (sc < 0 || !(def_.columns[i].stats & st)) {
        row.cells.emplace_back();
        continue;
      }
      const auto& a = lv.acc[static_cast<std::size_t>(sc)];
      const auto& c = layout_.columns[i];
      // A total wider than its column takes blanks to its left when the
      // columns before left them free; "*" fill otherwise.
      const std::string cell = StatText(st, a, *f_.column[i], std::max(c.width, 24));
      auto end = static_cast<std::size_t>(c.start + c.width);
      std::size_t from = end >= cell.size() ? end - cell.size() : 0;
      const bool free =
          cell.size() <= static_cast<std::size_t>(c.width) ||
          (from > 0 && (from >= line.size() || line.find_first_not_of(' ', from - 1) >=
                                                   static_cast<std::size_t>(c.start)));
      if (!free) {
        from = static_cast<std::size_t>(c.start);
        Place(line, from, std::string(static_cast<std::size_t>(c.width), '*'));
      } else {
        Place(line, from, cell);
      }
      firstValue = std::min(firstValue, from);
      if (rows_) row.cells.push_back(cell);
    }
    return line;
  }

  const ReportDef& def_;
  const ReportSource::Impl& m_;
  const RunFields& f_;
  const Layout& layout_;
  const std::vector<KeyPart>& key_;
  ReportSink& sink_;
  Pager& pager_;
  const bool rows_;
  const std::string margin_;
  const std::size_t G_;
  std::vector<Level> levels_;                          // 0: grand; 1..G: groups
  std::vector<std::string> openKey_;                   // key bytes of the open groups
  std::vector<std::string> openShown_;                 // shown value of each open group
  std::vector<std::vector<std::string>> groupValues_;  // all shown values of a group's first record
  bool anyOpen_ = false;
  std::size_t openGroups_ = 0;  // group levels open now
  bool lastBlank_ = false;
};

}  // namespace

RunStats RunReport(const ReportDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options) {
  CheckDefinition(def, source);
  const auto& m = source.impl();
  const std::string today = TodayText(options);
  const std::vector<Test> tests = BuildTests(def.where, source, def.path, today);
  const std::vector<KeyPart> key = OrderOf(def.groups, def.sort, source, def.path);
  const RunFields f = FieldsOf(def, source);
  const Selection sel = Select(source, tests, key, f.shown, f.numbers);
  const Layout layout = LayOut(def, source, f);

  sink.Begin(layout);
  Pager pager(def, sink, today, TopLines(def, layout));
  ReportBody body(def, m, f, layout, key, sink, pager);
  for (const Kept& k : sel.rows) body.Record(sel, k);
  body.Finish();
  pager.Finish();
  sink.End();

  RunStats stats;
  stats.records = static_cast<long>(sel.rows.size());
  stats.recordsRead = sel.recordsRead;
  stats.index = sel.index;
  stats.pages = pager.pages();
  return stats;
}

// ---- labels ----

RunStats RunLabels(const LabelDef& def, ReportSource& source, ReportSink& sink,
                   const RunOptions& options) {
  CheckDefinition(def, source);
  auto& m = source.impl();
  const std::string today = TodayText(options);
  const std::vector<Test> tests = BuildTests(def.where, source, def.path, today);
  const std::vector<KeyPart> key = OrderOf({}, def.sort, source, def.path);
  std::vector<int> shown;
  std::vector<std::vector<std::pair<std::string, int>>> named(def.lines.size());
  for (std::size_t i = 0; i < def.lines.size(); ++i) {
    for (const auto& name : TemplateFields(def.lines[i].text)) {
      const int f = m.IndexOf(&Resolve(source, name, def.path, def.lines[i].line));
      int idx = -1;
      for (std::size_t j = 0; j < shown.size(); ++j)
        if (shown[j] == f) idx = static_cast<int>(j);
      if (idx < 0) {
        shown.push_back(f);
        idx = static_cast<int>(shown.size()) - 1;
      }
      named[i].emplace_back(name, idx);
    }
  }
  Selection sel = Select(source, tests, key, shown, {});

  Layout layout;
  layout.width = def.leftMargin + def.across * def.width + (def.across - 1) * def.spacesBetween;
  sink.Begin(layout);
  sink.PageStart(1);
  const auto W = static_cast<std::size_t>(def.width);
  const auto H = static_cast<std::size_t>(def.height);
  std::vector<std::vector<std::string>> row;  // the labels of one row, H lines each
  bool firstRow = true;
  auto flush = [&]() {
    if (row.empty()) return;
    if (!firstRow)
      for (int i = 0; i < def.linesBetween; ++i) sink.Line("");
    firstRow = false;
    for (std::size_t l = 0; l < H; ++l) {
      std::string line(static_cast<std::size_t>(def.leftMargin), ' ');
      for (std::size_t a = 0; a < row.size(); ++a) {
        if (a > 0) line += std::string(static_cast<std::size_t>(def.spacesBetween), ' ');
        line += row[a][l];
      }
      sink.Line(CutRight(line));
    }
    row.clear();
  };
  for (const Kept& k : sel.rows) {
    const auto values = sel.Values(k);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < def.lines.size(); ++i) {
      std::string t = Substitute(Codes(def.lines[i].text), [&](std::string_view n) {
        for (const auto& [name, idx] : named[i])
          if (Codes(name) == n) return std::string(values[static_cast<std::size_t>(idx)]);
        return std::string();
      });
      // Fields without a value leave no blanks at the ends of a line.
      t = TrimBlanks(t);
      if (def.closeUp && t.empty()) continue;
      t.resize(W, ' ');
      lines.push_back(std::move(t));
    }
    lines.resize(H, std::string(W, ' '));
    row.push_back(std::move(lines));
    if (static_cast<int>(row.size()) == def.across) flush();
  }
  flush();
  sink.PageEnd(1);
  sink.End();
  RunStats stats;
  stats.records = static_cast<long>(sel.rows.size());
  stats.recordsRead = sel.recordsRead;
  stats.index = sel.index;
  stats.pages = 1;
  return stats;
}

// ---- the document in memory ----

namespace {

class DocumentSink : public ReportSink {
 public:
  explicit DocumentSink(Document& d) : d_(d) {}
  void Begin(const Layout& layout) override { d_.layout = layout; }
  void PageStart(int) override { d_.pages.emplace_back(); }
  void Line(std::string_view text) override { d_.pages.back().emplace_back(text); }
  void Emit(const Row& row) override { d_.rows.push_back(row); }

 private:
  Document& d_;
};

}  // namespace

Document RunToDocument(const Definition& def, ReportSource& source, const RunOptions& options) {
  Document d;
  DocumentSink sink(d);
  if (const auto* r = std::get_if<ReportDef>(&def))
    d.stats = RunReport(*r, source, sink, options);
  else
    d.stats = RunLabels(std::get<LabelDef>(def), source, sink, options);
  return d;
}

}  // namespace vwk::report
