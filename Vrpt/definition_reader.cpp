// Reading a definition: its lines, each item through the readers of
// report or label items, then the limits of the whole definition.
#include <optional>

#include "Vrpt/definition.h"
#include "Vrpt/definition_items.h"
#include "Vrpt/definition_words.h"

namespace vwk::report {

namespace {

// The first item: "report FORM" or "labels FORM".
Definition FirstItem(const Items& it, const std::string& path, int line) {
  if (it.keyword != "report" && it.keyword != "labels")
    Fail(path, line, "a definition starts with \"report FORM\" or \"labels FORM\"");
  if (it.words.size() != 1 || !it.options.empty() || !ValidForm(it.words[0].text))
    Fail(path, line, "\"" + it.keyword + "\" takes the name of a form");
  if (it.keyword == "report") {
    ReportDef r;
    r.path = path;
    r.form = UpperName(it.words[0].text);
    return r;
  }
  LabelDef l;
  l.path = path;
  l.form = UpperName(it.words[0].text);
  return l;
}

void CheckLimits(const ReportDef& d, const std::string& path, int last) {
  if (d.columns.empty()) Fail(path, last, "the report has no columns");
  if (d.leftMargin >= d.pageWidth) Fail(path, last, "the left margin leaves no room on the page");
  if (d.pageLength != 0) {
    const int fixed = static_cast<int>(d.titles.size()) + (d.pageHeading ? 2 : 0) +
                      (d.columnHeadings ? 3 : 0) + 4 + d.topMargin + d.bottomMargin +
                      (d.footers.empty() ? 0 : 1 + static_cast<int>(d.footers.size()));
    if (d.pageLength < fixed)
      Fail(path, last,
           "the page length leaves no room for lines: at least " + std::to_string(fixed) +
               " needed");
  }
}

void CheckLimits(const LabelDef& d, const std::string& path, int last) {
  if (d.lines.empty()) Fail(path, last, "the labels have no lines");
  const SheetLayout sheet = LayOutSheet(d);
  if (static_cast<int>(d.lines.size()) > sheet.height)
    Fail(path, d.lines[static_cast<std::size_t>(sheet.height)].line,
         "more lines than the label height (" + std::to_string(sheet.height) + ")");
  const int total = sheet.starts.back() + sheet.width;
  if (total > kMaxPageWidth)
    Fail(path, last,
         "the labels across are " + std::to_string(total) + " columns wide; at most " +
             std::to_string(kMaxPageWidth));
}

}  // namespace

Definition ParseDefinition(std::string_view text, const std::string& path) {
  ItemReader p(path);
  ReportItems reportItems(p);
  LabelItems labelItems(p);
  std::optional<Definition> def;
  bool ended = false;
  int last = 1;  // the last line with an item: faults of the whole definition
  std::size_t at = 0;
  while (at <= text.size()) {
    auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(at, nl - at);
    at = nl + 1;
    ++p.line;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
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
    if (ended) Fail(path, p.line, "text after \"end\"");
    last = p.line;
    const Items it = Split(tokens);
    if (!def) {
      def = FirstItem(it, path, p.line);
    } else if (it.keyword == "end") {
      if (!it.words.empty() || !it.options.empty()) Fail(path, p.line, "\"end\" takes nothing");
      ended = true;
    } else if (auto* r = std::get_if<ReportDef>(&*def)) {
      reportItems.Read(it, *r);
    } else {
      labelItems.Read(it, std::get<LabelDef>(*def));
    }
    if (nl == text.size()) break;
  }
  if (!def) Fail(path, 1, "the definition is empty");
  if (const auto* r = std::get_if<ReportDef>(&*def))
    CheckLimits(*r, path, last);
  else
    CheckLimits(std::get<LabelDef>(*def), path, last);
  return std::move(*def);
}

}  // namespace vwk::report
