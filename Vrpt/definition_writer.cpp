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

std::string OnOffWord(bool b) {
  return b ? "on" : "off";
}

void WriteCommon(std::ostringstream& o, const std::vector<SortKey>& sort,
                 const std::vector<CriterionDef>& where) {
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
      if (c.width != 0) o << " width=" << c.width;
      if (c.stats & kStatSum) o << " sum";
      if (c.stats & kStatAverage) o << " avg";
      if (c.stats & kStatMinimum) o << " min";
      if (c.stats & kStatMaximum) o << " max";
      if (c.stats & kStatCount) o << " count";
      o << "\n";
    }
    WriteCommon(o, r->sort, r->where);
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
    for (const auto& line : l.lines) o << "line " << Quote(line.text) << "\n";
    WriteCommon(o, l.sort, l.where);
  }
  o << "end\n";
  return o.str();
}

}  // namespace vwk::report
