/*
 * Reads and writes the line-based text that describes a report or a set of labels, and finds such
 * files beside an application. ParseDefinition cuts the text into lines, Tokens cuts a line into
 * words, Split sorts them into keyword, words and options, and Parser checks them and fills a
 * ReportDef or LabelDef. CheckLimits then tests what can be judged only on the whole. The first
 * fault stops the reading with a ReportError that names the path and line. WriteDefinition
 * produces text in the same grammar, so a change to one side usually needs the matching change to
 * the other.
 */
#include "Vrpt/definition.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "Vrpt/output_file.h"

namespace vwk::report {

namespace {

struct Token {
  std::string text;
  bool quoted = false;  // started with a quote: never split at "="
};

[[noreturn]] void Fail(const std::string& path, int line, const std::string& message) {
  const std::string where = path.empty() ? std::string("(definition)") : path;
  // Line 0: an item given on the command line.
  throw ReportError{where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                    message};
}

// Words separated by blanks; "..." holds blanks, "" inside stands for one
// quote; a quote may also follow "key=".
std::vector<Token> Tokens(std::string_view s, const std::string& path, int line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    // Tested only where a word starts, so "#" inside a word, as in A#1, is an ordinary character.
    if (s[i] == '#') break;  // a comment to the end of the line
    Token t;
    // Only a quote at the very start counts. The word "a=b" in quotes stays one word, while
    // heading="a=b" is still split at its first "=" into the option heading with the value a=b.
    t.quoted = s[i] == '"';
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
      if (s[i] != '"') {
        t.text += s[i++];
        continue;
      }
      ++i;
      for (;;) {
        // Only one line is passed in, so a quoted text cannot run on to the next line.
        if (i >= s.size()) Fail(path, line, "a quoted text has no closing quote");
        if (s[i] == '"') {
          // A doubled quote gives one quote and stays inside the text: "5"" pipe" in the file
          // reads as 5" pipe.
          if (i + 1 < s.size() && s[i + 1] == '"') {
            t.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // Only A to Z change. Bytes from 80h up are left alone, so UTF-8 text passes through whole and
  // the result does not depend on the locale.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string UpperName(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The limit of 80 counts bytes, not characters. Bytes from 80h up are accepted so that names with
// accented letters in UTF-8 pass.
bool ValidName(std::string_view s) {
  if (s.empty() || s.size() > 80) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  });
}

bool ValidForm(std::string_view s) {
  // A form's name follows the DOS base name limits: at most eight bytes, with no blank, dot or
  // character reserved in paths.
  if (s.empty() || s.size() > 8) return false;
  return std::none_of(s.begin(), s.end(), [](char c) {
    return c <= ' ' || std::string_view("\".*+,/:;<=>?[\\]|").find(c) != std::string_view::npos;
  });
}

// Reads one line's items: the keyword, plain words and key=value options.
struct Items {
  std::string keyword;
  std::vector<Token> words;                                  // after the keyword
  std::vector<std::pair<std::string, std::string>> options;  // key (lower case), value
};

Items Split(const std::vector<Token>& tokens) {
  Items it;
  // Needs at least one token; ParseDefinition skips lines that have none before calling.
  it.keyword = Lower(tokens[0].text);
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const auto eq = t.quoted ? std::string::npos : t.text.find('=');
    // An "=" in first place makes no option, so =5 stays a word. "heading=" is an option with an
    // empty value.
    if (eq != std::string::npos && eq > 0)
      it.options.emplace_back(Lower(t.text.substr(0, eq)), t.text.substr(eq + 1));
    else
      it.words.push_back(t);
  }
  return it;
}

// Turns the split items of one line into fields of a definition, with a method for each kind of
// item. It remembers only the path and the current line, both for messages; the definition being
// filled is passed in by the caller.
class Parser {
 public:
  Parser(const std::string& path) : path_(path) {}

  int Number(std::string_view value, int low, int high, const std::string& what) {
    int v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // The whole value must be used up, so "12x" and an empty value fail, as does a number too
    // large for an int. A leading "+" is not accepted either.
    if (ec != std::errc() || end != value.data() + value.size() || v < low || v > high)
      Fail(path_, line,
           what + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not \"" + std::string(value) + "\"");
    return v;
  }

  bool OnOff(const Items& it) {
    if (it.words.size() != 1 || !it.options.empty())
      Fail(path_, line, "\"" + it.keyword + "\" takes on or off");
    const std::string w = Lower(it.words[0].text);
    if (w == "on" || w == "yes") return true;
    if (w == "off" || w == "no") return false;
    Fail(path_, line, "\"" + it.keyword + "\" takes on or off, not \"" + it.words[0].text + "\"");
  }

  // Returns the name as written, without checking that the form has such a field; only the
  // characters and the length are tested here.
  std::string Field(const Items& it, std::size_t i = 0) {
    if (it.words.size() <= i) Fail(path_, line, "\"" + it.keyword + "\" needs a field name");
    const std::string& f = it.words[i].text;
    if (!ValidName(f)) Fail(path_, line, "\"" + f + "\" is not a field name");
    return f;
  }

  // Names the first word too many, where n is how many words the item may have after its keyword.
  void NoWordsAfter(const Items& it, std::size_t n) {
    if (it.words.size() > n)
      Fail(path_, line, "unexpected \"" + it.words[n].text + "\" after \"" + it.keyword + "\"");
  }

  [[noreturn]] void UnknownOption(const Items& it, const std::string& key) {
    Fail(path_, line, "\"" + it.keyword + "\" has no option \"" + key + "\"");
  }

  SortKey Sort(const Items& it) {
    SortKey k;
    k.field = Field(it);
    k.line = line;
    // The direction is optional; without it the key keeps the default of SortKey.
    if (it.words.size() > 1) {
      const std::string w = Lower(it.words[1].text);
      if (w == "descending" || w == "desc")
        k.descending = true;
      else if (w != "ascending" && w != "asc")
        Fail(path_, line, "a sort is ascending or descending, not \"" + it.words[1].text + "\"");
    }
    NoWordsAfter(it, 2);
    if (!it.options.empty()) UnknownOption(it, it.options[0].first);
    return k;
  }

  CriterionDef Where(const Items& it) {
    CriterionDef c;
    c.field = Field(it);
    c.line = line;
    // A criterion such as >=100 must be in quotes: bare, it holds an "=" after its first
    // character, so Split makes it an option and this test refuses it.
    if (it.words.size() != 2 || !it.options.empty())
      Fail(path_, line, "\"where\" takes a field and a criterion in quotes: where State \"OH\"");
    c.text = it.words[1].text;
    if (c.text.find_first_not_of(' ') == std::string::npos)
      Fail(path_, line, "the criterion is empty");
    return c;
  }

  // Handles the items that reports and labels share. True means the line is done and the caller
  // must stop; false leaves it to the caller's own keywords.
  bool Common(const Items& it, std::vector<SortKey>& sort, std::vector<CriterionDef>& where) {
    if (it.keyword == "sort") {
      // Each sort line adds one key, in the order of the file, so the limit is tested before
      // adding.
      if (static_cast<int>(sort.size()) >= kMaxSort)
        Fail(path_, line, "at most " + std::to_string(kMaxSort) + " sort fields");
      sort.push_back(Sort(it));
      return true;
    }
    if (it.keyword == "where") {
      where.push_back(Where(it));
      return true;
    }
    return false;
  }

  void PageItem(const Items& it, ReportDef& d) {
    NoWordsAfter(it, 0);
    for (const auto& [key, value] : it.options) {
      if (key == "length") {
        // Exactly "0" is let past the range and later exempts the report from the page length test
        // in CheckLimits. "00" goes to Number and fails, being below 10.
        d.pageLength = value == "0" ? 0 : Number(value, 10, 999, "the page length");
      } else if (key == "width") {
        d.pageWidth = Number(value, 20, kMaxPageWidth, "the page width");
      } else if (key == "margin") {
        d.leftMargin = Number(value, 0, 60, "the left margin");
      } else {
        UnknownOption(it, key);
      }
    }
  }

  void EjectItem(const Items& it, ReportDef& d) {
    if (it.words.empty() || !it.options.empty())
      Fail(path_, line, "\"eject\" takes before, after or none");
    // Both are cleared first, so an eject line replaces an earlier one, and "none" needs no action
    // of its own.
    d.ejectBefore = d.ejectAfter = false;
    for (const auto& w : it.words) {
      const std::string v = Lower(w.text);
      if (v == "before")
        d.ejectBefore = true;
      else if (v == "after")
        d.ejectAfter = true;
      else if (v != "none")
        Fail(path_, line, "\"eject\" takes before, after or none, not \"" + w.text + "\"");
    }
  }

  ColumnDef Column(const Items& it) {
    ColumnDef c;
    c.field = Field(it);
    c.line = line;
    // Word 0 is the field, so the statistics start at word 1. Each sets one bit, so several may be
    // given and a repeated one changes nothing: "column Amount sum avg" sets two bits.
    for (std::size_t i = 1; i < it.words.size(); ++i) {
      const std::string w = Lower(it.words[i].text);
      if (w == "sum" || w == "total")
        c.stats |= kStatSum;
      else if (w == "avg" || w == "average")
        c.stats |= kStatAverage;
      else if (w == "min" || w == "minimum")
        c.stats |= kStatMinimum;
      else if (w == "max" || w == "maximum")
        c.stats |= kStatMaximum;
      else if (w == "count")
        c.stats |= kStatCount;
      else
        Fail(path_, line,
             "a column takes sum, avg, min, max or count, not \"" + it.words[i].text + "\"");
    }
    for (const auto& [key, value] : it.options) {
      if (key == "heading")
        c.heading = value;
      else if (key == "width")
        c.width = Number(value, 1, kMaxPageWidth, "a column width");
      else
        UnknownOption(it, key);
    }
    return c;
  }

  GroupDef Group(const Items& it) {
    GroupDef g;
    g.field = Field(it);
    g.line = line;
    // The only plain word allowed after the field is eject; the header and footer texts come as
    // options.
    for (std::size_t i = 1; i < it.words.size(); ++i) {
      if (Lower(it.words[i].text) != "eject")
        Fail(path_, line,
             "a group takes eject, header= and footer=, not \"" + it.words[i].text + "\"");
      g.ejectAfter = true;
    }
    for (const auto& [key, value] : it.options) {
      if (key == "header")
        g.header = value;
      else if (key == "footer")
        g.footer = value;
      else
        UnknownOption(it, key);
    }
    return g;
  }

  void ReportLine(const Items& it, ReportDef& d) {
    const std::string& k = it.keyword;
    // The shared items come first; what is left must match a keyword below or it is refused as
    // unknown, so a misspelt item is not skipped silently.
    if (Common(it, d.sort, d.where)) return;
    if (k == "title") {
      if (it.words.size() != 1 || !it.options.empty())
        Fail(path_, line, "\"title\" takes one text in quotes");
      if (d.titles.size() >= 5) Fail(path_, line, "at most 5 title lines");
      d.titles.push_back(it.words[0].text);
    } else if (k == "page") {
      PageItem(it, d);
    } else if (k == "heading") {
      d.pageHeading = OnOff(it);
    } else if (k == "headings") {
      d.columnHeadings = OnOff(it);
    } else if (k == "spacing") {
      // A missing or second word gives an empty string here, so one test refuses both a wrong
      // count and a wrong word.
      const std::string w = it.words.size() == 1 ? Lower(it.words[0].text) : "";
      if ((w != "single" && w != "double") || !it.options.empty())
        Fail(path_, line, "\"spacing\" is single or double");
      d.doubleSpaced = w == "double";
    } else if (k == "summary") {
      d.summaryOnly = OnOff(it);
    } else if (k == "totals") {
      d.grandTotals = OnOff(it);
    } else if (k == "count") {
      d.countRecords = OnOff(it);
    } else if (k == "eject") {
      EjectItem(it, d);
    } else if (k == "column") {
      ColumnDef c = Column(it);
      if (d.columns.size() >= 40) Fail(path_, line, "at most 40 columns");
      d.columns.push_back(std::move(c));
    } else if (k == "group") {
      // The order of the group lines is the order of the levels, since each is added at the end.
      if (static_cast<int>(d.groups.size()) >= kMaxGroups)
        Fail(path_, line, "at most " + std::to_string(kMaxGroups) + " group levels");
      d.groups.push_back(Group(it));
    } else {
      Fail(path_, line, "unknown item \"" + it.keyword + "\" in a report");
    }
  }

  void LabelLineItem(const Items& it, LabelDef& d) {
    const std::string& k = it.keyword;
    if (Common(it, d.sort, d.where)) return;
    // Both keywords accept the same options, so "size across=3" works as well as "layout
    // across=3". WriteDefinition divides them between the two lines.
    if (k == "size" || k == "layout") {
      NoWordsAfter(it, 0);
      for (const auto& [key, value] : it.options) {
        if (key == "width")
          d.width = Number(value, 1, kMaxPageWidth, "the label width");
        else if (key == "height")
          d.height = Number(value, 1, 60, "the label height");
        else if (key == "across")
          d.across = Number(value, 1, 10, "labels across");
        else if (key == "spaces")
          d.spacesBetween = Number(value, 0, 60, "the spaces between labels");
        else if (key == "lines")
          d.linesBetween = Number(value, 0, 20, "the lines between labels");
        else if (key == "margin")
          d.leftMargin = Number(value, 0, 60, "the left margin");
        else
          UnknownOption(it, key);
      }
    } else if (k == "closeup") {
      d.closeUp = OnOff(it);
    } else if (k == "line") {
      if (it.words.size() > 1 || !it.options.empty())
        Fail(path_, line, "\"line\" takes one text in quotes");
      if (d.lines.size() >= 60) Fail(path_, line, "at most 60 lines on a label");
      LabelLine l;
      // "line" without a text is allowed and adds a blank line to the label.
      l.text = it.words.empty() ? std::string() : it.words[0].text;
      // Keeps the line number so that CheckLimits can point at the first line that does not fit
      // the label height.
      l.line = line;
      CheckBraces(l.text);
      d.lines.push_back(std::move(l));
    } else {
      Fail(path_, line, "unknown item \"" + it.keyword + "\" in labels");
    }
  }

  // Checks the text of a label line, where {Name} stands for a field and a doubled brace for the
  // brace itself. In "{{x}} {City}" the doubled braces are stepped over and only City is tested as
  // a name.
  void CheckBraces(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '{') {
        if (i + 1 < s.size() && s[i + 1] == '{') {
          ++i;
          continue;
        }
        const auto close = s.find('}', i);
        if (close == std::string_view::npos) Fail(path_, line, "a \"{\" has no closing \"}\"");
        const std::string_view name = s.substr(i + 1, close - i - 1);
        if (!ValidName(name))
          Fail(path_, line, "\"{" + std::string(name) + "}\" does not name a field");
        // Goes on from the closing brace, so that it is not met again as a stray "}".
        i = close;
      } else if (s[i] == '}') {
        if (i + 1 < s.size() && s[i + 1] == '}') {
          ++i;
          continue;
        }
        Fail(path_, line, "a \"}\" without \"{\" (write \"}}\" for the character)");
      }
    }
  }

  // ParseDefinition raises this for each line before any item is read; the messages and the line
  // stored with sort keys, criteria, columns, groups and label lines come from it.
  int line = 0;

 private:
  // A reference, not a copy: the string given to the constructor must outlive the parser.
  const std::string& path_;
};

// Runs after the last line, because page settings, titles and columns may come in any order.
// `last` is the line to blame when no single line is at fault.
void CheckLimits(const ReportDef& d, const std::string& path, int last) {
  if (d.columns.empty()) Fail(path, last, "the report has no columns");
  if (d.leftMargin >= d.pageWidth) Fail(path, last, "the left margin leaves no room on the page");
  if (d.pageLength != 0) {
    // Adds up the lines a page uses before any record: one title with both headings on gives 1 + 2
    // + 3 + 4 = 10, so a page length of 10 just passes.
    const int fixed = static_cast<int>(d.titles.size()) + (d.pageHeading ? 2 : 0) +
                      (d.columnHeadings ? 3 : 0) + 4;
    if (d.pageLength < fixed)
      Fail(path, last,
           "the page length leaves no room for lines: at least " + std::to_string(fixed) +
               " needed");
  }
}

void CheckLimits(const LabelDef& d, const std::string& path, int last) {
  if (d.lines.empty()) Fail(path, last, "the labels have no lines");
  // With more lines than the height, the index `height` is the first line too many and surely
  // exists; its own line number goes into the message.
  if (static_cast<int>(d.lines.size()) > d.height)
    Fail(path, d.lines[static_cast<std::size_t>(d.height)].line,
         "more lines than the label height (" + std::to_string(d.height) + ")");
  // There is one gap fewer than there are labels: margin 2, three labels of 30 and gaps of 4 make
  // 2 + 90 + 8 = 100 columns.
  const int total = d.leftMargin + d.across * d.width + (d.across - 1) * d.spacesBetween;
  if (total > kMaxPageWidth)
    Fail(path, last,
         "the labels across are " + std::to_string(total) + " columns wide; at most " +
             std::to_string(kMaxPageWidth));
}

// A value as it is written: in quotes when it holds blanks, quotes, "=",
// "#", or is empty.
std::string Quote(std::string_view s) {
  // These are the characters that would end a word, open a quoted text, split an option or start a
  // comment in Tokens and Split. An empty text needs quotes to be seen as a word.
  const bool plain = !s.empty() && s.find_first_of(" \t\"=#") == std::string_view::npos;
  if (plain) return std::string(s);
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string OnOffWord(bool b) {
  return b ? "on" : "off";
}

void WriteCommon(std::ostringstream& o, const std::vector<SortKey>& sort,
                 const std::vector<CriterionDef>& where) {
  // Keys are written in their order in the vector, which ParseDefinition restores by adding them
  // line by line.
  for (const auto& k : sort)
    o << "sort " << Quote(k.field) << (k.descending ? " descending" : "") << "\n";
  for (const auto& c : where)
    o << "where " << Quote(c.field) << " \"" <<
        [&] {
          // The criterion gets quotes in each case, even when Quote would leave it bare; only the
          // quotes within it need doubling.
          std::string t;
          for (const char ch : c.text) {
            if (ch == '"') t += '"';
            t += ch;
          }
          return t;
        }()
      << "\"\n";
}

}  // namespace

// The first item fixes the kind of definition, and the later lines go to ReportLine or
// LabelLineItem accordingly. Returns only a definition that has passed CheckLimits; otherwise it
// throws ReportError.
Definition ParseDefinition(std::string_view text, const std::string& path) {
  Parser p(path);
  std::optional<Definition> def;
  bool ended = false;
  int last = 1;  // the last line with an item: faults of the whole definition
  std::size_t at = 0;
  // Equality lets an empty text, or the empty piece after a final newline, go through once; the
  // tests against nl then leave the loop.
  while (at <= text.size()) {
    auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(at, nl - at);
    at = nl + 1;
    // Counted before anything is checked or skipped, so blank and comment lines keep the numbers
    // in step with an editor's.
    ++p.line;
    // Drops the CR of a CRLF ending before the control character test, which would refuse it.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // A UTF-8 byte order mark is removed from the first line, as it would otherwise become part of
    // the keyword.
    if (p.line == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    // Text only: a control character (a lone CR among them) would not be
    // written back as it was read.
    for (const char c : raw)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
        Fail(path, p.line,
             "a control character (code " + std::to_string(static_cast<unsigned char>(c)) + ")");
    const std::vector<Token> tokens = Tokens(raw, path, p.line);
    if (tokens.empty()) {
      if (nl == text.size()) break;
      continue;
    }
    // Blank and comment lines were passed over above, so they may still follow "end"; any other
    // item may not.
    if (ended) Fail(path, p.line, "text after \"end\"");
    last = p.line;
    const Items it = Split(tokens);
    if (!def) {
      if (it.keyword != "report" && it.keyword != "labels")
        Fail(path, p.line, "a definition starts with \"report FORM\" or \"labels FORM\"");
      // Exactly one valid form name is required. It is stored in capitals, so "report orders" and
      // "report ORDERS" name the same form.
      if (it.words.size() != 1 || !it.options.empty() || !ValidForm(it.words[0].text))
        Fail(path, p.line, "\"" + it.keyword + "\" takes the name of a form");
      if (it.keyword == "report") {
        ReportDef r;
        r.path = path;
        r.form = UpperName(it.words[0].text);
        def = std::move(r);
      } else {
        LabelDef l;
        l.path = path;
        l.form = UpperName(it.words[0].text);
        def = std::move(l);
      }
    } else if (it.keyword == "end") {
      if (!it.words.empty() || !it.options.empty()) Fail(path, p.line, "\"end\" takes nothing");
      // Only notes that later items must be refused; the loop reads on to check the remaining
      // lines.
      ended = true;
    } else if (auto* r = std::get_if<ReportDef>(&*def)) {
      p.ReportLine(it, *r);
    } else {
      p.LabelLineItem(it, std::get<LabelDef>(*def));
    }
    if (nl == text.size()) break;
  }
  // Reached with nothing set when the text holds only blanks and comments.
  if (!def) Fail(path, 1, "the definition is empty");
  if (const auto* r = std::get_if<ReportDef>(&*def))
    CheckLimits(*r, path, last);
  else
    CheckLimits(std::get<LabelDef>(*def), path, last);
  return std::move(*def);
}

// The order of the lines is fixed and does not follow the file that was read; comments and blank
// lines of that file are not kept in a definition and so are not written.
std::string WriteDefinition(const Definition& def) {
  std::ostringstream o;
  if (const auto* r = std::get_if<ReportDef>(&def)) {
    // A fresh report supplies the defaults: heading, headings, totals and count are written only
    // where they differ from it, so a changed default also changes what files without those lines
    // mean.
    const ReportDef d0;
    o << "report " << r->form << "\n";
    for (const auto& t : r->titles) o << "title " << Quote(t) << "\n";
    // Written in full each time, so the page layout does not depend on the defaults in force when
    // the file is read again.
    o << "page length=" << r->pageLength << " width=" << r->pageWidth << " margin=" << r->leftMargin
      << "\n";
    if (r->pageHeading != d0.pageHeading) o << "heading " << OnOffWord(r->pageHeading) << "\n";
    if (r->columnHeadings != d0.columnHeadings)
      o << "headings " << OnOffWord(r->columnHeadings) << "\n";
    if (r->doubleSpaced) o << "spacing double\n";
    if (r->summaryOnly) o << "summary on\n";
    if (r->grandTotals != d0.grandTotals) o << "totals " << OnOffWord(r->grandTotals) << "\n";
    if (r->countRecords != d0.countRecords) o << "count " << OnOffWord(r->countRecords) << "\n";
    if (r->ejectBefore || r->ejectAfter)
      o << "eject" << (r->ejectBefore ? " before" : "") << (r->ejectAfter ? " after" : "") << "\n";
    for (const auto& c : r->columns) {
      o << "column " << Quote(c.field);
      if (!c.heading.empty()) o << " heading=" << Quote(c.heading);
      // 0 means that no width was chosen. It must be left out, because Column accepts widths from
      // 1 up only.
      if (c.width != 0) o << " width=" << c.width;
      if (c.stats & kStatSum) o << " sum";
      if (c.stats & kStatAverage) o << " avg";
      if (c.stats & kStatMinimum) o << " min";
      if (c.stats & kStatMaximum) o << " max";
      if (c.stats & kStatCount) o << " count";
      o << "\n";
    }
    WriteCommon(o, r->sort, r->where);
    // Written from the first level to the last, since their order carries the nesting.
    for (const auto& g : r->groups) {
      o << "group " << Quote(g.field);
      if (!g.header.empty()) o << " header=" << Quote(g.header);
      if (!g.footer.empty()) o << " footer=" << Quote(g.footer);
      if (g.ejectAfter) o << " eject";
      o << "\n";
    }
  } else {
    const auto& l = std::get<LabelDef>(def);
    o << "labels " << l.form << "\n";
    o << "size width=" << l.width << " height=" << l.height << "\n";
    o << "layout across=" << l.across << " spaces=" << l.spacesBetween
      << " lines=" << l.linesBetween << " margin=" << l.leftMargin << "\n";
    if (!l.closeUp) o << "closeup off\n";
    // A blank label line is written as a pair of quotes, which reads back as an empty text.
    for (const auto& line : l.lines) o << "line " << Quote(line.text) << "\n";
    WriteCommon(o, l.sort, l.where);
  }
  o << "end\n";
  return o.str();
}

std::vector<DefinitionFile> ListDefinitions(const std::string& appPath) {
  namespace fs = std::filesystem;
  std::vector<DefinitionFile> out;
  fs::path dir = fs::path(appPath).parent_path();
  // An application given as a bare file name has no parent path; its definitions are then looked
  // for in the current directory.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  // A directory that cannot be opened, or an error on the way, ends the search without throwing;
  // the entries found so far are returned.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const std::string upper = UpperName(file);
    const bool report = upper.ends_with(kReportExtension);
    const bool labels = upper.ends_with(kLabelExtension);
    if (!report && !labels) continue;
    // A separate code, so that trouble with one entry does not stop the loop, which tests `ec`.
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    DefinitionFile f;
    // Cuts four characters, so both extensions must be a dot and three letters. The name is in
    // capitals, which LoadDefinition relies on when comparing.
    f.name = upper.substr(0, upper.size() - 4);
    f.path = it->path().string();
    // Taken from the extension for now, so that a file that cannot be parsed still has a kind; the
    // content decides once it is read.
    f.labels = labels;
    try {
      const Definition d = ParseDefinition(ReadDefinitionText(f.path), f.path);
      f.form = std::visit([](const auto& x) { return x.form; }, d);
      f.labels = std::holds_alternative<LabelDef>(d);
    } catch (const ReportError& e) {
      // A faulty file stays in the list with its message and an unfilled form, so one bad
      // definition does not hide the others.
      f.error = e.message;
    }
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(),
            [](const DefinitionFile& a, const DefinitionFile& b) { return a.name < b.name; });
  return out;
}

Definition LoadDefinition(const std::string& appPath, const std::string& name) {
  // The name is matched in any case of letters but must come without its extension, as the list
  // holds bare names.
  const std::string base = UpperName(name);
  for (const auto& f : ListDefinitions(appPath)) {
    if (f.name != base) continue;
    // The file is read and parsed again because the list keeps no definition. A fault that
    // ListDefinitions only noted is thrown from here.
    return ParseDefinition(ReadDefinitionText(f.path), f.path);
  }
  throw ReportError{"no report or labels named " + base + " beside " + appPath};
}

void SaveDefinition(const Definition& def, const std::string& path) {
  // The text is complete before the file is touched. The target is `path`, whatever path the
  // definition itself carries.
  WriteFileReplacing(path, WriteDefinition(def), true);
}

}  // namespace vwk::report
