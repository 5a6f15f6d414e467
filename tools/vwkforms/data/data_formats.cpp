#include "tools/vwkforms/data/data_formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "VWK-DB/view/block_pass.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/number_text.h"

namespace vwk::forms {

namespace {

// ---- CSV as export writes it ----

std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  // `any` notes that the row has begun even if the current cell is empty. A lone comma thus gives
  // one row of two empty cells, while a blank line gives no row.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one, or "a""b" would end at its second
      // quote instead of giving a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !cell.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
      }
      // A moved-from string or vector has an unspecified value, so both are cleared before they
      // are used again.
      cell.clear();
      row.clear();
      any = false;
    } else {
      cell += c;
      any = true;
    }
  }
  // The last row may lack a line end; what is still pending is added here.
  if (any || !cell.empty()) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string CsvQuote(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos &&
      (s.empty() || (s.front() != ' ' && s.back() != ' ')))
    return s;
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// ---- JSON ----

bool IsJsonNumber(std::string_view s) {
  // Follows the JSON grammar by hand, which is stricter than a C++ parse: +5, .5, 1. and nan are
  // refused, and the whole text must be used up.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero stands alone, so in 007 the second 0 is left over and the final test fails.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // With a signed char, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

enum class JsonKind { kString, kNumber, kBool };

// A reader for the JSON that import takes: an array of flat objects.
struct JsonReader {
  // Held by reference, so the text must outlive the reader.
  const std::string& s;
  Diagnostics& diag;
  std::size_t i = 0;
  // Counted by space() alone. That is enough, because string() refuses a raw line feed inside a
  // string.
  int line = 1;
  bool failed = false;

  // Only the first error is reported. `failed` then stays set and the parsing loops test it to
  // unwind, which keeps follow-on errors silent.
  void fail(const std::string& message) {
    if (!failed) diag.add(line, message);
    failed = true;
  }
  void space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) {
      if (s[i] == '\n') ++line;
      ++i;
    }
  }
  // On a mismatch the position rests on the next character that is not white space, so the caller
  // can try another token there.
  bool eat(char c) {
    space();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // The lead byte carries the top bits and each further byte six more. U+00E9 takes the second
  // branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void Utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  std::uint32_t hex4() {
    if (i + 4 > s.size()) {
      fail("a \\u escape needs four hex digits");
      return 0;
    }
    std::uint32_t v = 0;
    const auto [p, ec] = std::from_chars(s.data() + i, s.data() + i + 4, v, 16);
    if (ec != std::errc() || p != s.data() + i + 4) fail("a \\u escape needs four hex digits");
    i += 4;
    return v;
  }
  // Must be called on the opening quote, which is skipped unchecked; it stops behind the closing
  // one. After an error the returned text is partial, and `failed` makes JsonToCsv return nothing.
  std::string string() {
    std::string out;
    ++i;  // the opening quote
    while (!failed) {
      if (i >= s.size()) {
        fail("a string without its closing quote");
        break;
      }
      const char c = s[i++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("a control character inside a string");
        break;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // The text ends in a backslash: going round again reaches the end test, which reports the
      // missing quote.
      if (i >= s.size()) continue;
      const char e = s[i++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t cp = hex4();
          // Two escapes can form one character beyond U+FFFF: D83D and DE00 give 0x10000 + (0x3D
          // << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
            i += 2;
            const std::uint32_t low = hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(out, cp);
          break;
        }
        default:
          fail(std::string("an unknown escape \\") + e);
      }
    }
    return out;
  }
  // A member value as a CSV cell; nothing after an error.
  std::optional<std::string> value() {
    space();
    if (i >= s.size()) {
      fail("the text ends inside an object");
      return std::nullopt;
    }
    const char c = s[i];
    if (c == '"') {
      std::string v = string();
      // Each record must fill one line of the CSV text, because ImportJson finds the record by its
      // CSV line. A line break in a value would shift the records after it.
      if (v.find_first_of("\r\n") != std::string::npos) fail("a value with a line break");
      return failed ? std::nullopt : std::optional<std::string>(v);
    }
    // The cell for true is a word that StoreCell takes for Deleted; false and null give an empty
    // cell, which stores as a blank value.
    for (const auto& [word, cell] :
         {std::pair<const char*, const char*>{"true", "yes"}, {"false", ""}, {"null", ""}}) {
      const std::string w = word;
      if (s.compare(i, w.size(), w) == 0) {
        i += w.size();
        return std::string(cell);
      }
    }
    std::size_t end = i;
    // Takes the whole run of number characters before judging it, so 1-2 is refused as one token.
    // A valid number goes into the cell as written, without rounding through a double.
    while (end < s.size() && std::string_view("+-0123456789.eE").find(s[end]) != std::string::npos)
      ++end;
    const std::string token = s.substr(i, end - i);
    if (!token.empty() && IsJsonNumber(token)) {
      i = end;
      return token;
    }
    fail(c == '{' || c == '[' ? "a member value that is an object or array"
                              : "expected a string, number, true, false or null");
    return std::nullopt;
  }
};

}  // namespace

namespace {

// "PEOPLE.DAT: record 12: Born: 02-29-1900 is no ISO date; written as NULL"
std::string NullDateWarning(const std::string& dataPath, int record, const std::string& field,
                            const std::string& mdy) {
  return BaseOf(dataPath) + ": record " + std::to_string(record) + ": " + field + ": " + mdy +
         " is no ISO date; written as NULL";
}

}  // namespace

namespace {

// The export's CSV turned into JSON a piece at a time: each piece holds
// whole rows (the first one the header), so the rows of one piece are
// written as they come.
class JsonFromCsv {
 public:
  JsonFromCsv(const std::string& frmPath, const DataOptions& options)
      : frmPath_(frmPath),
        options_(options),
        types_(DataFieldTypes(frmPath, options)),
        names_(DataFieldNames(frmPath, options)) {}

  void Rows(std::string_view piece, std::string& out) {
    const auto rows = ReadCsv(std::string(piece));
    std::size_t r = 0;
    if (header_.empty() && !rows.empty()) {
      Header(rows[0]);
      out += "[\n";
      r = 1;
    }
    for (; r < rows.size(); ++r) {
      if (any_) out += ",\n";
      any_ = true;
      Row(rows[r], out);
    }
  }
  // What follows the last row.
  std::string End() const { return header_.empty() ? "[]\n" : any_ ? "\n]\n" : "]\n"; }

 private:
  // How each column is written.
  enum class As { kNumber, kBool, kDate, kString };

  void Header(const std::vector<std::string>& header) {
    header_ = header;
    std::size_t field = 0;
    for (const std::string& h : header) {
      if (as_.empty()) {
        as_.push_back(As::kNumber);  // Record
      } else if (options_.deleted && as_.size() == 1) {
        as_.push_back(As::kBool);
      } else if (field < names_.size() && h == names_[field]) {
        const int t = types_[field++];
        as_.push_back(t == kInteger || t == kSingle || t == kDouble || t == kMoney || t == kChoice
                          ? As::kNumber
                      : t == kDate ? As::kDate
                                   : As::kString);
      } else {
        as_.push_back(As::kString);  // NAME.text, Rest
      }
    }
  }

  void Row(const std::vector<std::string>& row, std::string& out) {
    out += "  {";
    for (std::size_t c = 0; c < row.size() && c < as_.size(); ++c) {
      const std::string& v = row[c];
      out += (c ? ", " : "") + JsonString(header_[c]) + ": ";
      switch (as_[c]) {
        case As::kNumber:
          out += IsJsonNumber(v) ? v : JsonString(v);
          break;
        case As::kBool:
          out += v == "yes" ? "true" : v.empty() ? "false" : JsonString(v);
          break;
        case As::kDate:
          if (v.empty()) {
            out += "null";
          } else if (v.size() == 10 && v[2] == '-' && v[5] == '-' && !IsIsoDate(v)) {
            // A day the calendar of ISO dates lacks (02-29-1900): kept as
            // the form shows it, so that import gives the same bytes back.
            out += JsonString(v);
            if (options_.warnings)
              options_.warnings->push_back(BaseOf(DataPathFor(frmPath_, options_)) + ": record " +
                                           row[0] + ": " + header_[c] + ": " + v +
                                           " is no ISO date; written as the form shows it");
          } else if (v.size() == 10 && v[2] == '-' && v[5] == '-') {
            out += JsonString(v.substr(6, 4) + "-" + v.substr(0, 2) + "-" + v.substr(3, 2));
          } else {
            out += JsonString(v);
          }
          break;
        case As::kString:
          out += JsonString(v);
          break;
      }
    }
    out += "}";
  }

  const std::string& frmPath_;
  const DataOptions& options_;
  std::vector<int> types_;
  std::vector<std::string> names_;
  std::vector<std::string> header_;
  std::vector<As> as_;
  bool any_ = false;
};

}  // namespace

void ExportJson(const std::string& frmPath, const DataOptions& options, PassOutput& output) {
  JsonFromCsv json(frmPath, options);
  PassOutput csv([&](std::string_view piece, std::string& out) { json.Rows(piece, out); }, output);
  ExportData(frmPath, options, csv);
  output.Write(json.End());
}

std::string ExportJson(const std::string& frmPath, const DataOptions& options) {
  std::string text;
  PassOutput output([&](std::string_view piece) { text += piece; });
  ExportJson(frmPath, options, output);
  return text;
}

std::optional<JsonRows> JsonToCsv(const std::string& json, Diagnostics& diag) {
  JsonReader in{json, diag};
  std::vector<std::string> header;
  // Columns are numbered in the order in which member names first appear across the records, so a
  // record may leave members out or order them differently.
  std::map<std::string, std::size_t> column;
  std::vector<std::map<std::size_t, std::string>> objects;
  JsonRows result;
  if (!in.eat('[')) {
    in.fail("expected an array of records");
    return std::nullopt;
  }
  if (!in.eat(']')) {
    do {
      if (!in.eat('{')) {
        in.fail("expected a record (an object)");
        break;
      }
      // Taken just after the brace was eaten, so it is the line of the record's opening brace.
      result.lines.push_back(in.line);
      std::map<std::size_t, std::string> object;
      if (!in.eat('}')) {
        do {
          in.space();
          // Tested without eat(), because string() must stand on the quote. A comma before the
          // closing brace is refused here too.
          if (in.i >= json.size() || json[in.i] != '"') {
            in.fail("expected a member name");
            break;
          }
          const std::string name = in.string();
          if (!in.eat(':')) in.fail("expected ':' after a member name");
          const auto v = in.value();
          if (!v) break;
          if (!column.contains(name)) {
            column[name] = header.size();
            header.push_back(name);
          }
          if (object.contains(column[name])) in.fail("the member " + name + " appears twice");
          object[column[name]] = *v;
        } while (!in.failed && in.eat(','));
        if (!in.failed && !in.eat('}')) in.fail("expected ',' or '}'");
      }
      objects.push_back(std::move(object));
    } while (!in.failed && in.eat(','));
    if (!in.failed && !in.eat(']')) in.fail("expected ',' or ']'");
  }
  in.space();
  if (!in.failed && in.i != json.size()) in.fail("text after the array");
  if (in.failed) return std::nullopt;
  // The header is complete only after the last record, so the CSV is written in a second pass. The
  // records {"A":1} and {"B":2} give the header A,B and the rows "1," and ",2".
  for (std::size_t c = 0; c < header.size(); ++c)
    result.csv += (c ? "," : "") + CsvQuote(header[c]);
  result.csv += "\r\n";
  for (const auto& object : objects) {
    for (std::size_t c = 0; c < header.size(); ++c) {
      const auto it = object.find(c);
      result.csv += (c ? "," : "") + CsvQuote(it == object.end() ? std::string() : it->second);
    }
    result.csv += "\r\n";
  }
  return result;
}

std::optional<Bytes> ImportJson(const std::string& frmPath, const std::string& json,
                                const DataOptions& options, const Bytes& existing,
                                Diagnostics& diag) {
  const auto rows = JsonToCsv(json, diag);
  if (!rows) return std::nullopt;
  Diagnostics csvDiag;
  csvDiag.file = diag.file;
  auto data = ImportData(frmPath, rows->csv, options, existing, csvDiag);
  for (const auto& [line, message] : csvDiag.items) {
    // CSV line 1 is the header; line n + 1 the n-th record.
    const int jsonLine = line >= 2 && static_cast<std::size_t>(line - 2) < rows->lines.size()
                             ? rows->lines[static_cast<std::size_t>(line - 2)]
                             : (rows->lines.empty() ? 1 : rows->lines[0]);
    diag.add(jsonLine, message);
  }
  return data;
}

// ---- SQL ----

namespace {

std::string SqlIdent(const std::string& name) {
  return SqlQuote(name, '"');
}

// `money`: the value of a MONEY field, written to the cent for its NUMERIC
// column.
std::string SqlLiteral(const SqlValue& v, bool money) {
  switch (v.type) {
    case SqlValue::kNull:
      return "NULL";
    case SqlValue::kInteger:
      return std::to_string(v.integer);
    case SqlValue::kReal: {
      if (!std::isfinite(v.real)) return "NULL";
      // A decimal constant of both dialects (1e+300, 0.5, 52000000).
      const std::string s = money ? CentsText(v.real) : NumberText(v.real);
      return s.empty() ? "NULL" : s;
    }
    case SqlValue::kText:
      return SqlQuote(v.text, '\'');
  }
  return "NULL";
}

const char* SqlType(const FormColumn& c) {
  switch (c.kind) {
    case ColumnKind::kInteger:
    case ColumnKind::kLinkRef:
    case ColumnKind::kChoiceRecord:
    case ColumnKind::kDeleted:
      return "INTEGER";
    case ColumnKind::kReal:
      // MONEY is cents: exact decimals, so that sums come out to the cent.
      // 310 digits hold every finite double with its two places.
      return c.type == kMoney ? "NUMERIC(310,2)" : "DOUBLE PRECISION";
    case ColumnKind::kDate:
      return "DATE";
    default:
      return "TEXT";
  }
}

// With 250 records, a form gets three INSERT statements of 100, 100 and 50 rows.
constexpr int kRowsPerInsert = 100;

// The forms of a dump, in the order their tables are made.
struct DumpForms {
  std::vector<std::unique_ptr<FormView>> views;
  std::map<std::string, std::size_t> byName;  // form -> view
  std::vector<std::size_t> order;             // the views, in the order of their tables
  std::vector<std::size_t> position;          // by view: its place in `order`
  // The records each form dumps, for references: a reference names only a
  // form dumped before, whose records are known by then.
  std::vector<std::vector<bool>> dumped;  // by view, by record number
};

// Opens the forms and puts those that others point into first, so that
// each reference names a table made before it; a reference that would close
// a loop is left out.
DumpForms OpenInTableOrder(const std::string& appPath, const std::vector<std::string>& forms) {
  DumpForms d;
  for (const auto& f : forms) {
    d.views.push_back(std::make_unique<FormView>(appPath, f));
    d.byName[d.views.back()->form()] = d.views.size() - 1;
  }
  std::vector<int> state(d.views.size(), 0);  // 0 new, 1 visiting, 2 done
  std::function<void(std::size_t)> visit = [&](std::size_t v) {
    if (state[v] != 0) return;
    state[v] = 1;
    for (const auto& link : d.views[v]->links()) {
      if (d.byName.contains(link.form)) visit(d.byName[link.form]);
    }
    state[v] = 2;
    d.order.push_back(v);
  };
  for (std::size_t v = 0; v < d.views.size(); ++v) visit(v);
  d.position.resize(d.views.size());
  for (std::size_t i = 0; i < d.order.size(); ++i) d.position[d.order[i]] = i;
  d.dumped.resize(d.views.size());
  return d;
}

// The columns of a form's table: record, the fields, deleted (only with
// deleted records).
struct TableColumns {
  std::vector<int> columns;  // the view columns, in order
  std::vector<int> target;   // by view column: the view it references, or -1
};

// Appends the CREATE TABLE of view `v`; its columns.
TableColumns AppendCreateTable(const DumpForms& d, std::size_t v, const std::string& table,
                               bool deleted, std::string& out) {
  const FormView& view = *d.views[v];
  TableColumns t;
  t.target.assign(view.columns().size(), -1);
  out += "CREATE TABLE " + table + " (\n  \"record\" INTEGER PRIMARY KEY";
  for (std::size_t c = 0; c < view.columns().size(); ++c) {
    const FormColumn& col = view.columns()[c];
    if (col.kind == ColumnKind::kDeleted && !deleted) continue;
    t.columns.push_back(static_cast<int>(c));
    out += ",\n  " + SqlIdent(col.name) + " " + SqlType(col);
    if ((col.kind == ColumnKind::kLinkRef || col.kind == ColumnKind::kChoiceRecord) &&
        col.link >= 0) {
      const auto it = d.byName.find(view.links()[static_cast<std::size_t>(col.link)].form);
      if (it != d.byName.end() && d.position[it->second] < d.position[v]) {
        t.target[c] = static_cast<int>(it->second);
        out += " REFERENCES " + SqlIdent(SqlName(d.views[it->second]->form())) + " (\"record\")";
      }
    }
  }
  out += "\n);\n";
  return t;
}

// The start of an INSERT of rows into the table.
std::string InsertHead(const std::string& table, const FormView& view,
                       const std::vector<int>& columns) {
  std::string head = "INSERT INTO " + table + " (\"record\"";
  for (const int c : columns)
    head += ", " + SqlIdent(view.columns()[static_cast<std::size_t>(c)].name);
  head += ") VALUES\n";
  return head;
}

bool WasDumped(const std::vector<bool>& records, std::int64_t record) {
  return record >= 0 && static_cast<std::size_t>(record) < records.size() &&
         records[static_cast<std::size_t>(record)];
}

// Appends the row of the walk's record: its number and the columns' values,
// a reference to a record not dumped as NULL.
void AppendRow(RecordWalk& walk, const FormView& view, const TableColumns& t,
               const std::vector<std::vector<bool>>& dumped, std::vector<std::string>* warnings,
               std::string& out) {
  out += "(" + std::to_string(walk.record());
  for (const int c : t.columns) {
    SqlValue value = walk.Value(c);
    const FormColumn& col = view.columns()[static_cast<std::size_t>(c)];
    if (warnings && value.type == SqlValue::kNull) {
      if (const auto date = DateWithoutIsoForm(col, walk.bytes()))
        warnings->push_back(NullDateWarning(view.dataPath(), walk.record(), col.label, *date));
    }
    const int to = t.target[static_cast<std::size_t>(c)];
    if (to >= 0 && value.type == SqlValue::kInteger &&
        !WasDumped(dumped[static_cast<std::size_t>(to)], value.integer))
      value = SqlValue{};
    out += ", " + SqlLiteral(value, col.type == kMoney && col.kind == ColumnKind::kReal);
  }
  out += ")";
}

// Appends the table of view `v` and its rows, under the form's one read
// pass, read a block at a time; the text goes out in pieces of `piece`
// bytes as it is made.
void AppendTable(DumpForms& d, std::size_t v, bool deleted, std::vector<std::string>* warnings,
                 std::size_t piece, PassOutput& output, std::string& out) {
  const FormView& view = *d.views[v];
  const auto streamed = RecordWalk::Streamed(view);
  RecordWalk& walk = *streamed;
  BlockPass& pass = *walk.pass();
  const int deletedColumn = static_cast<int>(view.columns().size()) - 1;
  const std::string table = SqlIdent(SqlName(view.form()));
  const TableColumns columns = AppendCreateTable(d, v, table, deleted, out);
  const std::string head = InsertHead(table, view, columns.columns);
  auto& mine = d.dumped[v];
  int inRun = 0;
  while (walk.Next()) {
    if (!deleted && walk.Value(deletedColumn).integer != 0) continue;
    if (mine.size() <= static_cast<std::size_t>(walk.record()))
      mine.resize(static_cast<std::size_t>(walk.record()) + 1);
    mine[static_cast<std::size_t>(walk.record())] = true;
    out += inRun == 0 ? head : ",\n";
    AppendRow(walk, view, columns, d.dumped, warnings, out);
    if (++inRun == kRowsPerInsert) {
      out += ";\n";
      inRun = 0;
    }
    if (out.size() >= piece) {
      output.Write(out, pass);
      out.clear();
    }
  }
  if (inRun > 0) out += ";\n";
}

}  // namespace

void SqlDump(const std::string& appPath, const std::vector<std::string>& forms, bool deleted,
             std::vector<std::string>* warnings, PassOutput& output) {
  DumpForms d = OpenInTableOrder(appPath, forms);
  const std::size_t piece = output.pieceBytes();
  std::string out = "BEGIN;\n";
  for (const std::size_t v : d.order) AppendTable(d, v, deleted, warnings, piece, output, out);
  out += "COMMIT;\n";
  output.Write(out);
}

std::string SqlDump(const std::string& appPath, const std::vector<std::string>& forms, bool deleted,
                    std::vector<std::string>* warnings) {
  std::string text;
  PassOutput output([&](std::string_view piece) { text += piece; });
  SqlDump(appPath, forms, deleted, warnings, output);
  return text;
}

void ExportSql(const std::string& path, const DataOptions& options, PassOutput& output) {
  if (Upper(path).ends_with(".VSL")) {
    SqlDump(path, ApplicationForms(path), options.deleted, options.warnings, output);
    return;
  }
  const std::string base = BaseOf(path);
  const std::string form = Upper(base.substr(0, base.find_last_of('.')));
  SqlDump(options.appPath.empty() ? path : options.appPath, {form}, options.deleted,
          options.warnings, output);
}

std::string ExportText(const std::string& format, const std::string& path,
                       const DataOptions& options) {
  if (format == "json") return ExportJson(path, options);
  if (Upper(path).ends_with(".VSL"))
    return SqlDump(path, ApplicationForms(path), options.deleted, options.warnings);
  // A single form is named by its file in upper case: data/people.frm gives PEOPLE. Without an
  // application path, the form's own path is passed in its place.
  const std::string base = BaseOf(path);
  const std::string form = Upper(base.substr(0, base.find_last_of('.')));
  return SqlDump(options.appPath.empty() ? path : options.appPath, {form}, options.deleted,
                 options.warnings);
}

namespace {
// One pointer for the whole process, without a lock; it is null until SetDatabaseWriter is called.
DatabaseWriter databaseWriter = nullptr;
}

void SetDatabaseWriter(DatabaseWriter writer) {
  databaseWriter = writer;
}

DatabaseWriter GetDatabaseWriter() {
  return databaseWriter;
}

}  // namespace vwk::forms
