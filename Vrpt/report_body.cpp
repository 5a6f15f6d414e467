#include "Vrpt/report_body.h"

#include <cmath>
#include <cstdio>

#include "VWK-DB/engine/number_format.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/text_template.h"

namespace vwk::report {

ReportBody::ReportBody(const ReportDef& def, const ReportSource::Impl& m, const RunFields& f,
                       const Layout& layout, const std::vector<KeyPart>& key, ReportSink& sink,
                       Pager& pager)
    : def_(def),
      m_(m),
      f_(f),
      layout_(layout),
      key_(key),
      sink_(sink),
      pager_(pager),
      rows_(sink.WantsRows()),
      margin_(static_cast<std::size_t>(def.leftMargin), ' '),
      G_(def.groups.size()),
      levels_(G_ + 1),
      openKey_(G_),
      openShown_(G_),
      groupValues_(G_) {
  for (auto& l : levels_) l.Reset(f_.numbers.size());
  for (std::size_t n = 0; n < f_.numbers.size(); ++n) money_.push_back(Money(n));
  wholes_ = levels_;
  running_.assign(f_.numbers.size(), Accumulator());
  above_.resize(def_.columns.size());
  for (const auto& c : def_.columns) {
    percents_ |= c.kind == ColumnKind::kPercentGroup || c.kind == ColumnKind::kPercentTotal;
    runnings_ |= c.kind == ColumnKind::kRunning || c.kind == ColumnKind::kRunningGroup;
    suppress_ |= c.suppress;
  }
  pager_.continued = [this]() { return ContinuedLines(); };
}

void ReportBody::Record(const Selection& sel, std::size_t i) {
  const Kept& k = sel.rows[i];
  const std::string_view keyBytes = sel.Key(k);
  sel.Values(k, values_, room_);
  const std::vector<std::string_view>& values = values_;
  std::size_t changed = ChangedGroup(keyBytes);
  if (anyOpen_ && changed < G_) CloseGroups(changed);
  const bool first = !anyOpen_;
  if (!anyOpen_) changed = 0;
  if (percents_ && (first || changed < G_)) GroupWholes(sel, i, first ? 0 : changed + 1);
  if (changed < G_ || first) {
    // A new innermost group: its running totals start again, and every value shows.
    for (std::size_t c = 0; c < def_.columns.size(); ++c)
      if (def_.columns[c].kind == ColumnKind::kRunningGroup && f_.valueNumber[c] >= 0)
        running_[static_cast<std::size_t>(f_.valueNumber[c])] = Accumulator();
    for (auto& a : above_) a.clear();
  }
  OpenGroups(changed, keyBytes, values);
  AddToTotals(sel, k);
  if (!def_.summaryOnly) RecordLine(sel, k, values);
}

void ReportBody::Finish() {
  if (anyOpen_) CloseGroups(0);
  if (def_.grandTotals) {
    if (!lastBlank_) pager_.Block({""});
    Footer(0, "Grand total", levels_[0].records, {});
  }
}

// ---- the texts of groups ----

std::string ReportBody::HeaderText(std::size_t g) const {
  const GroupDef& gd = def_.groups[g];
  if (gd.header.empty()) return layout_.groupNames[g] + ": " + openShown_[g];
  return Substitute(Codes(gd.header), [&](std::string_view n) { return ValueOf(g, n); });
}

std::string ReportBody::FooterText(std::size_t g) const {
  const GroupDef& gd = def_.groups[g];
  if (gd.footer.empty()) return "Total " + openShown_[g];
  return Substitute(Codes(gd.footer), [&](std::string_view n) { return ValueOf(g, n); });
}

std::string ReportBody::ValueOf(std::size_t g, std::string_view name) const {
  for (const auto& [n, idx] : f_.groupNamed[g])
    if (Codes(n) == name) return groupValues_[g][static_cast<std::size_t>(idx)];
  return {};
}

std::string ReportBody::Indent(std::size_t level) const {
  return margin_ + std::string(2 * level, ' ');
}

std::vector<std::string> ReportBody::KeysOf(std::size_t upto) const {
  std::vector<std::string> k;
  for (std::size_t g = 0; g < upto; ++g) k.push_back(openShown_[g]);
  return k;
}

std::vector<std::string> ReportBody::ContinuedLines() const {
  std::vector<std::string> lines;
  if (def_.summaryOnly) return lines;
  for (std::size_t g = 0; g < openGroups_; ++g)
    lines.push_back(Indent(g) + HeaderText(g) + " (continued)");
  return lines;
}

// ---- groups opening and closing as the records come ----

std::size_t ReportBody::ChangedGroup(std::string_view keyBytes) const {
  std::size_t at = 0;
  for (std::size_t g = 0; g < G_; ++g) {
    const std::size_t end = KeyPartEnd(key_[g], keyBytes, at);
    if (!anyOpen_ || keyBytes.substr(at, end - at) != openKey_[g]) return g;
    at = end;
  }
  return G_;
}

void ReportBody::OpenGroups(std::size_t from, std::string_view keyBytes,
                            const std::vector<std::string_view>& values) {
  std::size_t at = KeyPartsLength(key_, from, keyBytes);
  for (std::size_t g = from; g < G_; ++g) {
    const std::size_t end = KeyPartEnd(key_[g], keyBytes, at);
    openKey_[g].assign(keyBytes.substr(at, end - at));
    at = end;
    openShown_[g] = ShownPart(def_.groups[g], values[static_cast<std::size_t>(f_.groupValue[g])]);
    groupValues_[g].assign(values.begin(), values.end());
    levels_[g + 1].Reset(f_.numbers.size());
  }
  anyOpen_ = true;
  openGroups_ = from;
  for (std::size_t g = from; g < G_; ++g) {
    Row row;
    row.kind = RowKind::kGroupHeader;
    row.level = static_cast<int>(g) + 1;
    row.keys = KeysOf(g + 1);
    row.label = HeaderText(g);
    if (rows_) sink_.Emit(row);
    if (!def_.summaryOnly) pager_.Block({Indent(g) + row.label}, 1);
    openGroups_ = g + 1;
  }
}

void ReportBody::CloseGroups(std::size_t from) {
  for (std::size_t g = G_; g-- > from;) {
    const std::size_t level = g + 1;
    openGroups_ = g + 1;  // a footer moved to a new page follows its header there
    Footer(level, FooterText(g), levels_[level].records, KeysOf(g + 1));
    openGroups_ = g;
    pager_.Block({""});
    lastBlank_ = true;
    if (def_.groups[g].ejectAfter) pager_.Eject();
  }
}

void ReportBody::AddToTotals(const Selection& sel, const Kept& k) {
  for (std::size_t n = 0; n < f_.numbers.size(); ++n) {
    const double v = sel.Stat(k, n);
    for (std::size_t l = 0; l <= G_; ++l) levels_[l].acc[n].Add(v, money_[n]);
  }
  for (std::size_t l = 0; l <= G_; ++l) ++levels_[l].records;
}

void ReportBody::RecordLine(const Selection& sel, const Kept& k,
                            const std::vector<std::string_view>& values) {
  std::vector<std::string> derived;
  if (percents_ || runnings_) {
    derived.resize(def_.columns.size());
    for (std::size_t i = 0; i < def_.columns.size(); ++i)
      if (const int n = f_.valueNumber[i]; n >= 0)
        derived[i] = DerivedCell(i, sel.Stat(k, static_cast<std::size_t>(n)));
  }
  auto cell = [&](std::size_t i) -> std::string_view {
    return derived.empty() || f_.valueNumber[i] < 0 ? values[i] : std::string_view(derived[i]);
  };
  // A value repeated from the line above is left out, but not at the top of a page.
  if (suppress_ && pager_.Breaks(def_.doubleSpaced ? 2 : 1))
    for (auto& a : above_) a.clear();
  std::string& line = line_;
  line.clear();
  for (std::size_t i = 0; i < def_.columns.size(); ++i) {
    const auto& c = layout_.columns[i];
    const std::string_view v = cell(i);
    if (def_.columns[i].suppress) {
      const bool same = !above_[i].empty() && above_[i] == v;
      above_[i] = std::string(v);
      if (same) continue;
    }
    PlaceFit(line, static_cast<std::size_t>(c.start), v, c.width, c.numeric, c.numeric);
  }
  if (rows_) {
    Row row;
    row.kind = RowKind::kRecord;
    row.record = k.record;
    row.keys = KeysOf(G_);
    for (std::size_t i = 0; i < def_.columns.size(); ++i) row.cells.emplace_back(cell(i));
    sink_.Emit(row);
  }
  if (def_.doubleSpaced)
    pager_.Block({line, ""});
  else
    pager_.Line(line);
  lastBlank_ = def_.doubleSpaced;
}

void ReportBody::GroupWholes(const Selection& sel, std::size_t i, std::size_t from) {
  // Levels from `from` on (0: the whole report) open at row i; each runs
  // while the key up to its group is the same.
  const std::string_view key = sel.Key(sel.rows[i]);
  for (std::size_t level = from; level <= G_; ++level) {
    // Keys whose bytes agree this far agree part by part: no part's bytes
    // are the start of another value's.
    const std::size_t prefix = KeyPartsLength(key_, level, key);
    Level& w = wholes_[level];
    w.Reset(f_.numbers.size());
    for (std::size_t r = i; r < sel.rows.size(); ++r) {
      const Kept& k = sel.rows[r];
      if (prefix > 0 && sel.Key(k).substr(0, prefix) != key.substr(0, prefix)) break;
      for (std::size_t n = 0; n < f_.numbers.size(); ++n) w.acc[n].Add(sel.Stat(k, n), Money(n));
    }
  }
}

bool ReportBody::Money(std::size_t n) const {
  const int f = f_.numbers[n];
  const int type = f >= 0 ? m_.fields[static_cast<std::size_t>(f)].type
                          : f_.computed[static_cast<std::size_t>(-f - 1)].field.type;
  return type == ftype::kMoney;
}

namespace {

std::string PercentText(double part, double whole, int decimals) {
  if (std::isnan(part) || whole == 0 || std::isnan(whole)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f%%", decimals, part / whole * 100.0);
  return buf;
}

}  // namespace

std::string ReportBody::DerivedCell(std::size_t i, double value) {
  const ColumnDef& c = def_.columns[i];
  const SourceField& f = *f_.column[i];
  const auto n = static_cast<std::size_t>(f_.valueNumber[i]);
  const bool money = f.type == ftype::kMoney;
  switch (c.kind) {
    case ColumnKind::kPercentGroup:
      return PercentText(value, wholes_[G_].acc[n].Sum(money), f.decimals);
    case ColumnKind::kPercentTotal:
      return PercentText(value, wholes_[0].acc[n].Sum(money), f.decimals);
    case ColumnKind::kRunning:
    case ColumnKind::kRunningGroup:
      running_[n].Add(value, money);
      return FormatNumber(f.type, f.width, f.decimals, running_[n].Sum(money));
    default:
      return {};
  }
}

std::vector<std::string> ReportBody::FooterShares(std::size_t level) const {
  std::vector<std::string> cells(def_.columns.size());
  if (!percents_) return cells;
  for (std::size_t i = 0; i < def_.columns.size(); ++i) {
    const ColumnDef& c = def_.columns[i];
    if (c.kind != ColumnKind::kPercentGroup && c.kind != ColumnKind::kPercentTotal) continue;
    const SourceField& f = *f_.column[i];
    const auto n = static_cast<std::size_t>(f_.valueNumber[i]);
    const bool money = f.type == ftype::kMoney;
    // A group's share of the level above it, or of the whole report.
    const std::size_t of = c.kind == ColumnKind::kPercentTotal || level == 0 ? 0 : level - 1;
    const Accumulator& mine = levels_[level].acc[n];
    cells[i] = mine.count ? PercentText(mine.Sum(money), wholes_[of].acc[n].Sum(money), f.decimals)
                          : std::string();
  }
  return cells;
}

void ReportBody::Footer(std::size_t level, const std::string& label, long count,
                        const std::vector<std::string>& keys) {
  const std::vector<std::string> shares = FooterShares(level);
  const FooterPlan plan{def_, f_, layout_, rows_ ? &sink_ : nullptr, &shares};
  const std::string lead = level == 0 ? margin_ : Indent(level - 1);
  pager_.Block(FooterLines(plan, level, lead, label, count, keys, levels_[level]));
}

}  // namespace vwk::report
