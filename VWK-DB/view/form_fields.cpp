/*
 * Names a form's fields by matching their positions in the definition with the text of the form's
 * screen. FormFieldLabels reads the definition, has FormScreenRows look for the screen, and passes
 * both to FieldNames. A given application is the only library tried; without one, the libraries
 * beside the definition are.
 */
#include "VWK-DB/view/form_fields.h"

#include <algorithm>
#include <filesystem>

#include "VWK-DB/view/definition.h"
#include "VWK-DB/view/screen_labels.h"

namespace vwk::forms {

std::string Stem(const std::string& path) {
  const std::string base = BaseOf(path);
  const auto dot = base.find_last_of('.');
  return Upper(dot == std::string::npos ? base : base.substr(0, dot));
}

std::vector<std::string> FormScreenRows(const std::string& frmPath, const std::string& form,
                                        const std::string& appPath) {
  std::vector<std::string> candidates;
  if (!appPath.empty()) {
    candidates.push_back(appPath);
  } else {
    const std::string dir = DirOf(frmPath);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string n = it->path().filename().string();
      if (Upper(n).ends_with(".VSL")) candidates.push_back(JoinPath(dir, n));
    }
    // Directory order is unspecified; sorting makes the same library win each time.
    std::sort(candidates.begin(), candidates.end());
  }
  for (const auto& path : candidates) {
    try {
      const Library lib = ReadLibrary(path);
      for (const auto& s : lib.screens) {
        // Only the screen name is folded here, so `form` must already be in upper case, as Stem
        // returns it.
        if (Upper(s.name) == form) return ScreenRows(s);
      }
    } catch (const ToolError&) {
      if (!appPath.empty()) throw;
    }
  }
  return {};
}

std::vector<std::string> FormFieldLabels(const std::string& frmPath, const std::string& appPath) {
  const FormDef def = ReadFormDefinition(frmPath, Stem(frmPath));
  std::vector<FieldArea> areas;
  for (const auto& f : def.fields) areas.push_back({f.row, f.first, f.last});
  return FieldNames(FormScreenRows(frmPath, def.name, appPath), areas);
}

}  // namespace vwk::forms
