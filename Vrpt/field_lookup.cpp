#include "Vrpt/field_lookup.h"

#include "VWK-DB/view/forms_io.h"
#include "Vrpt/report_error.h"

namespace vwk::report {

std::string Codes(std::string_view utf8) {
  if (auto c = forms::Utf8ToCodes(utf8)) return *c;
  std::string out;
  for (const char c : utf8) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return out;
}

const SourceField& Resolve(const ReportSource& src, const std::string& name,
                           const std::string& path, int line) {
  const SourceField* f = src.Find(name);
  if (!f) {
    const auto dot = name.find('.');
    if (dot != std::string::npos && !src.Find(name.substr(0, dot)))
      Fail(path, line, "the form " + src.form() + " has no field \"" + name.substr(0, dot) + "\"");
    if (dot != std::string::npos)
      Fail(path, line,
           "\"" + name.substr(0, dot) +
               "\" is no CHOICE or LINKREF field of a readable form with a field \"" +
               name.substr(dot + 1) + "\"");
    Fail(path, line, "the form " + src.form() + " has no field \"" + name + "\"");
  }
  return *f;
}

void CheckForm(const std::string& form, const ReportSource& src, const std::string& path) {
  if (forms::Upper(form) != forms::Upper(src.form()))
    Fail(path, 1, "the definition is for the form " + form + ", not " + src.form());
}

}  // namespace vwk::report
