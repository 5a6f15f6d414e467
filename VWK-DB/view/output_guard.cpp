#include "VWK-DB/view/output_guard.h"

#include <filesystem>

#include "VWK-DB/view/forms_io.h"

namespace vwk::forms {

namespace fs = std::filesystem;

bool IsApplicationFileName(const std::string& name) {
  const std::string upper = Upper(name);
  if (upper.ends_with(".BAD") || upper.ends_with(".TAIL")) return true;
  // The index saves' temporaries (NAME.NDX.$pid-n) are the index's too.
  if (upper.find(".NDX.") != std::string::npos) return true;
  const auto dot = upper.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = upper.substr(dot + 1);
  if (ext == "VSL" || ext == "PSL" || ext == "FRM" || ext == "DAT" || ext == "NDX" ||
      ext == "BAK" || ext == "DBK" || ext == "FBK")
    return true;
  // Journals (FORM.DA$), pack files (FORM.PK#, FORM.PK%, PLAN.PK$) and the
  // other sidecar files the programs name by changing a last character.
  return !ext.empty() && (ext.back() == '$' || ext.back() == '#' || ext.back() == '%');
}

ProtectedFiles ApplicationFiles(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  const std::string folder = parent.empty() ? std::string(".") : parent.string();
  ProtectedFiles files("the application in " + folder, "a report or export");
  files.addFolder(folder, IsApplicationFileName);
  files.addFile(path);  // the application file itself, wherever it was named from
  return files;
}

void RefuseApplicationOutput(const std::vector<std::string>& applicationPaths,
                             const std::string& outputPath) {
  for (const std::string& app : applicationPaths) {
    if (app.empty()) continue;
    const std::string why = ApplicationFiles(app).refusal(outputPath);
    if (!why.empty()) throw ToolError{why};
  }
}

}  // namespace vwk::forms
