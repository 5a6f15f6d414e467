// The definition files beside an application: listed, read and saved.
#include <algorithm>
#include <filesystem>

#include "Vrpt/definition.h"
#include "Vrpt/definition_words.h"
#include "Vrpt/output_file.h"

namespace vwk::report {

std::vector<DefinitionFile> ListDefinitions(const std::string& appPath) {
  namespace fs = std::filesystem;
  std::vector<DefinitionFile> out;
  fs::path dir = fs::path(appPath).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    const std::string upper = UpperName(file);
    const bool report = upper.ends_with(kReportExtension);
    const bool labels = upper.ends_with(kLabelExtension);
    if (!report && !labels) continue;
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    DefinitionFile f;
    f.name = upper.substr(0, upper.size() - 4);
    f.path = it->path().string();
    f.labels = labels;
    try {
      const Definition d = ParseDefinition(ReadDefinitionText(f.path), f.path);
      f.form = std::visit([](const auto& x) { return x.form; }, d);
      f.labels = std::holds_alternative<LabelDef>(d);
    } catch (const ReportError& e) {
      f.error = e.message;
    }
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(),
            [](const DefinitionFile& a, const DefinitionFile& b) { return a.name < b.name; });
  return out;
}

Definition LoadDefinition(const std::string& appPath, const std::string& name) {
  const std::string base = UpperName(name);
  for (const auto& f : ListDefinitions(appPath)) {
    if (f.name != base) continue;
    return ParseDefinition(ReadDefinitionText(f.path), f.path);
  }
  throw ReportError{"no report or labels named " + base + " beside " + appPath};
}

void SaveDefinition(const Definition& def, const std::string& path) {
  WriteFileReplacing(path, WriteDefinition(def), true);
}

}  // namespace vwk::report
