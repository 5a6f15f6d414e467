#include "Vrpt/definition_check.h"

#include "Vrpt/criteria.h"
#include "Vrpt/field_lookup.h"
#include "Vrpt/report_error.h"
#include "Vrpt/text_template.h"

namespace vwk::report {

void CheckDefinition(const ReportDef& def, const ReportSource& source) {
  CheckForm(def.form, source, def.path);
  for (const auto& c : def.columns) {
    const SourceField& f = Resolve(source, c.field, def.path, c.line);
    if ((c.stats & ~static_cast<unsigned>(kStatCount)) != 0 && !f.numeric)
      Fail(def.path, c.line,
           "\"" + c.field + "\" is not a number field: no sum, average, " + "minimum or maximum");
  }
  for (const auto& k : def.sort) Resolve(source, k.field, def.path, k.line);
  for (const auto& g : def.groups) {
    Resolve(source, g.field, def.path, g.line);
    for (const auto& t : {g.header, g.footer})
      for (const auto& name : TemplateFields(t)) Resolve(source, name, def.path, g.line);
  }
  BuildTests(def.where, source, def.path, "01-01-2000");
}

void CheckDefinition(const LabelDef& def, const ReportSource& source) {
  CheckForm(def.form, source, def.path);
  for (const auto& l : def.lines)
    for (const auto& name : TemplateFields(l.text)) Resolve(source, name, def.path, l.line);
  for (const auto& k : def.sort) Resolve(source, k.field, def.path, k.line);
  BuildTests(def.where, source, def.path, "01-01-2000");
}

}  // namespace vwk::report
