#include "tools/vwkforms/data/records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "VWK-DB/view/block_pass.h"
#include "VWK-DB/view/form_fields.h"
#include "VWK-DB/view/form_view.h"
#include "VWK-DB/view/number_text.h"
#include "VWK-DB/view/read_pass.h"
#include "VWK-DB/view/screen_labels.h"
#include "services/dates.h"

namespace vwk::forms {

namespace {

// ---- values ----

struct Codec {
  int type = kText;  // effective type
  int width = 0;
  // The two character codes a TOGGLE field accepts, compared with bytes taken as unsigned.
  int toggle[2] = {0, 0};
};

// Writes the bytes in storage order behind the mark that Store looks for: 41 20 gives #x4120.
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
    // from_chars stops at the first character that is no hex digit, so the end pointer is checked
    // too; 4G would otherwise pass as 4.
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
      // Stored low byte first, so the loop starts at the highest: 00 00 80 3F builds 0x3F800000,
      // which is 1.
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
      // A day that no date can name keeps its number, in the form StoreDate reads back.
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
      // Grouped puts the four spaces back when it reads the five digits.
      if (d.substr(5) == "    ") return d.substr(0, 5);
      return d.substr(0, 5) + "-" + d.substr(5, 4);
    }
    default: {
      // Trailing spaces are dropped as padding; Store fills the field up with spaces again.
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
    // A digit's place takes what reads back as itself, printable ASCII: any
    // other byte (a field read at the wrong place) would go out unconverted,
    // not UTF-8, and is written as raw bytes instead.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const auto ch = static_cast<unsigned char>(text[i]);
      if (pattern[i] == '9' ? (ch < 0x20 || ch > 0x7E) : text[i] != pattern[i]) match = false;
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

// Reads a number that must use up the whole text; empty text counts as 0. For MONEY, dollar signs
// and commas are dropped first, so $1,234.50 gives 1234.5.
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
  // from_chars accepts no leading plus sign.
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
  // Empty text stores 0, which in a CHOICE field points to no record, since they count from 1.
  const auto v = t.empty() ? std::optional<int>(0) : ParseInt(t);
  // A CHOICE takes no negative number, so a stored -1 fails the check in Exported and goes out as
  // #xFFFF.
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
  // A SINGLE is parsed again straight to float, because rounding through the double first could
  // miss the value that Shortest wrote. A number such as 1e39 passes as a double but is out of
  // range here, hence the second reason.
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
    // Written low byte first, the order in which Show reads them.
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
  // A day number bypasses the calendar check below and need only fit 16 bits, so a stored day
  // outside the date range can be restored.
  if (t.size() > 1 && t[0] == '#') {
    const auto v = ParseInt(t.substr(1));
    if (!v || *v < -32768 || *v > 32767) {
      why = "expected #day-number";
      return std::nullopt;
    }
    day = *v;
  } else if (!t.empty()) {
    std::string mdy = t;
    // Dashes at positions 4 and 7 mark an ISO date, which is turned round: 1995-03-07 becomes
    // 03-07-1995.
    if (t.size() == 10 && t[4] == '-' && t[7] == '-')
      mdy = t.substr(5, 2) + "-" + t.substr(8, 2) + "-" + t.substr(0, 4);
    day = DATE2DAY(mdy);
    // Whatever DATE2DAY accepts, the day must turn back into exactly the same text, so a date that
    // is incomplete or not in the calendar is refused.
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
  // The characters must fill the field exactly, which also keeps the copy below inside `out`.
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
  // Counted in converted codes, not in UTF-8 bytes: é takes two bytes in the input but one in the
  // field.
  if (t.size() > out.size()) {
    why = "too long (" + std::to_string(t.size()) + " characters; the field holds " +
          std::to_string(c.width) + ")";
    return std::nullopt;
  }
  // A toggle takes a choice as the form does: a character from "a" up
  // that is not a choice itself stands for the one 32 codes below.
  auto isChoice = [&](int code) { return code == c.toggle[0] || code == c.toggle[1]; };
  // With the choices Y and N, y is 121 and no choice itself, but 121 - 32 = 89 is Y, so Y is
  // stored. Were y one of the choices, it would stay as it is.
  if (c.type == kToggle && t.size() == 1 && !isChoice(static_cast<std::uint8_t>(t[0])) &&
      static_cast<std::uint8_t>(t[0]) >= 'a' && isChoice(static_cast<std::uint8_t>(t[0]) - 32))
    t[0] = static_cast<char>(static_cast<std::uint8_t>(t[0]) - 32);
  // Empty text and a single space are accepted although they are neither choice.
  if (c.type == kToggle && !t.empty() && t != " " && !isChoice(static_cast<std::uint8_t>(t[0]))) {
    why = "expected " + CodeToUtf8(static_cast<std::uint8_t>(c.toggle[0])) + " or " +
          CodeToUtf8(static_cast<std::uint8_t>(c.toggle[1]));
    return std::nullopt;
  }
  // Behind a shorter text the spaces that Store put into `out` remain.
  std::copy(t.begin(), t.end(), out.begin());
  return out;
}

// Text to stored bytes; nothing (and a reason) when it does not fit. "#x"
// and hex digits give the stored bytes themselves.
std::optional<Bytes> Store(const Codec& c, const std::string& text, std::string& why) {
  // The helpers overwrite this blank value from its start. The raw form is tested before the type,
  // so it works for every kind of field, but its byte count must equal the width: #x4120 fits only
  // a field of two bytes.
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
  // An UPPER field of three bytes holding abc would read back as ABC, so it goes out as #x616263.
  // In a text field of four bytes, the literal text #xAB would be read as one raw byte and fail,
  // so it goes out as #x23784142.
  std::string text = Show(c, p);
  std::string why;
  const auto back = Store(c, text, why);
  if (!back || !std::equal(back->begin(), back->end(), p)) text = Hex(p, c.width);
  return text;
}

// ---- CSV ----

// Appends s as a CSV cell: quoted when it holds a comma, a quote or a line
// end, or starts or ends with a blank.
void AppendCsvCell(std::string& out, std::string_view s) {
  // The characters that make a cell quoted, as a table: this runs for
  // every cell of an export.
  static constexpr auto kQuoted = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {',', '"', '\r', '\n'}) t[c] = true;
    return t;
  }();
  bool quote = !s.empty() && (s.front() == ' ' || s.back() == ' ');
  for (std::size_t i = 0; i < s.size() && !quote; ++i)
    quote = kQuoted[static_cast<unsigned char>(s[i])];
  if (!quote) {
    out.append(s.data(), s.size());
    return;
  }
  out += '"';
  for (const char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

void AppendNumber(std::string& out, long v) {
  char buf[24];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ptr);
}

bool AllDigits(const std::uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

bool AllBlanks(const std::uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != ' ') return false;
  }
  return true;
}

// The exported text of a field, appended as a CSV cell without building a
// string for it where the text is sure to read back to the same bytes:
// printable ASCII in a field that takes text as it stands, whole numbers,
// digit groups of digits only. Anything else goes through Exported. The
// dates of a column repeat: each day is worked out once (`days`).
void AppendExportedCell(std::string& out, const Codec& c, const std::uint8_t* p,
                        std::map<int, std::string>& days) {
  switch (c.type) {
    case kInteger:
      AppendNumber(out, GetI16(p));
      return;
    case kChoice:
      if (GetI16(p) >= 0) {
        AppendNumber(out, GetI16(p));
        return;
      }
      break;
    case kDate: {
      auto [it, added] = days.try_emplace(GetI16(p));
      if (added) it->second = Exported(c, p);
      AppendCsvCell(out, it->second);
      return;
    }
    case kPhone:
      if (c.width != 10) break;
      if (AllBlanks(p, 10)) return;
      if (!AllDigits(p, 10)) break;
      out += '(';
      out.append(reinterpret_cast<const char*>(p), 3);
      out += ") ";
      out.append(reinterpret_cast<const char*>(p) + 3, 3);
      out += '-';
      out.append(reinterpret_cast<const char*>(p) + 6, 4);
      return;
    case kSsn:
    case kZip: {
      if (c.width != 9) break;
      if (AllBlanks(p, 9)) return;
      const bool zip5 = c.type == kZip && AllDigits(p, 5) && AllBlanks(p + 5, 4);
      if (!zip5 && !AllDigits(p, 9)) break;
      const auto* d = reinterpret_cast<const char*>(p);
      if (c.type == kSsn) {
        out.append(d, 3);
        out += '-';
        out.append(d + 3, 2);
        out += '-';
        out.append(d + 5, 4);
      } else {
        out.append(d, 5);
        if (!zip5) {
          out += '-';
          out.append(d + 5, 4);
        }
      }
      return;
    }
    case kSingle:
    case kDouble:
    case kMoney:
    case kToggle:
      break;
    default: {
      // Stored as it stands: printable ASCII reads back as itself, padded
      // with blanks, unless it would read as raw bytes ("#x...") or an
      // UPPER field would change it.
      int n = c.width;
      while (n > 0 && p[n - 1] == ' ') --n;
      bool plain = !(n > 2 && p[0] == '#' && p[1] == 'x');
      for (int i = 0; plain && i < n; ++i) {
        plain = p[i] >= 0x20 && p[i] <= 0x7E && !(c.type == kUpper && p[i] >= 'a' && p[i] <= 'z');
      }
      if (!plain) break;
      AppendCsvCell(out, {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)});
      return;
    }
  }
  AppendCsvCell(out, Exported(c, p));
}

struct CsvRow {
  int line = 0;
  std::vector<std::string> cells;
  std::size_t size = 0;  // cells in use (the others are kept for their room)
};

// The rows of a CSV text one at a time, into a row whose strings are
// reused; a row of one empty cell (a blank line) is skipped.
class CsvCursor {
 public:
  // Reads up to n bytes into p; 0 at the end.
  using Source = std::function<std::size_t(char* p, std::size_t n)>;
  explicit CsvCursor(std::string_view text) : text_(text) {}
  // A text read from `source` a block at a time: only the row being read
  // is held.
  explicit CsvCursor(Source source) : source_(std::move(source)) {}
  // False at the end, or at a quoted value without its closing quote
  // (reported).
  bool failed() const { return failed_; }
  bool Next(CsvRow& row, Diagnostics& diag) {
    while (Has()) {
      if (!Read(row, diag)) return false;
      if (!(row.size == 1 && row.cells[0].empty())) return true;
    }
    return false;
  }

 private:
  // Whether the byte at i_ + k is there, reading more of the source when
  // the text held runs out (what lies before i_ is read already).
  bool Has(std::size_t k = 0) {
    if (i_ + k < text_.size()) return true;
    if (!source_) return false;
    buf_.erase(0, i_);
    i_ = 0;
    while (buf_.size() <= k) {
      const std::size_t at = buf_.size();
      buf_.resize(at + kBlock);
      const std::size_t got = source_(buf_.data() + at, kBlock);
      buf_.resize(at + got);
      if (got == 0) break;
    }
    text_ = buf_;
    return k < text_.size();
  }

  bool Read(CsvRow& row, Diagnostics& diag) {
    row.line = line_;
    row.size = 0;
    for (;;) {
      if (row.size == row.cells.size()) row.cells.emplace_back();
      std::string& cell = row.cells[row.size++];
      cell.clear();
      if (Has() && text_[i_] == '"') {
        ++i_;
        for (;;) {
          if (!Has()) {
            diag.add(row.line, "quoted value without its closing quote");
            failed_ = true;
            return false;
          }
          const char c = text_[i_];
          if (c == '"') {
            if (Has(1) && text_[i_ + 1] == '"') {
              cell += '"';
              i_ += 2;
              continue;
            }
            ++i_;
            break;
          }
          if (c == '\n') ++line_;
          cell += c;
          ++i_;
        }
      }
      while (Has()) {
        const std::size_t from = i_;
        while (i_ < text_.size() && !kCellEnd[static_cast<unsigned char>(text_[i_])]) ++i_;
        cell.append(text_.data() + from, i_ - from);
        if (i_ < text_.size()) break;  // at the end of the cell
      }
      if (Has() && text_[i_] == ',') {
        ++i_;
        continue;
      }
      if (Has() && text_[i_] == '\r') ++i_;
      if (Has() && text_[i_] == '\n') ++i_;
      ++line_;
      return true;
    }
  }

  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr auto kCellEnd = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {',', '\r', '\n'}) t[c] = true;
    return t;
  }();
  Source source_;
  std::string buf_;
  std::string_view text_;
  std::size_t i_ = 0;
  int line_ = 1;
  bool failed_ = false;
};

// The CSV text a cursor reads: in memory, or a file read a block at a
// time (opened again for each pass).
struct CsvText {
  std::string_view text;
  std::string path;  // when not empty, the text is this file's
  CsvCursor Open() const {
    if (path.empty()) return CsvCursor(text);
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*in) throw ToolError{path + ": cannot open the file"};
    return CsvCursor([in, name = path](char* p, std::size_t n) -> std::size_t {
      in->read(p, static_cast<std::streamsize>(n));
      if (in->bad()) throw ToolError{name + ": cannot read the file"};
      return static_cast<std::size_t>(in->gcount());
    });
  }
  // Lines in the text, for the room the records need.
  std::size_t Lines() const {
    if (path.empty()) return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::ifstream in(path, std::ios::binary);
    std::string block(64 * 1024, '\0');
    std::size_t n = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      n += static_cast<std::size_t>(std::count(block.begin(), block.begin() + in.gcount(), '\n'));
    }
    return n;
  }
};

// Whether a quoted value is left open anywhere in the text: then that is
// the one error reported (what diag got since `from` is dropped).
bool QuoteLeftOpen(const CsvText& csv, Diagnostics& diag, std::size_t from) {
  Diagnostics found;
  CsvCursor check = csv.Open();
  CsvRow row;
  while (check.Next(row, found)) {
  }
  if (!found.any()) return false;
  diag.items.resize(std::min(diag.items.size(), from));
  diag.items.push_back(found.items.front());
  return true;
}

// ---- forms ----

struct FieldColumn {
  std::string name;
  Codec codec;
  // Byte position in the record, whose byte 0 is the status.
  int offset = 0;
  // CHOICE: the linked values by record number (empty when deleted/missing).
  std::vector<std::string> choices;
};

struct Context {
  FormDef def;
  std::vector<FieldColumn> fields;
  int usedBytes = 1;
  // The linked forms' data files read for CHOICE texts, before the form's
  // own pass, each with the file read.
  std::vector<std::pair<std::string, FileIdentity>> linkedRead;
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
        const std::string linkedPath = FindInDir(dir, t->name + ".DAT");
        std::optional<FileIdentity> read;
        const auto data = ReadDataFile(linkedPath, t->source, nullptr, &read);
        if (read) ctx.linkedRead.emplace_back(linkedPath, *read);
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
  // The index files are looked for only when the data file has the form's own name; for another
  // file the list is empty.
  if (Upper(BaseOf(dataPath)) != Upper(Stem(frmPath) + ".DAT")) return found;
  const FormDef def = ReadFormDefinition(frmPath, Stem(frmPath));
  for (const FieldDef& f : def.fields) {
    if (f.indexed == 0 || f.indexName.empty()) continue;
    const std::string path = FindInDir(DirOf(dataPath), f.indexName + ".NDX");
    // Two fields can name the same index, and its file is listed once.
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
  // These are effective types, so a copied DATE field counts as kDate. The linked values are not
  // needed here and are not loaded.
  for (const auto& f : LoadContext(frmPath, options, false).fields) types.push_back(f.codec.type);
  return types;
}

void ExportData(const std::string& frmPath, const DataOptions& options, PassOutput& output) {
  const Context ctx = LoadContext(frmPath, options, true);
  const std::string dataPath = DataPathFor(frmPath, options);
  const auto L = static_cast<std::size_t>(ctx.def.recordLength);
  // The records a block at a time, each block's text handed on as it is
  // made, under one read pass: the text is the form between two saves.
  BlockPass pass(dataPath, L, ctx.def.source);
  // Whether a record carries bytes after the last field (a Rest column)
  // must be known for the header: the records are looked at for it first,
  // under the same level.
  bool rest = false;
  if (ctx.usedBytes < static_cast<int>(L)) {
    for (auto block = pass.Next(); !block.empty() && !rest; block = pass.Next()) {
      for (std::size_t at = 0; at < block.size() && !rest; at += L) {
        const std::uint8_t* rec = block.data() + at;
        if (!options.deleted && rec[0] == '!') continue;
        rest = !AllBlanks(rec + ctx.usedBytes, static_cast<int>(L) - ctx.usedBytes);
      }
    }
    pass.Rewind();
  }
  // The text goes out in pieces of about kPiece bytes through one buffer.
  const std::size_t kPiece = output.pieceBytes();
  std::string out;
  out.reserve(kPiece + 4096);
  const auto flush = [&](std::size_t atLeast) {
    if (out.size() < atLeast) return;
    output.Write(out, pass);
    out.clear();
  };
  out += "Record";
  if (options.deleted) out += ",Deleted";
  for (const auto& f : ctx.fields) {
    out += ',';
    AppendCsvCell(out, f.name);
    if (f.codec.type == kChoice) {
      out += ',';
      AppendCsvCell(out, f.name + (options.plainNames ? "_text" : ".text"));
    }
  }
  if (rest) out += ",Rest";
  out += "\r\n";
  std::vector<std::map<int, std::string>> days(ctx.fields.size());
  std::size_t r = 0;
  for (auto block = pass.Next(); !block.empty(); block = pass.Next()) {
    for (std::size_t at = 0; at < block.size(); at += L, ++r) {
      const std::uint8_t* rec = block.data() + at;
      const bool deleted = rec[0] == '!';
      if (deleted && !options.deleted) continue;
      AppendNumber(out, static_cast<long>(r + 1));
      if (options.deleted) {
        out += ',';
        if (deleted)
          out += "yes";
        else if (rec[0] != ' ')
          out += Hex(rec, 1);
      }
      for (std::size_t k = 0; k < ctx.fields.size(); ++k) {
        const FieldColumn& f = ctx.fields[k];
        out += ',';
        AppendExportedCell(out, f.codec, rec + f.offset, days[k]);
        if (f.codec.type == kChoice) {
          out += ',';
          const int n = GetI16(rec + f.offset);
          if (n >= 1 && static_cast<std::size_t>(n) < f.choices.size())
            AppendCsvCell(out, f.choices[static_cast<std::size_t>(n)]);
        }
      }
      if (rest) {
        out += ',';
        const auto n = static_cast<int>(L) - ctx.usedBytes;
        if (!AllBlanks(rec + ctx.usedBytes, n)) out += Hex(rec + ctx.usedBytes, n);
      }
      out += "\r\n";
      flush(kPiece);
    }
  }
  // The last piece only once the pass is known to be sound, and the linked
  // forms read before it are still the files at their names.
  pass.Finish();
  for (const auto& [path, read] : ctx.linkedRead) ConfirmStillNamed(path, read);
  flush(1);
}

void ExportData(const std::string& frmPath, const DataOptions& options, const TextSink& sink) {
  PassOutput output(sink);
  ExportData(frmPath, options, output);
}

std::string ExportData(const std::string& frmPath, const DataOptions& options) {
  std::string text;
  ExportData(frmPath, options, [&](std::string_view piece) { text += piece; });
  return text;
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
  for (std::size_t c = 0; c < header.size; ++c) {
    const std::string& cell = header.cells[c];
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
    // A later CHOICE field replaces this one even if it points into another form, which ends the
    // reach of the earlier one.
    if (f.type == kChoice) choice = k;
    // A field with its own CSV column keeps the imported value and gets no fill.
    if ((f.type != kLinkCopy && f.type != kLinkRef) || seen.contains(static_cast<int>(k))) continue;
    if (!choice || Upper(ctx.def.fields[*choice].linkForm) != Upper(f.linkForm)) continue;
    const std::string name = Upper(f.linkForm);
    if (!IsDosBaseName(name)) continue;
    // Each linked form is read once, and the fills that copy from it share its data bytes.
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
  // Must run after the row's cells are stored, since it reads the record number from the CHOICE
  // field in `rec`. With records of 40 bytes, number 3 starts at byte 80 and needs 120 bytes of
  // data. A number below 1, a record past the end or a deleted one leaves the field blank.
  for (const Fill& fill : fills) {
    const int n = GetI16(rec.data() + ctx.fields[fill.choice].offset);
    const std::size_t at = static_cast<std::size_t>(n - 1) * fill.recordLength;
    if (n < 1 || at + fill.recordLength > fill.data->size() || (*fill.data)[at] == '!') continue;
    const FieldColumn& f = ctx.fields[fill.field];
    const auto width = static_cast<std::size_t>(f.codec.width);
    // A wider linked field is cut to this field's width; a narrower one is padded with spaces.
    for (std::size_t b = 0; b < width; ++b)
      rec[static_cast<std::size_t>(f.offset) + b] =
          b < fill.width ? (*fill.data)[at + fill.from + b] : ' ';
  }
}

// A record with every field as an empty value stores it.
Bytes BlankRecord(const Context& ctx, char status) {
  // Spaces alone would not do: two of them in an INTEGER field read as 0x2020, which is 8224.
  // Storing empty text gives 0 for numbers and the blank day for dates.
  Bytes rec(static_cast<std::size_t>(ctx.def.recordLength), ' ');
  rec[0] = static_cast<std::uint8_t>(status);
  for (const auto& f : ctx.fields) {
    std::string why;
    if (auto bytes = Store(f.codec, "", why))
      std::copy(bytes->begin(), bytes->end(), rec.begin() + f.offset);
  }
  return rec;
}

// A digit-group value written exactly as `pattern` with a digit at each 9:
// its digits, as Grouped takes them. False for anything else.
bool StoreDigitGroups(std::string_view text, std::string_view pattern, int width,
                      std::uint8_t* out) {
  if (text.size() != pattern.size()) return false;
  int n = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '9') {
      if (text[i] != pattern[i]) return false;
    } else if (text[i] < '0' || text[i] > '9' || n >= width) {
      return false;
    } else {
      out[n++] = static_cast<std::uint8_t>(text[i]);
    }
  }
  return n == width;
}

// The usual cells stored in place, with the outcome Store gives them: a
// text of printable ASCII in a field that takes text as it stands, a
// whole number of digits only, a plain decimal number, digit groups as
// the form writes them. False for anything else (left to Store).
bool StorePlain(const FieldColumn& f, const std::string& value, Bytes& rec) {
  std::uint8_t* out = rec.data() + f.offset;
  const int width = f.codec.width;
  switch (f.codec.type) {
    case kInteger: {
      const std::size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
      if (value.size() <= sign || value.size() > sign + 5) return false;
      int v = 0;
      for (std::size_t i = sign; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        v = v * 10 + (value[i] - '0');
      }
      v = sign ? -v : v;
      if (v < -32768 || v > 32767) return false;
      PutI16(out, v);
      return true;
    }
    case kPhone:
      return StoreDigitGroups(value, "(999) 999-9999", width, out);
    case kSsn:
      return StoreDigitGroups(value, "999-99-9999", width, out);
    case kZip:
      if (value.size() == 5 && width == 9 && StoreDigitGroups(value, "99999", 5, out)) {
        std::fill(out + 5, out + 9, static_cast<std::uint8_t>(' '));
        return true;
      }
      return StoreDigitGroups(value, "99999-9999", width, out);
    case kDouble:
    case kMoney: {
      // Digits with at most one point and a sign in front, as from_chars
      // reads them: Real gives the same double.
      if (value.empty() || value.size() > 24 || width != 8) return false;
      for (std::size_t i = 0; i < value.size(); ++i) {
        const char ch = value[i];
        if (!((ch >= '0' && ch <= '9') || ch == '.' || (ch == '-' && i == 0))) return false;
      }
      double v = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || ptr != value.data() + value.size()) return false;
      const auto bits = std::bit_cast<std::uint64_t>(v);
      for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
      return true;
    }
    case kChoice:
    case kSingle:
    case kDate:
    case kToggle:
      return false;
    default: {
      const std::size_t n = value.size();
      if (n > static_cast<std::size_t>(width) || (n > 2 && value[0] == '#' && value[1] == 'x'))
        return false;
      for (const char ch : value) {
        if (ch < 0x20 || ch > 0x7E) return false;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const char ch = value[i];
        out[i] = static_cast<std::uint8_t>(
            f.codec.type == kUpper && ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch);
      }
      std::fill(out + n, out + width, static_cast<std::uint8_t>(' '));
      return true;
    }
  }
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
    if (StorePlain(f, value, rec)) return true;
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

// The new data file as it is made: the kept records (with --append), then
// records base+1 up to the last given, a gap as a deleted record.
class NewRecords {
 public:
  NewRecords(const Context& ctx, const Bytes& existing, bool append, std::size_t rows)
      : L_(static_cast<std::size_t>(ctx.def.recordLength)),
        base_(append ? static_cast<int>(existing.size() / L_) : 0),
        gap_(BlankRecord(ctx, '!')) {
    out_.reserve((static_cast<std::size_t>(base_) + std::min<std::size_t>(rows, 32765)) * L_);
    if (append)
      out_.assign(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(base_ * L_));
  }
  int base() const { return base_; }
  bool has(int number) const {
    const auto i = static_cast<std::size_t>(number - base_ - 1);
    return i < given_.size() && given_[i];
  }
  void put(int number, const Bytes& rec) {
    const auto i = static_cast<std::size_t>(number - base_ - 1);
    while (given_.size() <= i) {
      out_.insert(out_.end(), gap_.begin(), gap_.end());
      given_.push_back(false);
    }
    given_[i] = true;
    std::copy(rec.begin(), rec.end(), out_.begin() + static_cast<std::ptrdiff_t>((base_ + i) * L_));
  }
  Bytes take() { return std::move(out_); }

 private:
  std::size_t L_;
  int base_;
  Bytes gap_;
  Bytes out_;
  std::vector<bool> given_;
};

}  // namespace

namespace {

std::optional<Bytes> ImportRows(const std::string& frmPath, const CsvText& csv,
                                const DataOptions& options, const Bytes& existing,
                                Diagnostics& diag) {
  const Context ctx = LoadContext(frmPath, options, false);
  // A quoted value left open anywhere is the one error reported.
  const std::size_t from = diag.items.size();
  CsvRow header, row;
  CsvCursor in = csv.Open();
  if (!in.Next(header, diag)) {
    if (!diag.any()) diag.add(1, "no header row");
    return std::nullopt;
  }
  std::set<int> seen;
  const std::vector<int> columns = HeaderColumns(ctx, header, seen, diag);
  if (diag.any()) {
    QuoteLeftOpen(csv, diag, from);
    return std::nullopt;
  }
  const std::vector<Fill> fills = LinkedFills(ctx, frmPath, seen);
  const std::map<std::size_t, std::size_t> choiceCounts = ChoiceCounts(ctx, frmPath);
  if (seen.contains(kRecordColumn) && options.append) {
    if (!QuoteLeftOpen(csv, diag, from))
      diag.add(header.line, "a Record column cannot be used with --append");
    return std::nullopt;
  }
  NewRecords records(ctx, existing, options.append, csv.Lines());
  const Bytes blank = BlankRecord(ctx, ' ');
  Bytes rec;
  int next = records.base() + 1;
  while (in.Next(row, diag)) {
    if (row.size != columns.size()) {
      diag.add(row.line, "the row has " + std::to_string(row.size) + " values; the header has " +
                             std::to_string(columns.size()));
      continue;
    }
    rec = blank;
    int number = next;
    bool ok = true;
    for (std::size_t c = 0; c < columns.size(); ++c)
      ok = StoreCell(ctx, columns[c], header.cells[c], row.cells[c], row.line, rec, number, diag) &&
           ok;
    if (!ok || !ChoicesInRange(ctx, choiceCounts, rec, row.line, diag)) continue;
    FillLinked(ctx, fills, rec);
    if (number > 32765) {
      diag.add(row.line, "more than 32765 records");
      continue;
    }
    if (records.has(number)) {
      diag.add(row.line, "record " + std::to_string(number) + " appears twice");
      continue;
    }
    records.put(number, rec);
    next = number + 1;
  }
  if (in.failed()) {
    // Only the open quote: what was found in the rows before it is dropped.
    diag.items.erase(diag.items.begin() + static_cast<std::ptrdiff_t>(from), diag.items.end() - 1);
  }
  if (diag.any()) return std::nullopt;
  return records.take();
}

}  // namespace

std::optional<Bytes> ImportData(const std::string& frmPath, const std::string& csv,
                                const DataOptions& options, const Bytes& existing,
                                Diagnostics& diag) {
  return ImportRows(frmPath, CsvText{csv, {}}, options, existing, diag);
}

std::optional<Bytes> ImportDataFile(const std::string& frmPath, const std::string& csvPath,
                                    const DataOptions& options, const Bytes& existing,
                                    Diagnostics& diag) {
  return ImportRows(frmPath, CsvText{{}, csvPath}, options, existing, diag);
}

}  // namespace vwk::forms
