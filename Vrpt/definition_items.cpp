#include "Vrpt/definition_items.h"

#include <charconv>

#include "Vrpt/expression.h"

namespace vwk::report {

// ---- what items of both kinds read ----

int ItemReader::Number(std::string_view value, int low, int high, const std::string& what) {
  int v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || v < low || v > high)
    Fault(what + " must be a whole number from " + std::to_string(low) + " to " +
          std::to_string(high) + ", not \"" + std::string(value) + "\"");
  return v;
}

bool ItemReader::OnOff(const Items& it) {
  if (it.words.size() != 1 || !it.options.empty()) Fault("\"" + it.keyword + "\" takes on or off");
  const std::string w = Lower(it.words[0].text);
  if (w == "on" || w == "yes") return true;
  if (w == "off" || w == "no") return false;
  Fault("\"" + it.keyword + "\" takes on or off, not \"" + it.words[0].text + "\"");
}

std::string ItemReader::Field(const Items& it, std::size_t i) {
  if (it.words.size() <= i) Fault("\"" + it.keyword + "\" needs a field name");
  const std::string& f = it.words[i].text;
  if (!ValidName(f)) Fault("\"" + f + "\" is not a field name");
  return f;
}

void ItemReader::NoWordsAfter(const Items& it, std::size_t n) {
  if (it.words.size() > n)
    Fault("unexpected \"" + it.words[n].text + "\" after \"" + it.keyword + "\"");
}

void ItemReader::UnknownOption(const Items& it, const std::string& key) {
  Fault("\"" + it.keyword + "\" has no option \"" + key + "\"");
}

SortKey ItemReader::Sort(const Items& it) {
  SortKey k;
  k.field = Field(it);
  k.line = line;
  if (it.words.size() > 1) {
    const std::string w = Lower(it.words[1].text);
    if (w == "descending" || w == "desc")
      k.descending = true;
    else if (w != "ascending" && w != "asc")
      Fault("a sort is ascending or descending, not \"" + it.words[1].text + "\"");
  }
  NoWordsAfter(it, 2);
  if (!it.options.empty()) UnknownOption(it, it.options[0].first);
  return k;
}

CriterionDef ItemReader::Where(const Items& it) {
  CriterionDef c;
  c.field = Field(it);
  c.line = line;
  if (it.words.size() != 2 || !it.options.empty())
    Fault("\"where\" takes a field and a criterion in quotes: where State \"OH\"");
  c.text = it.words[1].text;
  if (c.text.find_first_not_of(' ') == std::string::npos) Fault("the criterion is empty");
  return c;
}

bool ItemReader::Common(const Items& it, std::vector<SortKey>& sort,
                        std::vector<CriterionDef>& where, std::vector<AskDef>& asks,
                        PaperDef& paper) {
  if (it.keyword == "ask") {
    if (it.words.size() != 2 || !it.options.empty())
      Fault("\"ask\" takes a field and a question in quotes: ask State \"State?\"");
    if (asks.size() >= static_cast<std::size_t>(kMaxAsks)) Fault("at most 10 questions");
    asks.push_back({Field(it), it.words[1].text, line});
    return true;
  }
  if (it.keyword == "paper") {
    if (it.words.size() > 1) NoWordsAfter(it, 1);
    paper.line = line;
    if (!it.words.empty()) {
      const std::string v = Lower(it.words[0].text);
      if (v != "letter" && v != "a4")
        Fault("the paper is letter or a4, not \"" + it.words[0].text + "\"");
      paper.size = v;
    }
    for (const auto& [key, value] : it.options) {
      double points = 0;
      if (key != "margin") UnknownOption(it, key);
      if (!MarginPoints(value, points))
        Fault(
            "a margin is inches (0.5in), millimetres (12mm) or points (36pt) up to 3 inches, "
            "not \"" +
            value + "\"");
      paper.margin = value;
    }
    return true;
  }
  if (it.keyword == "sort") {
    if (static_cast<int>(sort.size()) >= kMaxSort)
      Fault("at most " + std::to_string(kMaxSort) + " sort fields");
    sort.push_back(Sort(it));
    return true;
  }
  if (it.keyword == "where") {
    where.push_back(Where(it));
    return true;
  }
  return false;
}

void ItemReader::CheckBraces(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{') {
      if (i + 1 < s.size() && s[i + 1] == '{') {
        ++i;
        continue;
      }
      const auto close = s.find('}', i);
      if (close == std::string_view::npos) Fault("a \"{\" has no closing \"}\"");
      const std::string_view name = s.substr(i + 1, close - i - 1);
      if (!ValidName(name)) Fault("\"{" + std::string(name) + "}\" does not name a field");
      i = close;
    } else if (s[i] == '}') {
      if (i + 1 < s.size() && s[i + 1] == '}') {
        ++i;
        continue;
      }
      Fault("a \"}\" without \"{\" (write \"}}\" for the character)");
    }
  }
}

void ItemReader::CheckFooter(std::string_view s) {
  CheckBraces(s);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{' && i + 1 < s.size() && s[i + 1] == '{') {
      ++i;
      continue;
    }
    if (s[i] != '{') continue;
    const auto close = s.find('}', i);
    const std::string name = Lower(s.substr(i + 1, close - i - 1));
    if (name != "page" && name != "pages" && name != "date")
      Fault("a footer shows {page}, {pages} and {date}, not {" +
            std::string(s.substr(i + 1, close - i - 1)) + "}");
    i = close;
  }
}

// ---- report items ----

void ReportItems::PageItem(const Items& it, ReportDef& d) {
  r_.NoWordsAfter(it, 0);
  for (const auto& [key, value] : it.options) {
    if (key == "length") {
      d.pageLength = value == "0" ? 0 : r_.Number(value, 10, 999, "the page length");
    } else if (key == "width") {
      d.pageWidth = r_.Number(value, 20, kMaxPageWidth, "the page width");
    } else if (key == "margin") {
      d.leftMargin = r_.Number(value, 0, 60, "the left margin");
    } else if (key == "top") {
      d.topMargin = r_.Number(value, 0, 30, "the top margin");
    } else if (key == "bottom") {
      d.bottomMargin = r_.Number(value, 0, 30, "the bottom margin");
    } else {
      r_.UnknownOption(it, key);
    }
  }
}

void ReportItems::EjectItem(const Items& it, ReportDef& d) {
  if (it.words.empty() || !it.options.empty()) r_.Fault("\"eject\" takes before, after or none");
  d.ejectBefore = d.ejectAfter = false;
  for (const auto& w : it.words) {
    const std::string v = Lower(w.text);
    if (v == "before")
      d.ejectBefore = true;
    else if (v == "after")
      d.ejectAfter = true;
    else if (v != "none")
      r_.Fault("\"eject\" takes before, after or none, not \"" + w.text + "\"");
  }
}

ColumnDef ReportItems::Column(const Items& it) {
  ColumnDef c;
  c.field = r_.Field(it);
  c.line = r_.line;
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
    else if (w == "suppress")
      c.suppress = true;
    else
      r_.Fault("a column takes sum, avg, min, max, count or suppress, not \"" + it.words[i].text +
               "\"");
  }
  for (const auto& [key, value] : it.options) {
    if (key == "heading") {
      c.heading = value;
    } else if (key == "width") {
      c.width = r_.Number(value, 1, kMaxPageWidth, "a column width");
    } else if (key == "decimals") {
      c.decimals = r_.Number(value, 0, 9, "the decimals");
    } else if (key == "percent" || key == "running") {
      if (c.kind != ColumnKind::kValue)
        r_.Fault("a column is a percent or a running total, not both");
      const std::string v = Lower(value);
      if (key == "percent" && (v == "group" || v == "total"))
        c.kind = v == "group" ? ColumnKind::kPercentGroup : ColumnKind::kPercentTotal;
      else if (key == "running" && (v == "report" || v == "group"))
        c.kind = v == "group" ? ColumnKind::kRunningGroup : ColumnKind::kRunning;
      else
        r_.Fault(key == "percent" ? "percent= is group or total, not \"" + value + "\""
                                  : "running= is report or group, not \"" + value + "\"");
    } else {
      r_.UnknownOption(it, key);
    }
  }
  return c;
}

ColumnDef ReportItems::Computed(const Items& it) {
  if (it.words.size() < 2)
    r_.Fault("\"compute\" takes a name and an expression in quotes: compute Fee \"Minutes * 2\"");
  Items rest = it;
  rest.words.erase(rest.words.begin() + 1);
  ColumnDef c = Column(rest);
  c.expression = it.words[1].text;
  Expression e;
  std::string error;
  if (!Expression::Parse(c.expression, e, error)) r_.Fault("the expression: " + error);
  for (const auto& f : e.fields())
    if (!ValidName(f)) r_.Fault("\"" + f + "\" is not a field name");
  if (c.kind != ColumnKind::kValue) r_.Fault("a computed column is no percent or running total");
  return c;
}

GroupDef ReportItems::Group(const Items& it) {
  GroupDef g;
  g.field = r_.Field(it);
  g.line = r_.line;
  for (std::size_t i = 1; i < it.words.size(); ++i) {
    if (Lower(it.words[i].text) != "eject")
      r_.Fault("a group takes eject, header=, footer=, by= and first=, not \"" + it.words[i].text +
               "\"");
    g.ejectAfter = true;
  }
  for (const auto& [key, value] : it.options) {
    if (key == "header") {
      g.header = value;
    } else if (key == "footer") {
      g.footer = value;
    } else if (key == "by") {
      const std::string v = Lower(value);
      if (v == "month")
        g.part = GroupPart::kMonth;
      else if (v == "quarter")
        g.part = GroupPart::kQuarter;
      else if (v == "year")
        g.part = GroupPart::kYear;
      else
        r_.Fault("by= is month, quarter or year, not \"" + value + "\"");
    } else if (key == "first") {
      g.first = r_.Number(value, 1, 80, "first=");
    } else {
      r_.UnknownOption(it, key);
    }
  }
  if (g.first > 0) {
    if (g.part != GroupPart::kWhole)
      r_.Fault("a group is by= a part of a date or first=, not both");
    g.part = GroupPart::kFirst;
  }
  return g;
}

void ReportItems::Read(const Items& it, ReportDef& d) {
  const std::string& k = it.keyword;
  if (r_.Common(it, d.sort, d.where, d.asks, d.paper)) return;
  if (k == "title") {
    if (it.words.size() != 1 || !it.options.empty()) r_.Fault("\"title\" takes one text in quotes");
    if (d.titles.size() >= 5) r_.Fault("at most 5 title lines");
    d.titles.push_back(it.words[0].text);
  } else if (k == "page") {
    PageItem(it, d);
  } else if (k == "heading") {
    d.pageHeading = r_.OnOff(it);
  } else if (k == "headings") {
    d.columnHeadings = r_.OnOff(it);
  } else if (k == "spacing") {
    const std::string w = it.words.size() == 1 ? Lower(it.words[0].text) : "";
    if ((w != "single" && w != "double") || !it.options.empty())
      r_.Fault("\"spacing\" is single or double");
    d.doubleSpaced = w == "double";
  } else if (k == "summary") {
    d.summaryOnly = r_.OnOff(it);
  } else if (k == "totals") {
    d.grandTotals = r_.OnOff(it);
  } else if (k == "count") {
    d.countRecords = r_.OnOff(it);
  } else if (k == "eject") {
    EjectItem(it, d);
  } else if (k == "column") {
    ColumnDef c = Column(it);
    if (d.columns.size() >= 40) r_.Fault("at most 40 columns");
    d.columns.push_back(std::move(c));
  } else if (k == "compute") {
    ColumnDef c = Computed(it);
    if (d.columns.size() >= 40) r_.Fault("at most 40 columns");
    d.columns.push_back(std::move(c));
  } else if (k == "footer") {
    if (it.words.size() != 1 || !it.options.empty())
      r_.Fault("\"footer\" takes one text in quotes");
    if (d.footers.size() >= 3) r_.Fault("at most 3 footer lines");
    r_.CheckFooter(it.words[0].text);
    d.footers.push_back(it.words[0].text);
  } else if (k == "group") {
    if (static_cast<int>(d.groups.size()) >= kMaxGroups)
      r_.Fault("at most " + std::to_string(kMaxGroups) + " group levels");
    d.groups.push_back(Group(it));
  } else {
    r_.Fault("unknown item \"" + it.keyword + "\" in a report");
  }
}

// ---- label items ----

void LabelItems::SizeItem(const Items& it, LabelDef& d) {
  r_.NoWordsAfter(it, 0);
  for (const auto& [key, value] : it.options) {
    if (key == "width")
      d.width = r_.Number(value, 1, kMaxPageWidth, "the label width");
    else if (key == "height")
      d.height = r_.Number(value, 1, 60, "the label height");
    else if (key == "across")
      d.across = r_.Number(value, 1, 10, "labels across");
    else if (key == "spaces")
      d.spacesBetween = r_.Number(value, 0, 60, "the spaces between labels");
    else if (key == "lines")
      d.linesBetween = r_.Number(value, 0, 20, "the lines between labels");
    else if (key == "margin")
      d.leftMargin = r_.Number(value, 0, 60, "the left margin");
    else if (key == "down")
      d.down = r_.Number(value, 0, 100, "rows of labels on a page");
    else if (key == "top")
      d.topLines = r_.Number(value, 0, 30, "the lines above the labels");
    else
      r_.UnknownOption(it, key);
  }
}

void LabelItems::Read(const Items& it, LabelDef& d) {
  const std::string& k = it.keyword;
  if (r_.Common(it, d.sort, d.where, d.asks, d.paper)) return;
  if (k == "size" || k == "layout") {
    SizeItem(it, d);
  } else if (k == "closeup") {
    d.closeUp = r_.OnOff(it);
  } else if (k == "sheet") {
    if (it.words.size() != 1)
      r_.Fault("\"sheet\" takes the name of a sheet: 3x10, 2x10, 2x7 or 4x20");
    if (!FindLabelSheet(it.words[0].text))
      r_.Fault("no sheet \"" + it.words[0].text + "\": 3x10, 2x10, 2x7 or 4x20");
    d.sheet = Lower(it.words[0].text);
    for (const auto& [key, value] : it.options) {
      if (key != "cpi") r_.UnknownOption(it, key);
      if (value != "10" && value != "12") r_.Fault("cpi= is 10 or 12, not \"" + value + "\"");
      d.cpi = value == "12" ? 12 : 10;
    }
  } else if (k == "line") {
    if (it.words.size() > 1 || !it.options.empty()) r_.Fault("\"line\" takes one text in quotes");
    if (d.lines.size() >= 60) r_.Fault("at most 60 lines on a label");
    LabelLine l;
    l.text = it.words.empty() ? std::string() : it.words[0].text;
    l.line = r_.line;
    r_.CheckBraces(l.text);
    d.lines.push_back(std::move(l));
  } else {
    r_.Fault("unknown item \"" + it.keyword + "\" in labels");
  }
}

}  // namespace vwk::report
