// Reads the text source of an application, a screen library or a set of
// form definitions into a Source.
#include <algorithm>
#include <map>

#include "tools/vwkforms/authoring/source.h"

namespace vwk::forms {

namespace {

// number counts from 1 and is what diagnostics report; text has no line end.
struct Line {
  int number;
  std::string text;
};

// A line that ends the text rows of a screen early (the rest are blank).
bool EndsText(const std::string& text) {
  // Exact on purpose of keeping screen text intact: "Fields" or "fields " with a blank is an
  // ordinary row, and Renderer relies on the latter.
  return text == "colours" || text == "colors" || text == "fields";
}

// Blank lines and lines starting with '#' are skipped between statements. Screen and colour rows
// are read without this test, so there both count as rows.
bool IsContent(const std::string& text) {
  const std::string t = Trim(text);
  return !t.empty() && t[0] != '#';
}

// "key=value" split; nullopt without '='.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& token) {
  // The first '=' splits, so the value may hold more of them. Only the key is put in upper case:
  // in "fill=a" the case of the symbol matters.
  const auto eq = token.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(Upper(token.substr(0, eq)), token.substr(eq + 1));
}

// A single number stands for both ends: "5" gives (5, 5) and "5-12" gives (5, 12). The order of
// the ends is left to the caller to check.
std::optional<std::pair<int, int>> ParseRange(const std::string& text) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    const auto v = ParseInt(text);
    if (!v) return std::nullopt;
    return std::make_pair(*v, *v);
  }
  const auto a = ParseInt(text.substr(0, dash));
  const auto b = ParseInt(text.substr(dash + 1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

class Parser {
 public:
  Parser(const std::string& text, Diagnostics& diag) : diag_(diag) {
    std::size_t start = 0;
    int number = 1;
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back({number++, std::move(line)});
      if (end == text.size()) break;
      start = end + 1;
    }
    // A final line feed leaves an empty last line, which is dropped. Only one goes: "a\n\n" still
    // yields "a" and an empty line.
    if (!lines_.empty() && lines_.back().text.empty()) lines_.pop_back();
  }

  Source run() {
    // Without a valid header the kind of source is unknown, so nothing further is read. src_ is
    // moved out on return, which limits the object to one run().
    if (!header()) return std::move(src_);
    while (const Line* line = nextContent()) {
      const auto words = SplitWords(line->text);
      const std::string key = Upper(words[0]);
      if (key == "PALETTE") {
        palette(*line);
      } else if (key == "WORD") {
        wordOverride(*line, words, src_.words);
      } else if (key == "FORM" || key == "HELP" || key == "SCREEN") {
        block(*line, words, key);
      } else if (auto kv = KeyValue(words[0]); kv && kv->first == "SIZE" && words.size() == 1) {
        src_.size = number(*line, kv->second, "size");
      } else {
        error(*line, "unknown line: expected palette, form, help, screen or word");
      }
    }
    return std::move(src_);
  }

 private:
  Diagnostics& diag_;
  std::vector<Line> lines_;
  std::size_t pos_ = 0;
  Source src_;
  std::map<char, int> palette_;

  void error(const Line& line, std::string message) { diag_.add(line.number, std::move(message)); }

  // The pointer goes into lines_, which does not change after the constructor, so it stays valid
  // while later lines are read.
  const Line* nextContent() {
    while (pos_ < lines_.size() && !IsContent(lines_[pos_].text)) ++pos_;
    return pos_ < lines_.size() ? &lines_[pos_++] : nullptr;
  }
  // The next content line without taking it.
  const Line* peekContent() {
    std::size_t p = pos_;
    while (p < lines_.size() && !IsContent(lines_[p].text)) ++p;
    return p < lines_.size() ? &lines_[p] : nullptr;
  }
  // Takes a line found by peekContent, along with the blank and comment lines before it. The
  // pointer must come from lines_, as its distance from the start gives the position.
  void skipTo(const Line* line) { pos_ = static_cast<std::size_t>(line - lines_.data()) + 1; }

  // Negative numbers are reported and dropped like unreadable text, so callers get either a value
  // of 0 or more or nothing.
  std::optional<int> number(const Line& line, const std::string& text, const char* what) {
    const auto v = ParseInt(text);
    if (!v || *v < 0) error(line, std::string("bad ") + what + " '" + text + "'");
    return v && *v >= 0 ? v : std::nullopt;
  }

  bool header() {
    const Line* line = nextContent();
    if (!line) {
      diag_.add(0, "empty source: expected 'application NAME', 'library NAME' or 'definitions'");
      return false;
    }
    src_.line = line->number;
    const auto words = SplitWords(line->text);
    const std::string key = Upper(words[0]);
    if (key == "DEFINITIONS" && words.size() == 1) {
      src_.kind = SourceKind::kDefinitions;
      return true;
    }
    if ((key != "APPLICATION" && key != "LIBRARY") || words.size() < 2) {
      error(*line,
            "the source must start with 'application NAME', 'library NAME' or 'definitions'");
      return false;
    }
    src_.kind = key == "LIBRARY" ? SourceKind::kLibrary : SourceKind::kApplication;
    src_.name = words[1];
    // A bad name is reported but kept, so that the rest of the source is still checked.
    if (!IsDosBaseName(src_.name)) {
      error(*line, "'" + src_.name + "' is not a DOS file name of 1 to 8 characters");
    }
    for (std::size_t i = 2; i < words.size(); ++i) {
      const auto kv = KeyValue(words[i]);
      if (kv && kv->first == "MAXWORDS") {
        if (auto v = number(*line, kv->second, "maxwords")) src_.maxWords = *v;
      } else {
        error(*line, "unknown option '" + words[i] + "'");
      }
    }
    return true;
  }

  // Adds to palette_ without clearing it. A later palette may give a symbol a new colour; screens
  // already read keep theirs, because their cells hold colours and not symbols.
  void palette(const Line& head) {
    if (SplitWords(head.text).size() != 1) error(head, "'palette' stands alone on its line");
    for (;;) {
      const Line* line = nextContent();
      if (!line) {
        error(head, "palette without 'end'");
        return;
      }
      const std::string t = Trim(line->text);
      if (Upper(t) == "END") return;
      const auto eq = t.find('=');
      // A line without '=' gives an empty symbol and fails the length test. Characters outside
      // 0x21 to 0x7E are refused whether char is signed or not.
      const std::string symbol = Trim(t.substr(0, eq == std::string::npos ? 0 : eq));
      if (eq == std::string::npos || symbol.size() != 1 || symbol[0] < 0x21 || symbol[0] > 0x7E) {
        error(*line, "expected 'X = colour' with a one-character symbol X");
        continue;
      }
      const auto attr = ParseAttribute(t.substr(eq + 1));
      if (!attr) {
        error(*line, "bad colour '" + Trim(t.substr(eq + 1)) +
                         "': use two hex digits or 'foreground on background [blink]'");
        continue;
      }
      palette_[symbol[0]] = *attr;
    }
  }

  void wordOverride(const Line& line, const std::vector<std::string>& words,
                    std::vector<std::pair<int, int>>& out) {
    std::string rest;
    // The words are joined first, so "word 12=5" and "word 12 = 5" read alike.
    for (std::size_t i = 1; i < words.size(); ++i) rest += words[i];
    const auto eq = rest.find('=');
    const auto index = eq == std::string::npos ? std::nullopt : ParseInt(rest.substr(0, eq));
    const auto value = eq == std::string::npos ? std::nullopt : ParseInt(rest.substr(eq + 1));
    // Both signed and unsigned notation of a 16-bit word is allowed; 65535 and -1 are stored as
    // the same value, -1.
    if (!index || !value || *index < 0 || *value < -32768 || *value > 65535) {
      error(line, "expected 'word INDEX = VALUE'");
      return;
    }
    out.emplace_back(*index, static_cast<std::int16_t>(*value));
  }

  // Reads one form, help or screen with everything below it, in the fixed order text rows, colour
  // map, fields. A form always goes to src_.forms, but to src_.entries only if it has a screen.
  void block(const Line& head, const std::vector<std::string>& words, const std::string& key) {
    if (words.size() < 2) {
      error(head, "expected a name after '" + words[0] + "'");
      return;
    }
    LibEntry entry;
    entry.kind = key == "FORM"   ? EntryKind::kForm
                 : key == "HELP" ? EntryKind::kHelp
                                 : EntryKind::kScreen;
    ScreenImage& img = entry.image;
    img.line = head.number;
    const auto codes = Utf8ToCodes(words[1]);
    if (!codes) error(head, "the name holds a character that code page 437 lacks");
    // If the name cannot be converted, the text as written stands in so that reading can continue
    // after the error.
    const std::string name = Upper(codes.value_or(words[1]));
    if (entry.kind == EntryKind::kScreen) {
      img.name = name;
    } else {
      entry.form = name;
      img.name = entry.kind == EntryKind::kForm ? name : HelpName(name);
    }
    // Geometry and options.
    bool noScreen = false;
    int firstRow = 1, lastRow = 25;
    std::optional<int> offset, cells;
    bool rowsGiven = false;
    std::optional<char> fill;
    for (std::size_t i = 2; i < words.size(); ++i) {
      if (Upper(words[i]) == "NOSCREEN" && entry.kind == EntryKind::kForm) {
        noScreen = true;
        continue;
      }
      const auto kv = KeyValue(words[i]);
      if (!kv) {
        error(head, "unknown option '" + words[i] + "'");
        continue;
      }
      if (kv->first == "ROWS") {
        const auto r = ParseRange(kv->second);
        if (!r || r->first < 1 || r->second < r->first || r->second > 50) {
          error(head, "bad rows '" + kv->second + "': expected FIRST-LAST within 1-50");
        } else {
          firstRow = r->first;
          lastRow = r->second;
          rowsGiven = true;
        }
      } else if (kv->first == "OFFSET") {
        offset = number(head, kv->second, "offset");
        if (offset && *offset > 65535) error(head, "offset above 65535");
      } else if (kv->first == "CELLS") {
        cells = number(head, kv->second, "cell count");
        if (cells && *cells > 32767) error(head, "cell count above 32767");
      } else if (kv->first == "START") {
        img.start = number(head, kv->second, "start");
      } else if (kv->first == "FILL") {
        if (kv->second.size() != 1) {
          error(head, "fill= takes one palette symbol");
        } else {
          fill = kv->second[0];
          // The symbol is looked up at once, so a palette further down does not count.
          if (!palette_.contains(*fill))
            error(head, "fill symbol '" + kv->second + "' is not in the palette");
        }
      } else {
        error(head, "unknown option '" + words[i] + "'");
      }
    }
    if (rowsGiven && (offset || cells)) error(head, "give either rows= or offset= and cells=");
    if (offset.has_value() != cells.has_value() && !rowsGiven) {
      error(head, "offset= and cells= go together");
    }
    if (offset && cells) {
      img.offset = *offset;
      img.cells = *cells;
    } else {
      // A row is 80 cells of 2 bytes: rows=3-4 gives offset 320 and 160 cells. Without any
      // geometry the screen is rows 1-25, which is offset 0 and 2000 cells.
      img.offset = (firstRow - 1) * 160;
      img.cells = (lastRow - firstRow + 1) * 80;
    }
    if (!noScreen) readImage(head, img, fill);
    if (entry.kind == EntryKind::kForm) {
      FormSpec form;
      form.line = head.number;
      form.name = name;
      readFields(head, form);
      src_.forms.push_back(std::move(form));
    }
    // Comes last because img refers into entry until the screen has been read.
    if (!noScreen) src_.entries.push_back(std::move(entry));
  }

  // Gathers the text rows and then the colour rows, each counted from the first row the screen
  // touches, and merges them cell by cell into img.data.
  void readImage(const Line& head, ScreenImage& img, std::optional<char> fill) {
    const int firstCell = img.offset / 2;
    const int firstRow = firstCell / 80;
    const int rows = img.cells == 0 ? 0 : (firstCell + img.cells - 1) / 80 - firstRow + 1;
    std::vector<std::string> text(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      if (pos_ >= lines_.size()) break;        // blank lines at the end of the file
      if (EndsText(lines_[pos_].text)) break;  // the remaining rows are blank
      // The line is taken before it is checked, so a faulty row stays blank but still counts and
      // the rows after it keep their places.
      const Line& line = lines_[pos_++];
      if (line.text.find('\t') != std::string::npos) {
        error(line, "tab in screen text: use blanks");
        continue;
      }
      const auto codes = Utf8ToCodes(line.text);
      if (!codes) {
        error(line, "screen text holds a character that code page 437 lacks");
        continue;
      }
      // Measured after conversion, so a character of several UTF-8 bytes counts as one column.
      if (codes->size() > 80) {
        error(line, "screen line longer than 80 columns (" + std::to_string(codes->size()) + ")");
        continue;
      }
      text[static_cast<std::size_t>(r)] = *codes;
    }
    std::vector<std::string> colours(static_cast<std::size_t>(rows));
    // Looks ahead without taking the line, because the colour map is optional and the next line
    // may belong to the fields or to another block. In capitals the heading is recognised only
    // here, after all text rows; among them it would be screen text.
    if (const Line* next = peekContent();
        next && (Upper(Trim(next->text)) == "COLOURS" || Upper(Trim(next->text)) == "COLORS")) {
      skipTo(next);
      for (int r = 0; r < rows; ++r) {
        if (pos_ >= lines_.size()) break;          // blank lines at the end of the file
        if (lines_[pos_].text == "fields") break;  // the remaining rows take the fill colour
        const Line& line = lines_[pos_++];
        const std::string t = TrimRight(line.text);
        if (t.size() > 80) error(line, "colour line longer than 80 columns");
        // One report is enough for a row, so the check stops at its first unknown symbol.
        for (const char c : t) {
          if (c != ' ' && !palette_.contains(c)) {
            error(line, std::string("colour symbol '") + c + "' is not in the palette");
            break;
          }
        }
        colours[static_cast<std::size_t>(r)] = t;
      }
    }
    bool fillMissing = false;
    img.data.resize(static_cast<std::size_t>(img.cells));
    for (int j = 0; j < img.cells; ++j) {
      const int a = firstCell + j;
      const auto r = static_cast<std::size_t>(a / 80 - firstRow);
      const auto c = static_cast<std::size_t>(a % 80);
      // Short rows are filled with blanks. The cast to 8 bits keeps characters above 0x7F from
      // spreading their sign into the colour byte.
      const std::uint8_t ch = c < text[r].size() ? static_cast<std::uint8_t>(text[r][c]) : 0x20;
      const char sym = c < colours[r].size() ? colours[r][c] : ' ';
      int attr = 0;
      if (sym != ' ' && palette_.contains(sym)) {
        attr = palette_[sym];
      } else if (sym == ' ' && fill) {
        attr = palette_[*fill];
      } else if (sym == ' ') {
        // Only remembered here, so that a screen gets one error instead of one for each uncoloured
        // cell.
        fillMissing = true;
      }
      // Character in the low byte, colour in the high byte: 0x41 with colour 0x1F becomes 0x1F41.
      img.data[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(ch | (attr << 8));
    }
    if (fillMissing) error(head, "cells without a colour: add fill=SYMBOL or a full colour map");
  }

  // The first word decides what a line is, so a field cannot be called "word" or have '=' in its
  // name. "end" closes the block only when alone on its line.
  void readFields(const Line& head, FormSpec& form) {
    const Line* next = peekContent();
    if (!next || Upper(Trim(next->text)) != "FIELDS") {
      error(head, "form " + form.name + " has no 'fields' block");
      return;
    }
    skipTo(next);
    for (;;) {
      const Line* line = nextContent();
      if (!line) {
        // Reported at the 'fields' line, since the search for 'end' has used up the source.
        error(*next, "fields without 'end'");
        return;
      }
      const auto words = SplitWords(line->text);
      const std::string key = Upper(words[0]);
      if (key == "END" && words.size() == 1) return;
      if (key == "WORD") {
        wordOverride(*line, words, form.words);
        continue;
      }
      if (KeyValue(words[0])) {
        formOptions(*line, words, form);
        continue;
      }
      field(*line, words, form);
    }
  }

  // One line may hold several options, and a repeated one replaces the earlier value.
  void formOptions(const Line& line, const std::vector<std::string>& words, FormSpec& form) {
    for (const auto& w : words) {
      const auto kv = KeyValue(w);
      if (kv && kv->first == "RECLEN") {
        form.recordLength = number(line, kv->second, "record length");
      } else if (kv && kv->first == "SIZE") {
        form.size = number(line, kv->second, "size");
      } else if (kv && kv->first == "ORDER" && Upper(kv->second) == "ASIS") {
        form.orderAsIs = true;
      } else if (kv && kv->first == "ORDER" && Upper(kv->second) == "ROWS") {
        form.orderAsIs = false;
      } else {
        error(line, "unknown form option '" + w + "'");
      }
    }
  }

  void field(const Line& line, const std::vector<std::string>& words, FormSpec& form) {
    if (words.size() < 4) {
      error(line, "expected 'NAME ROW FIRST-LAST TYPE [options]'");
      return;
    }
    FieldSpec f;
    f.line = line.number;
    f.name = words[0];
    const auto row = ParseInt(words[1]);
    const auto cols = ParseRange(words[2]);
    if (!row) error(line, "bad row '" + words[1] + "'");
    if (!cols) error(line, "bad columns '" + words[2] + "': expected FIRST-LAST or FIRST");
    f.row = row.value_or(0);
    if (cols) {
      f.first = cols->first;
      f.last = words[2].find('-') == std::string::npos ? 0 : cols->second;  // 0: from the type
    }
    const auto type = TypeFromName(words[3]);
    if (!type) {
      error(line, "unknown field type '" + words[3] + "'");
      return;
    }
    f.type = *type;
    for (std::size_t i = 4; i < words.size(); ++i) {
      if (Upper(words[i]) == "NOENTRY") {
        f.noEntry = true;
        continue;
      }
      const auto kv = KeyValue(words[i]);
      if (!kv) {
        error(line, "unknown field option '" + words[i] + "'");
        continue;
      }
      if (kv->first == "DECIMALS" || kv->first == "DEC") {
        const auto d = ParseInt(kv->second);
        if (!d || *d < 0 || *d > 15) {
          error(line, "bad decimals '" + kv->second + "': 0 to 15");
        } else {
          f.decimals = *d;
        }
      } else if (kv->first == "INDEX") {
        f.indexName = Upper(kv->second);
        if (!IsDosBaseName(f.indexName)) {
          error(line,
                "index name '" + kv->second + "' is not a DOS file name of 1 to 8 characters");
        }
      } else if (kv->first == "LINK") {
        const auto dot = kv->second.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == kv->second.size()) {
          error(line, "expected link=FORM.FIELD");
        } else {
          f.linkForm = Upper(kv->second.substr(0, dot));
          f.linkField = kv->second.substr(dot + 1);
        }
      } else if (kv->first == "TOGGLE") {
        toggle(line, kv->second, f);
      } else if (kv->first == "WAS") {
        // The field's name before a rename: its values are carried over
        // when the form is changed over its records.
        if (kv->second.empty()) {
          error(line, "expected was=OLDNAME");
        } else {
          f.was = kv->second;
        }
      } else if (kv->first == "WIDTH") {
        const auto w = ParseInt(kv->second);
        if (!w || *w < 1 || *w > 32767) {
          error(line, "bad width '" + kv->second + "'");
        } else {
          f.width = *w;
        }
      } else {
        error(line, "unknown field option '" + words[i] + "'");
      }
    }
    form.fields.push_back(std::move(f));
  }

  void toggle(const Line& line, const std::string& value, FieldSpec& f) {
    // A comma selects the numeric form, so "Y,N" is an error and not a pair of characters. Codes
    // follow the 16-bit rule of word values, with 65535 stored as -1.
    if (const auto comma = value.find(','); comma != std::string::npos) {
      const auto a = ParseInt(value.substr(0, comma));
      const auto b = ParseInt(value.substr(comma + 1));
      if (a && b && *a >= -32768 && *a <= 65535 && *b >= -32768 && *b <= 65535) {
        f.toggle[0] = static_cast<std::int16_t>(*a);
        f.toggle[1] = static_cast<std::int16_t>(*b);
        return;
      }
    } else if (const auto codes = Utf8ToCodes(value); codes && codes->size() == 2) {
      // "YN" gives 89 and 78. Going through an unsigned byte keeps codes above 127 positive.
      f.toggle[0] = static_cast<std::uint8_t>((*codes)[0]);
      f.toggle[1] = static_cast<std::uint8_t>((*codes)[1]);
      return;
    }
    error(line, "expected toggle=XY (two characters) or toggle=CODE,CODE");
  }
};

}  // namespace

Source ParseSource(const std::string& text, Diagnostics& diag) {
  return Parser(text, diag).run();
}

std::string HelpName(const std::string& form) {
  return "!" + (form.empty() ? std::string() : form.substr(1));
}

}  // namespace vwk::forms
