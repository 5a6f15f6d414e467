#include "Vrpt/report_body.h"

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
  pager_.continued = [this]() { return ContinuedLines(); };
}

void ReportBody::Record(const Selection& sel, const Kept& k) {
  const std::string_view keyBytes = sel.Key(k);
  const std::vector<std::string_view> values = sel.Values(k);
  std::size_t changed = ChangedGroup(keyBytes);
  if (anyOpen_ && changed < G_) CloseGroups(changed);
  if (!anyOpen_) changed = 0;
  OpenGroups(changed, keyBytes, values);
  AddToTotals(sel, k);
  if (!def_.summaryOnly) RecordLine(k, values);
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
  for (std::size_t g = 0; g < G_; ++g) {
    const std::string_view part = keyBytes.substr(key_[g].offset, key_[g].size);
    if (!anyOpen_ || part != openKey_[g]) return g;
  }
  return G_;
}

void ReportBody::OpenGroups(std::size_t from, std::string_view keyBytes,
                            const std::vector<std::string_view>& values) {
  for (std::size_t g = from; g < G_; ++g) {
    openKey_[g] = std::string(keyBytes.substr(key_[g].offset, key_[g].size));
    openShown_[g] = std::string(values[static_cast<std::size_t>(f_.groupValue[g])]);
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
  for (std::size_t l = 0; l <= G_; ++l) {
    ++levels_[l].records;
    for (std::size_t n = 0; n < f_.numbers.size(); ++n)
      levels_[l].acc[n].Add(
          sel.stats[k.n * f_.numbers.size() + n],
          m_.fields[static_cast<std::size_t>(f_.numbers[n])].type == ftype::kMoney);
  }
}

void ReportBody::RecordLine(const Kept& k, const std::vector<std::string_view>& values) {
  std::string line;
  line.reserve(static_cast<std::size_t>(layout_.width));
  for (std::size_t i = 0; i < def_.columns.size(); ++i) {
    const auto& c = layout_.columns[i];
    Place(line, static_cast<std::size_t>(c.start), Fit(values[i], c.width, c.numeric, c.numeric));
  }
  if (rows_) {
    Row row;
    row.kind = RowKind::kRecord;
    row.record = k.record;
    row.keys = KeysOf(G_);
    for (std::size_t i = 0; i < def_.columns.size(); ++i) row.cells.emplace_back(values[i]);
    sink_.Emit(row);
  }
  if (def_.doubleSpaced)
    pager_.Block({line, ""});
  else
    pager_.Block({line});
  lastBlank_ = def_.doubleSpaced;
}

void ReportBody::Footer(std::size_t level, const std::string& label, long count,
                        const std::vector<std::string>& keys) {
  const FooterPlan plan{def_, f_, layout_, rows_ ? &sink_ : nullptr};
  const std::string lead = level == 0 ? margin_ : Indent(level - 1);
  pager_.Block(FooterLines(plan, level, lead, label, count, keys, levels_[level]));
}

}  // namespace vwk::report
