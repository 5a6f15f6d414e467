#include "Vrpt/definition_check.h"

#include "Vrpt/computed.h"
#include "Vrpt/criteria.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/report_error.h"
#include "Vrpt/sort_keys.h"
#include "Vrpt/source_impl.h"
#include "Vrpt/text_template.h"

namespace vwk::report {

namespace {

// A question selects on a field of the form's own, as a criterion does.
void CheckAsks(const std::vector<AskDef>& asks, const ReportSource& source,
               const std::string& path) {
  const auto& m = source.impl();
  for (const auto& a : asks) {
    const SourceField& f = Resolve(source, a.field, path, a.line);
    if (m.ownColumn[static_cast<std::size_t>(m.IndexOf(&f))] < 0)
      Fail(path, a.line, "a question is on the form's own fields, not \"" + a.field + "\"");
  }
}

}  // namespace

void CheckDefinition(const ReportDef& def, const ReportSource& source) {
  CheckForm(def.form, source, def.path);
  for (const auto& c : def.columns) {
    const bool computed = !c.expression.empty();
    const SourceField f = computed ? MakeComputed(c, source, def.path).field
                                   : Resolve(source, c.field, def.path, c.line);
    if ((c.stats & ~static_cast<unsigned>(kStatCount)) != 0 && !f.numeric)
      Fail(def.path, c.line,
           "\"" + c.field + "\" is not a number field: no sum, average, " + "minimum or maximum");
    if (c.kind != ColumnKind::kValue) {
      if (!f.numeric)
        Fail(def.path, c.line,
             "\"" + c.field + "\" is not a number field: no percent or running total");
      if (c.stats)
        Fail(def.path, c.line, "a percent or running total column has no sums or counts");
    }
  }
  for (const auto& k : def.sort) Resolve(source, k.field, def.path, k.line);
  for (const auto& g : def.groups) {
    Resolve(source, g.field, def.path, g.line);
    for (const auto& t : {g.header, g.footer})
      for (const auto& name : TemplateFields(t)) Resolve(source, name, def.path, g.line);
  }
  OrderOf(def.groups, def.sort, source, def.path);  // a group by part of a field of the right type
  CheckAsks(def.asks, source, def.path);
  BuildTests(def.where, source, def.path, "01-01-2000");
}

void CheckDefinition(const LabelDef& def, const ReportSource& source) {
  CheckForm(def.form, source, def.path);
  for (const auto& l : def.lines)
    for (const auto& name : TemplateFields(l.text)) Resolve(source, name, def.path, l.line);
  for (const auto& k : def.sort) Resolve(source, k.field, def.path, k.line);
  CheckAsks(def.asks, source, def.path);
  BuildTests(def.where, source, def.path, "01-01-2000");
}

}  // namespace vwk::report
