#include "Vform/model/field_rules.h"

#include <cctype>
#include <set>

#include "VWK-DB/view/screen_labels.h"

namespace vwk::designer {

std::vector<Problem> CheckForm(const Application& app, const std::string& form,
                               const Document& doc) {
  Application trial = app;
  StoreForm(trial, form, doc);
  std::vector<Problem> out;
  for (Problem& p : CompileApplication(trial).problems) {
    if (p.form == forms::Upper(form)) out.push_back(std::move(p));
  }
  return out;
}

std::optional<std::string> CheckField(const Application& app, const std::string& form,
                                      const Document& doc, int field) {
  for (const Problem& p : CheckForm(app, form, doc))
    if (p.field == field) return p.message;
  return std::nullopt;
}

int ScreenWidthOf(int type) {
  const forms::TypeInfo* info = forms::TypeInfoOf(type);
  return info ? info->screenWidth : 0;
}

FieldSpec ProposeField(const Document& doc, int row, int first, int last, int type) {
  FieldSpec f;
  f.row = row;
  f.first = first;
  f.type = type;
  const int fixed = ScreenWidthOf(type);
  f.last = fixed != 0 ? first + fixed - 1 : last;
  if (type == forms::kToggle) {
    f.toggle[0] = 'Y';
    f.toggle[1] = 'N';
  }
  std::vector<std::string> rows;
  for (int r = 1; r <= kRows; ++r) rows.push_back(doc.canvas.rowText(r));
  std::string name = forms::FieldNames(rows, {{row, first, f.last}}).front();
  // One name per field: a second "Phone" becomes Phone2.
  std::set<std::string> used;
  for (const FieldSpec& other : doc.fields) used.insert(forms::Upper(other.name));
  const std::string stem = name;
  for (int n = 2; used.contains(forms::Upper(name)); ++n) name = stem + std::to_string(n);
  f.name = name;
  return f;
}

std::string ProposeIndexName(const Application& app, const std::string& form,
                             const FieldSpec& field) {
  std::set<std::string> used;
  for (const forms::FormSpec& f : app.source.forms)
    for (const FieldSpec& x : f.fields)
      if (!x.indexName.empty()) used.insert(forms::Upper(x.indexName));
  std::string letters;
  for (char c : forms::Upper(form))
    if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
  std::string stem = letters.substr(0, 2);
  for (char c : forms::Upper(field.name))
    if (std::isalnum(static_cast<unsigned char>(c))) stem += c;
  stem = stem.substr(0, 8);
  if (stem.empty()) stem = "INDEX";
  std::string name = stem;
  for (int n = 2; used.contains(name); ++n) {
    const std::string digits = std::to_string(n);
    name = stem.substr(0, 8 - digits.size()) + digits;
  }
  return name;
}

std::vector<int> FieldTypes() {
  return {forms::kText,     forms::kUpper,   forms::kInteger, forms::kSingle, forms::kDouble,
          forms::kDate,     forms::kPhone,   forms::kSsn,     forms::kZip,    forms::kMoney,
          forms::kLinkCopy, forms::kLinkRef, forms::kChoice,  forms::kToggle, forms::kDigits};
}

}  // namespace vwk::designer
