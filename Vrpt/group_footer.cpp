#include "Vrpt/group_footer.h"

#include <algorithm>

namespace vwk::report {

namespace {

// The values of one stat under their columns, and in the row's cells;
// firstValue is where the leftmost starts.
std::string StatLine(const FooterPlan& p, unsigned st, const Level& lv, Row& row,
                     std::size_t& firstValue) {
  std::string line;
  for (std::size_t i = 0; i < p.def.columns.size(); ++i) {
    const int sc = p.fields.statColumn[i];
    if (sc < 0 || !(p.def.columns[i].stats & st)) {
      const std::string share =
          st == kStatSum && p.shares && i < p.shares->size() ? (*p.shares)[i] : std::string();
      if (!share.empty()) {
        const auto& c = p.layout.columns[i];
        Place(line, static_cast<std::size_t>(c.start), Fit(share, c.width, true, true));
        firstValue = std::min(firstValue, static_cast<std::size_t>(c.start));
      }
      row.cells.push_back(share);
      continue;
    }
    const auto& a = lv.acc[static_cast<std::size_t>(sc)];
    const auto& c = p.layout.columns[i];
    // A total wider than its column takes blanks to its left when the
    // columns before left them free; "*" fill otherwise.
    const std::string cell = StatText(st, a, *p.fields.column[i], std::max(c.width, 24));
    auto end = static_cast<std::size_t>(c.start + c.width);
    std::size_t from = end >= cell.size() ? end - cell.size() : 0;
    const bool free = cell.size() <= static_cast<std::size_t>(c.width) ||
                      (from > 0 && (from >= line.size() || line.find_first_not_of(' ', from - 1) >=
                                                               static_cast<std::size_t>(c.start)));
    if (!free) {
      from = static_cast<std::size_t>(c.start);
      Place(line, from, std::string(static_cast<std::size_t>(c.width), '*'));
    } else {
      Place(line, from, cell);
    }
    firstValue = std::min(firstValue, from);
    if (p.rows) row.cells.push_back(cell);
  }
  return line;
}

}  // namespace

std::vector<std::string> FooterLines(const FooterPlan& p, std::size_t level,
                                     const std::string& lead, const std::string& label, long count,
                                     const std::vector<std::string>& keys, const Level& totals) {
  const std::string first = label + (p.def.countRecords ? ", " + std::to_string(count) +
                                                              (count == 1 ? " record" : " records")
                                                        : std::string());
  std::vector<std::string> lines;
  bool firstDone = false;
  for (const unsigned st : kStatOrder) {
    const bool wanted = (p.fields.statsWanted & st) != 0;
    if (!wanted && !(st == kStatSum && !firstDone)) continue;
    Row row;
    row.kind = level == 0 ? RowKind::kGrandTotal : RowKind::kGroupFooter;
    row.level = static_cast<int>(level);
    row.keys = keys;
    row.count = count;
    row.stat = wanted ? st : 0;
    row.label = st == kStatSum ? first : std::string(StatWord(st));
    std::size_t firstValue = std::string::npos;
    std::string line = StatLine(p, st, totals, row, firstValue);
    const std::string text = lead + (st == kStatSum ? first : "  " + std::string(StatWord(st)));
    if (firstValue == std::string::npos || text.size() + 1 <= firstValue) {
      Place(line, 0, text);
    } else {
      lines.push_back(text);
    }
    lines.push_back(line);
    if (p.rows) p.rows->Emit(row);
    firstDone = true;
  }
  return lines;
}

}  // namespace vwk::report
