#include "tools/vwkforms/data/records.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "VWK-DB/view/form_fields.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/number_text.h"
#include "VWK-DB/view/screen_labels.h"
#include "services/dates.h"

namespace vwk::forms {

namespace {

// ---- values ----

struct Codec {
  int type = kText;  // effective type
  int width = 0;
  int toggle[2] = {0, 0};
};

std::string Hex(const std::uint8_t* p, int n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "#x";
  for (int i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::optional<Bytes> FromHex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int v = 0;
    const auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
    if (ec != std::errc() || ptr != s.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

template <typename T>
std::string Shortest(T v) {
  return NumberText(v);
}

std::string Digits(const std::uint8_t* p, int from, int n) {
  return std::string(reinterpret_cast<const char*>(p) + from, static_cast<std::size_t>(n));
}

// Stored bytes to text, as the form shows them.
std::string Show(const Codec& c, const std::uint8_t* p) {
  switch (c.type) {
    case kInteger:
      return std::to_string(GetI16(p));
    case kSingle: {
      std::uint32_t bits = 0;
      for (int i = 3; i >= 0; --i) bits = (bits << 8) | p[i];
      return Shortest(std::bit_cast<float>(bits));
    }
    case kDouble:
    case kMoney: {
      std::uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
      return Shortest(std::bit_cast<double>(bits));
    }
    case kDate: {
      const int day = GetI16(p);
      if (day == kBlankDay) return "";
      if (day < kFirstDay || day > kLastDay) return "#" + std::to_string(day);
      return DAY2DATE(day);
    }
    case kChoice:
      return std::to_string(GetI16(p));
    case kPhone: {
      const std::string d = Digits(p, 0, 10);
      if (d == std::string(10, ' ')) return "";
      return "(" + d.substr(0, 3) + ") " + d.substr(3, 3) + "-" + d.substr(6, 4);
    }
    case kSsn: {
      const std::string d = Digits(p, 0, 9);
      if (d == std::string(9, ' ')) return "";
      return d.substr(0, 3) + "-" + d.substr(3, 2) + "-" + d.substr(5, 4);
    }
    case kZip: {
      const std::string d = Digits(p, 0, 9);
      if (d == std::string(9, ' ')) return "";
      if (d.substr(5) == "    ") return d.substr(0, 5);
      return d.substr(0, 5) + "-" + d.substr(5, 4);
    }
    default: {
      std::string t(reinterpret_cast<const char*>(p), static_cast<std::size_t>(c.width));
      while (!t.empty() && t.back() == ' ') t.pop_back();
      // A text that would read back as raw bytes ("#x...") is written as
      // raw bytes by Exported; any other "#" is ordinary text.
      return CodesToUtf8(t);
    }
  }
}

// Text of a digit-group type to its stored characters.
std::optional<std::string> Grouped(std::string_view text, std::string_view pattern,
                                   const std::vector<int>& at, int stored) {
  if (text.size() == pattern.size()) {
    bool match = true;
    // A digit's place takes a digit or a blank: any other byte (a field
    // read at the wrong place) would go out unconverted, and is written as
    // raw bytes instead.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char ch = text[i];
      if (pattern[i] == '9' ? !((ch >= '0' && ch <= '9') || ch == ' ') : ch != pattern[i])
        match = false;
    }
    if (match) {
      std::string out;
      for (const int i : at) out += text[static_cast<std::size_t>(i)];
      return out;
    }
  }
  // Empty, or bare digits: all of them (a ZIP code may leave out its last four).
  const bool digits =
      std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (text.empty() || (digits && (text.size() == static_cast<std::size_t>(stored) ||
                                  (pattern.size() == 10 && text.size() == 5)))) {
    return std::string(text) + std::string(static_cast<std::size_t>(stored) - text.size(), ' ');
  }
  return std::nullopt;
}

std::optional<double> Real(std::string text, bool money) {
  text = Trim(text);
  std::string cleaned;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (money && (ch == '$' || ch == ',')) continue;
    cleaned += ch;
  }
  if (cleaned.empty()) return 0.0;
  double v = 0;
  const char* first = cleaned.data();
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, cleaned.data() + cleaned.size(), v);
  if (ec != std::errc() || ptr != cleaned.data() + cleaned.size()) return std::nullopt;
  return v;
}

// The Store of each kind of field: `out` is the blank stored value; nothing
// (and a reason) when the text does not fit.

std::optional<Bytes> StoreWhole(const Codec& c, const std::string& text, Bytes out,
                                std::string& why) {
  const std::string t = Trim(text);
  const auto v = t.empty() ? std::optional<int>(0) : ParseInt(t);
  if (!v || *v < -32768 || *v > 32767 || (c.type == kChoice && *v < 0)) {
    why = c.type == kChoice ? "expected a record number"
                            : "expected a whole number from -32768 to 32767";
    return std::nullopt;
  }
  PutI16(out.data(), *v);
  return out;
}

std::optional<Bytes> StoreReal(const Codec& c, const std::string& text, Bytes out,
                               std::string& why) {
  const auto v = Real(text, c.type == kMoney);
  if (!v) {
    why = "expected a number";
    return std::nullopt;
  }
  if (c.type == kSingle) {
    const std::string t = Trim(text);
    float f = 0.0f;
    if (!t.empty()) {
      const char* first = t.data() + (t[0] == '+' ? 1 : 0);
      const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), f);
      if (ec != std::errc() || ptr != t.data() + t.size()) {
        why = "expected a number that a SINGLE field holds";
        return std::nullopt;
      }
    }
    const auto bits = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i)
      out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  } else {
    const auto bits = std::bit_cast<std::uint64_t>(*v);
    for (int i = 0; i < 8; ++i)
      out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  return out;
}

// A date as MM-DD-YYYY, YYYY-MM-DD or #day-number.
std::optional<Bytes> StoreDate(const std::string& text, Bytes out, std::string& why) {
  const std::string t = Trim(text);
  int day = kBlankDay;
  if (t.size() > 1 && t[0] == '#') {
    const auto v = ParseInt(t.substr(1));
    if (!v || *v < -32768 || *v > 32767) {
      why = "expected #day-number";
      return std::nullopt;
    }
    day = *v;
  } else if (!t.empty()) {
    std::string mdy = t;
    if (t.size() == 10 && t[4] == '-' && t[7] == '-')
      mdy = t.substr(5, 2) + "-" + t.substr(8, 2) + "-" + t.substr(0, 4);
    day = DATE2DAY(mdy);
    if (day == kInvalidDay || mdy.size() != 10 || DAY2DATE(day) != mdy) {
      why = "expected a date MM-DD-YYYY from " + DAY2DATE(kFirstDay) + " to " + DAY2DATE(kLastDay);
      return std::nullopt;
    }
  }
  PutI16(out.data(), day);
  return out;
}

// PHONE, SSN and ZIP: the digits in their groups.
std::optional<Bytes> StoreGrouped(const Codec& c, const std::string& text, Bytes out,
                                  std::string& why) {
  std::optional<std::string> d;
  if (c.type == kPhone) d = Grouped(text, "(999) 999-9999", {1, 2, 3, 6, 7, 8, 10, 11, 12, 13}, 10);
  if (c.type == kSsn) d = Grouped(text, "999-99-9999", {0, 1, 2, 4, 5, 7, 8, 9, 10}, 9);
  if (c.type == kZip) d = Grouped(text, "99999-9999", {0, 1, 2, 3, 4, 6, 7, 8, 9}, 9);
  if (!d || static_cast<int>(d->size()) != c.width) {
    why = c.type == kPhone ? "expected a phone number (999) 999-9999"
          : c.type == kSsn ? "expected a number 999-99-9999"
                           : "expected a ZIP code 99999 or 99999-9999";
    return std::nullopt;
  }
  std::copy(d->begin(), d->end(), out.begin());
  return out;
}

// TEXT, UPPER and TOGGLE fields: code page 437 characters.
std::optional<Bytes> StoreText(const Codec& c, const std::string& text, Bytes out,
                               std::string& why) {
  const auto codes = Utf8ToCodes(text);
  if (!codes) {
    why = "a character that code page 437 lacks";
    return std::nullopt;
  }
  std::string t = c.type == kUpper ? Upper(*codes) : *codes;
  if (t.size() > out.size()) {
    why = "too long (" + std::to_string(t.size()) + " characters; the field holds " +
          std::to_string(c.width) + ")";
    return std::nullopt;
  }
  // A toggle takes a choice as the form does: a character from "a" up
  // that is not a choice itself stands for the one 32 codes below.
  auto isChoice = [&](int code) { return code == c.toggle[0] || code == c.toggle[1]; };
  if (c.type == kToggle && t.size() == 1 && !isChoice(static_cast<std::uint8_t>(t[0])) &&
      static_cast<std::uint8_t>(t[0]) >= 'a' && isChoice(static_cast<std::uint8_t>(t[0]) - 32))
    t[0] = static_cast<char>(static_cast<std::uint8_t>(t[0]) - 32);
  if (c.type == kToggle && !t.empty() && t != " " && !isChoice(static_cast<std::uint8_t>(t[0]))) {
    why = "expected " + CodeToUtf8(static_cast<std::uint8_t>(c.toggle[0])) + " or " +
          CodeToUtf8(static_cast<std::uint8_t>(c.toggle[1]));
    return std::nullopt;
  }
  std::copy(t.begin(), t.end(), out.begin());
  return out;
}

// Text to stored bytes; nothing (and a reason) when it does not fit. "#x"
// and hex digits give the stored bytes themselves.
std::optional<Bytes> Store(const Codec& c, const std::string& text, std::string& why) {
  Bytes out(static_cast<std::size_t>(c.width), ' ');
  if (text.size() > 2 && text[0] == '#' && text[1] == 'x') {
    auto raw = FromHex(std::string_view(text).substr(2));
    if (!raw || raw->size() != out.size()) {
      why = "raw value #x needs " + std::to_string(c.width) + " bytes in hex";
      return std::nullopt;
    }
    return raw;
  }
  switch (c.type) {
    case kInteger:
    case kChoice:
      return StoreWhole(c, text, std::move(out), why);
    case kSingle:
    case kDouble:
    case kMoney:
      return StoreReal(c, text, std::move(out), why);
    case kDate:
      return StoreDate(text, std::move(out), why);
    case kPhone:
    case kSsn:
    case kZip:
      return StoreGrouped(c, text, std::move(out), why);
    default:
      return StoreText(c, text, std::move(out), why);
  }
}

// Shown text that reads back to the same bytes, else raw hex.
std::string Exported(const Codec& c, const std::uint8_t* p) {
  std::string text = Show(c, p);
  std::string why;
  const auto back = Store(c, text, why);
  if (!back || !std::equal(back->begin(), back->end(), p)) text = Hex(p, c.width);
  return text;
}

// ---- CSV ----

std::string CsvCell(const std::string& s) {
  const bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
                     (!s.empty() && (s.front() == ' ' || s.back() == ' '));
  if (!quote) return s;
  std::string out = "\"";
  for (const char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

struct CsvRow {
  int line = 0;
  std::vector<std::string> cells;
};

std::vector<CsvRow> ParseCsv(const std::string& text, Diagnostics& diag) {
  std::vector<CsvRow> rows;
  std::size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    std::string cell;
    bool endRow = false;
    while (!endRow) {
      cell.clear();
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) {
            diag.add(row.line, "quoted value without its closing quote");
            return rows;
          }
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          cell += text[i++];
        }
      }
      while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
        cell += text[i++];
      row.cells.push_back(cell);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      endRow = true;
    }
    if (!(row.cells.size() == 1 && row.cells[0].empty())) rows.push_back(std::move(row));
  }
  return rows;
}

// ---- forms ----

struct FieldColumn {
  std::string name;
  Codec codec;
  int offset = 0;
  // CHOICE: the linked values by record number (empty when deleted/missing).
  std::vector<std::string> choices;
};

struct Context {
  FormDef def;
  std::vector<FieldColumn> fields;
  int usedBytes = 1;
};

Context LoadContext(const std::string& frmPath, const DataOptions& options, bool withChoices) {
  Context ctx;
  ctx.def = ReadFormDefinition(frmPath, Stem(frmPath));
  std::vector<FieldArea> areas;
  for (const auto& f : ctx.def.fields) areas.push_back({f.row, f.first, f.last});
  const auto names = FieldNames(FormScreenRows(frmPath, ctx.def.name, options.appPath), areas);
  const std::string dir = DirOf(frmPath);
  std::map<std::string, std::optional<FormDef>> linked;
  auto linkedDef = [&](const std::string& name) -> const FormDef* {
    if (!linked.contains(name)) {
      const std::string file = FindInDir(dir, name + ".FRM");
      linked[name] = std::nullopt;
      if (IsDosBaseName(name) && FileExists(file)) linked[name] = ReadFormDefinition(file, name);
    }
    return linked[name] ? &*linked[name] : nullptr;
  };
  for (std::size_t k = 0; k < ctx.def.fields.size(); ++k) {
    const FieldDef& f = ctx.def.fields[k];
    FieldColumn col;
    col.name = names[k];
    col.offset = f.offset;
    col.codec.type = f.type;
    col.codec.width = f.width;
    col.codec.toggle[0] = f.toggle[0];
    col.codec.toggle[1] = f.toggle[1];
    ctx.usedBytes = f.offset + f.width;
    if (f.type == kLinkCopy || f.type == kLinkRef) {
      col.codec.type = kText;
      if (const FormDef* t = linkedDef(Upper(f.linkForm));
          t && f.linkField >= 1 && f.linkField <= static_cast<int>(t->fields.size())) {
        const FieldDef& tf = t->fields[static_cast<std::size_t>(f.linkField - 1)];
        if (!IsLink(tf.type)) col.codec.type = tf.type;
        col.codec.toggle[0] = tf.toggle[0];
        col.codec.toggle[1] = tf.toggle[1];
      }
    }
    if (FixedStorage(col.codec.type) != 0 && FixedStorage(col.codec.type) != f.width)
      col.codec.type = kText;
    if (col.codec.type == kChoice && withChoices) {
      const FormDef* t = linkedDef(Upper(f.linkForm));
      if (t && f.linkField >= 1 && f.linkField <= static_cast<int>(t->fields.size()) &&
          t->recordLength > 0) {
        const FieldDef& tf = t->fields[static_cast<std::size_t>(f.linkField - 1)];
        Codec tc;
        tc.type =
            IsLink(tf.type) || (FixedStorage(tf.type) != 0 && FixedStorage(tf.type) != tf.width)
                ? kText
                : tf.type;
        tc.width = tf.width;
        const auto data = ReadDataFile(FindInDir(dir, t->name + ".DAT"));
        const std::size_t L = static_cast<std::size_t>(t->recordLength);
        const std::size_t count = data ? data->size() / L : 0;
        col.choices.assign(count + 1, "");
        for (std::size_t r = 1; r <= count; ++r) {
          const std::uint8_t* rec = data->data() + (r - 1) * L;
          if (rec[0] != '!') col.choices[r] = Show(tc, rec + tf.offset);
        }
      }
    }
    ctx.fields.push_back(std::move(col));
  }
  return ctx;
}

}  // namespace

std::string DataPathFor(const std::string& frmPath, const DataOptions& options) {
  if (!options.dataPath.empty()) return options.dataPath;
  return FindInDir(DirOf(frmPath), Stem(frmPath) + ".DAT");
}

std::vector<std::string> IndexFilesOf(const std::string& frmPath, const std::string& dataPath) {
  std::vector<std::string> found;
  if (Upper(BaseOf(dataPath)) != Upper(Stem(frmPath) + ".DAT")) return found;
  const FormDef def = ReadFormDefinition(frmPath, Stem(frmPath));
  for (const FieldDef& f : def.fields) {
    if (f.indexed == 0 || f.indexName.empty()) continue;
    const std::string path = FindInDir(DirOf(dataPath), f.indexName + ".NDX");
    if (FileExists(path) && std::find(found.begin(), found.end(), path) == found.end())
      found.push_back(path);
  }
  return found;
}

std::vector<std::string> DataFieldNames(const std::string& frmPath, const DataOptions& options) {
  return FormFieldLabels(frmPath, options.appPath);
}

std::vector<int> DataFieldTypes(const std::string& frmPath, const DataOptions& options) {
  std::vector<int> types;
  for (const auto& f : LoadContext(frmPath, options, false).fields) types.push_back(f.codec.type);
  return types;
}

std::string ExportData(const std::string& frmPath, const DataOptions& options) {
  const Context ctx = LoadContext(frmPath, options, true);
  const std::string dataPath = DataPathFor(frmPath, options);
  const Bytes data = ReadDataFile(dataPath).value_or(Bytes{});
  const auto L = static_cast<std::size_t>(ctx.def.recordLength);
  const std::size_t count = data.size() / L;
  bool rest = false;
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* rec = data.data() + r * L;
    if (!options.deleted && rec[0] == '!') continue;
    for (std::size_t b = static_cast<std::size_t>(ctx.usedBytes); b < L; ++b)
      rest = rest || rec[b] != ' ';
  }
  std::vector<std::string> header{"Record"};
  if (options.deleted) header.push_back("Deleted");
  for (const auto& f : ctx.fields) {
    header.push_back(f.name);
    if (f.codec.type == kChoice)
      header.push_back(f.name + (options.plainNames ? "_text" : ".text"));
  }
  if (rest) header.push_back("Rest");
  std::string out;
  auto row = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + CsvCell(cells[i]);
    out += "\r\n";
  };
  row(header);
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint8_t* rec = data.data() + r * L;
    const bool deleted = rec[0] == '!';
    if (deleted && !options.deleted) continue;
    std::vector<std::string> cells{std::to_string(r + 1)};
    if (options.deleted) cells.push_back(deleted ? "yes" : rec[0] == ' ' ? "" : Hex(rec, 1));
    for (const auto& f : ctx.fields) {
      cells.push_back(Exported(f.codec, rec + f.offset));
      if (f.codec.type == kChoice) {
        const int n = GetI16(rec + f.offset);
        cells.push_back(n >= 1 && static_cast<std::size_t>(n) < f.choices.size()
                            ? f.choices[static_cast<std::size_t>(n)]
                            : "");
      }
    }
    if (rest) {
      const auto n = static_cast<int>(L) - ctx.usedBytes;
      const bool blank =
          std::all_of(rec + ctx.usedBytes, rec + L, [](std::uint8_t b) { return b == ' '; });
      cells.push_back(blank ? "" : Hex(rec + ctx.usedBytes, n));
    }
    row(cells);
  }
  return out;
}

namespace {

// Where each CSV column goes: a field (its index) or one of these.
enum Column { kRecordColumn = -1, kDeletedColumn = -2, kRestColumn = -3, kIgnoredColumn = -4 };

// The columns of the header row; what each names is in `seen` (by column
// code). Unknown and repeated columns are reported.
std::vector<int> HeaderColumns(const Context& ctx, const CsvRow& header, std::set<int>& seen,
                               Diagnostics& diag) {
  constexpr int kUnknown = kIgnoredColumn - 1;
  std::vector<int> columns;
  for (const auto& cell : header.cells) {
    const std::string name = Upper(Trim(cell));
    int col = kUnknown;
    if (name == "RECORD") col = kRecordColumn;
    if (name == "DELETED") col = kDeletedColumn;
    if (name == "REST") col = kRestColumn;
    for (std::size_t k = 0; k < ctx.fields.size(); ++k) {
      if (name == Upper(ctx.fields[k].name) || name == "F" + std::to_string(k + 1))
        col = static_cast<int>(k);
      // The linked text under either spelling export gives it; a field
      // that has the name itself comes first.
      if (ctx.fields[k].codec.type == kChoice && col == kUnknown &&
          (name == Upper(ctx.fields[k].name) + ".TEXT" ||
           name == Upper(ctx.fields[k].name) + "_TEXT"))
        col = kIgnoredColumn;
    }
    if (col == kUnknown) {
      diag.add(header.line, "unknown column '" + Trim(cell) + "'");
      continue;
    }
    if (col != kIgnoredColumn && seen.contains(col))
      diag.add(header.line, "column '" + Trim(cell) + "' appears twice");
    seen.insert(col);
    columns.push_back(col);
  }
  return columns;
}

// A copied or referenced field without a column of its own takes, as the
// form gives it, the value of the record chosen in the CHOICE field of the
// same linked form before it (with no other CHOICE field between).
struct Fill {
  std::size_t field, choice;
  std::size_t from, width;  // the linked field in the linked record
  std::size_t recordLength;
  std::shared_ptr<const Bytes> data;
};

std::vector<Fill> LinkedFills(const Context& ctx, const std::string& frmPath,
                              const std::set<int>& seen) {
  std::vector<Fill> fills;
  std::map<std::string, std::pair<std::optional<FormDef>, std::shared_ptr<const Bytes>>> forms;
  const std::string dir = DirOf(frmPath);
  std::optional<std::size_t> choice;
  for (std::size_t k = 0; k < ctx.def.fields.size(); ++k) {
    const FieldDef& f = ctx.def.fields[k];
    if (f.type == kChoice) choice = k;
    if ((f.type != kLinkCopy && f.type != kLinkRef) || seen.contains(static_cast<int>(k))) continue;
    if (!choice || Upper(ctx.def.fields[*choice].linkForm) != Upper(f.linkForm)) continue;
    const std::string name = Upper(f.linkForm);
    if (!IsDosBaseName(name)) continue;
    if (!forms.contains(name)) {
      auto& entry = forms[name];
      const std::string frm = FindInDir(dir, name + ".FRM");
      if (FileExists(frm)) entry.first = ReadFormDefinition(frm, name);
      entry.second = std::make_shared<const Bytes>(
          ReadFileIfExists(FindInDir(dir, name + ".DAT")).value_or(Bytes{}));
    }
    const auto& [def, data] = forms[name];
    if (!def || def->recordLength <= 0 || f.linkField < 1 ||
        f.linkField > static_cast<int>(def->fields.size()))
      continue;
    const FieldDef& tf = def->fields[static_cast<std::size_t>(f.linkField - 1)];
    fills.push_back({k, *choice, static_cast<std::size_t>(tf.offset),
                     static_cast<std::size_t>(tf.width),
                     static_cast<std::size_t>(def->recordLength), data});
  }
  return fills;
}

// The record count of the form each CHOICE field links to, by field
// index; fields whose linked form cannot be read are left out (nothing to
// check them against).
std::map<std::size_t, std::size_t> ChoiceCounts(const Context& ctx, const std::string& frmPath) {
  std::map<std::size_t, std::size_t> counts;
  const std::string dir = DirOf(frmPath);
  for (std::size_t k = 0; k < ctx.def.fields.size(); ++k) {
    const FieldDef& f = ctx.def.fields[k];
    if (f.type != kChoice || ctx.fields[k].codec.type != kChoice) continue;
    const std::string name = Upper(f.linkForm);
    const std::string frm = FindInDir(dir, name + ".FRM");
    if (!IsDosBaseName(name) || !FileExists(frm)) continue;
    const FormDef def = ReadFormDefinition(frm, name);
    if (def.recordLength <= 0) continue;
    const auto data = ReadFileIfExists(FindInDir(dir, name + ".DAT")).value_or(Bytes{});
    counts[k] = data.size() / static_cast<std::size_t>(def.recordLength);
  }
  return counts;
}

// A CHOICE value must name a record of the linked form (0: none chosen).
bool ChoicesInRange(const Context& ctx, const std::map<std::size_t, std::size_t>& counts,
                    const Bytes& rec, int line, Diagnostics& diag) {
  bool ok = true;
  for (const auto& [k, count] : counts) {
    const int n = GetI16(rec.data() + ctx.fields[k].offset);
    if (n <= 0 || static_cast<std::size_t>(n) <= count) continue;
    diag.add(line, ctx.fields[k].name + ": record number " + std::to_string(n) +
                       " is outside the linked form " + Upper(ctx.def.fields[k].linkForm) + " (" +
                       std::to_string(count) + (count == 1 ? " record)" : " records)"));
    ok = false;
  }
  return ok;
}

void FillLinked(const Context& ctx, const std::vector<Fill>& fills, Bytes& rec) {
  for (const Fill& fill : fills) {
    const int n = GetI16(rec.data() + ctx.fields[fill.choice].offset);
    const std::size_t at = static_cast<std::size_t>(n - 1) * fill.recordLength;
    if (n < 1 || at + fill.recordLength > fill.data->size() || (*fill.data)[at] == '!') continue;
    const FieldColumn& f = ctx.fields[fill.field];
    const auto width = static_cast<std::size_t>(f.codec.width);
    for (std::size_t b = 0; b < width; ++b)
      rec[static_cast<std::size_t>(f.offset) + b] =
          b < fill.width ? (*fill.data)[at + fill.from + b] : ' ';
  }
}

// A record with every field as an empty value stores it.
Bytes BlankRecord(const Context& ctx, char status) {
  Bytes rec(static_cast<std::size_t>(ctx.def.recordLength), ' ');
  rec[0] = static_cast<std::uint8_t>(status);
  for (const auto& f : ctx.fields) {
    std::string why;
    if (auto bytes = Store(f.codec, "", why))
      std::copy(bytes->begin(), bytes->end(), rec.begin() + f.offset);
  }
  return rec;
}

// One cell into the record (or the record number); false, with the reason
// reported, when it does not fit.
bool StoreCell(const Context& ctx, int col, const std::string& column, const std::string& value,
               int line, Bytes& rec, int& number, Diagnostics& diag) {
  if (col == kRecordColumn) {
    const auto n = ParseInt(Trim(value));
    if (!n || *n < 1 || *n > 32765) {
      diag.add(line, "column Record: expected a record number from 1 to 32765");
      return false;
    }
    number = *n;
  } else if (col == kDeletedColumn) {
    const std::string v = Upper(Trim(value));
    if (v.empty()) {
      rec[0] = ' ';
    } else if (v == "YES" || v == "Y" || v == "!" || v == "DELETED" || v == "TRUE" || v == "1") {
      rec[0] = '!';
    } else if (v.size() == 4 && v.starts_with("#X") && FromHex(v.substr(2))) {
      rec[0] = (*FromHex(v.substr(2)))[0];
    } else {
      diag.add(line, "column Deleted: expected yes or nothing");
      return false;
    }
  } else if (col == kRestColumn) {
    const auto n = static_cast<std::size_t>(ctx.def.recordLength - ctx.usedBytes);
    if (value.empty()) return true;
    const auto raw = value.starts_with("#x") ? FromHex(value.substr(2)) : std::nullopt;
    if (!raw || raw->size() != n) {
      diag.add(line, "column Rest: expected #x and " + std::to_string(2 * n) + " hex digits");
      return false;
    }
    std::copy(raw->begin(), raw->end(), rec.begin() + ctx.usedBytes);
  } else if (col >= 0) {
    const FieldColumn& f = ctx.fields[static_cast<std::size_t>(col)];
    std::string why;
    const auto bytes = Store(f.codec, value, why);
    if (!bytes) {
      diag.add(line, "column " + column + ": " + why);
      return false;
    }
    std::copy(bytes->begin(), bytes->end(), rec.begin() + f.offset);
  }
  return true;
}

// The data file: the kept records (with --append), then records base+1 up to
// the last given, a gap as a deleted record.
Bytes Assemble(const Context& ctx, const std::map<int, Bytes>& records, int base,
               const Bytes& existing, bool append) {
  const auto L = static_cast<std::size_t>(ctx.def.recordLength);
  const int last = records.empty() ? base : std::max(base, records.rbegin()->first);
  Bytes out;
  if (append)
    out.assign(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(base * L));
  const Bytes gap = BlankRecord(ctx, '!');
  for (int n = base + 1; n <= last; ++n) {
    const auto it = records.find(n);
    const Bytes& rec = it != records.end() ? it->second : gap;
    out.insert(out.end(), rec.begin(), rec.end());
  }
  return out;
}

}  // namespace

std::optional<Bytes> ImportData(const std::string& frmPath, const std::string& csv,
                                const DataOptions& options, const Bytes& existing,
                                Diagnostics& diag) {
  const Context ctx = LoadContext(frmPath, options, false);
  const auto L = static_cast<std::size_t>(ctx.def.recordLength);
  const auto rows = ParseCsv(csv, diag);
  if (diag.any()) return std::nullopt;
  if (rows.empty()) {
    diag.add(1, "no header row");
    return std::nullopt;
  }
  std::set<int> seen;
  const std::vector<int> columns = HeaderColumns(ctx, rows[0], seen, diag);
  if (diag.any()) return std::nullopt;
  const std::vector<Fill> fills = LinkedFills(ctx, frmPath, seen);
  const std::map<std::size_t, std::size_t> choiceCounts = ChoiceCounts(ctx, frmPath);
  if (seen.contains(kRecordColumn) && options.append) {
    diag.add(rows[0].line, "a Record column cannot be used with --append");
    return std::nullopt;
  }
  std::map<int, Bytes> records;
  const int base = options.append ? static_cast<int>(existing.size() / L) : 0;
  int next = base + 1;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    if (row.cells.size() != columns.size()) {
      diag.add(row.line, "the row has " + std::to_string(row.cells.size()) +
                             " values; the header has " + std::to_string(columns.size()));
      continue;
    }
    Bytes rec = BlankRecord(ctx, ' ');
    int number = next;
    bool ok = true;
    for (std::size_t c = 0; c < columns.size(); ++c)
      ok =
          StoreCell(ctx, columns[c], rows[0].cells[c], row.cells[c], row.line, rec, number, diag) &&
          ok;
    if (!ok || !ChoicesInRange(ctx, choiceCounts, rec, row.line, diag)) continue;
    FillLinked(ctx, fills, rec);
    if (number > 32765) {
      diag.add(row.line, "more than 32765 records");
      continue;
    }
    if (records.contains(number)) {
      diag.add(row.line, "record " + std::to_string(number) + " appears twice");
      continue;
    }
    records[number] = std::move(rec);
    next = number + 1;
  }
  if (diag.any()) return std::nullopt;
  return Assemble(ctx, records, base, existing, options.append);
}

}  // namespace vwk::forms
