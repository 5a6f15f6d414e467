// Definitions written back as text: the items ParseDefinition reads into
// the same structs, items left at their defaults left out.
#include <sstream>

#include "Vrpt/definition.h"

namespace vwk::report {

namespace {

// A value as it is written: in quotes when it holds blanks, quotes, "=",
// "#", or is empty.
std::string Quote(std::string_view s) {
  const bool plain = !s.empty() && s.find_first_of(" \t\"=#") == std::string_view::npos;
  if (plain) return std::string(s);
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A text in quotes whatever it holds: a question or criterion that is one word
// would otherwise read back as that word alone.
std::string QuoteAlways(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

const char* PartWord(GroupPart p) {
  switch (p) {
    case GroupPart::kMonth:
      return "month";
    case GroupPart::kQuarter:
      return "quarter";
    case GroupPart::kYear:
      return "year";
    default:
      return "";
  }
}

std::string OnOffWord(bool b) {
  return b ? "on" : "off";
}

void WriteCommon(std::ostringstream& o, const std::vector<SortKey>& sort,
                 const std::vector<CriterionDef>& where, const std::vector<AskDef>& asks,
                 const PaperDef& paper) {
  for (const auto& a : asks) o << "ask " << Quote(a.field) << " " << QuoteAlways(a.prompt) << "\n";
  if (!paper.size.empty() || !paper.margin.empty()) {
    o << "paper";
    if (!paper.size.empty()) o << " " << paper.size;
    if (!paper.margin.empty()) o << " margin=" << Quote(paper.margin);
    o << "\n";
  }
  for (const auto& k : sort)
    o << "sort " << Quote(k.field) << (k.descending ? " descending" : "") << "\n";
  for (const auto& c : where)
    o << "where " << Quote(c.field) << " \"" <<
        [&] {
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

std::string WriteDefinition(const Definition& def) {
  std::ostringstream o;
  if (const auto* r = std::get_if<ReportDef>(&def)) {
    const ReportDef d0;
    o << "report " << r->form << "\n";
    for (const auto& t : r->titles) o << "title " << Quote(t) << "\n";
    o << "page length=" << r->pageLength << " width=" << r->pageWidth
      << " margin=" << r->leftMargin;
    if (r->topMargin) o << " top=" << r->topMargin;
    if (r->bottomMargin) o << " bottom=" << r->bottomMargin;
    o << "\n";
    for (const auto& f : r->footers) o << "footer " << Quote(f) << "\n";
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
      if (c.expression.empty())
        o << "column " << Quote(c.field);
      else
        o << "compute " << Quote(c.field) << " " << QuoteAlways(c.expression);
      if (!c.heading.empty()) o << " heading=" << Quote(c.heading);
      if (c.width != 0) o << " width=" << c.width;
      if (c.decimals >= 0) o << " decimals=" << c.decimals;
      if (c.kind == ColumnKind::kPercentGroup) o << " percent=group";
      if (c.kind == ColumnKind::kPercentTotal) o << " percent=total";
      if (c.kind == ColumnKind::kRunning) o << " running=report";
      if (c.kind == ColumnKind::kRunningGroup) o << " running=group";
      if (c.suppress) o << " suppress";
      if (c.stats & kStatSum) o << " sum";
      if (c.stats & kStatAverage) o << " avg";
      if (c.stats & kStatMinimum) o << " min";
      if (c.stats & kStatMaximum) o << " max";
      if (c.stats & kStatCount) o << " count";
      o << "\n";
    }
    WriteCommon(o, r->sort, r->where, r->asks, r->paper);
    for (const auto& g : r->groups) {
      o << "group " << Quote(g.field);
      if (!g.header.empty()) o << " header=" << Quote(g.header);
      if (!g.footer.empty()) o << " footer=" << Quote(g.footer);
      if (g.part == GroupPart::kFirst) o << " first=" << g.first;
      if (g.part != GroupPart::kWhole && g.part != GroupPart::kFirst)
        o << " by=" << PartWord(g.part);
      if (g.ejectAfter) o << " eject";
      o << "\n";
    }
  } else {
    const auto& l = std::get<LabelDef>(def);
    o << "labels " << l.form << "\n";
    o << "size width=" << l.width << " height=" << l.height << "\n";
    o << "layout across=" << l.across << " spaces=" << l.spacesBetween
      << " lines=" << l.linesBetween << " margin=" << l.leftMargin;
    if (l.down) o << " down=" << l.down;
    if (l.topLines) o << " top=" << l.topLines;
    o << "\n";
    if (!l.sheet.empty()) o << "sheet " << l.sheet << (l.cpi == 12 ? " cpi=12" : "") << "\n";
    if (!l.closeUp) o << "closeup off\n";
    for (const auto& line : l.lines) o << "line " << Quote(line.text) << "\n";
    WriteCommon(o, l.sort, l.where, l.asks, l.paper);
  }
  o << "end\n";
  return o.str();
}

}  // namespace vwk::report
