// An application's files as the database tools see them: a machine without a
// terminal over the host's files, the application's directory, its screen
// library and the forms it names, and a form opened into a DbState the way
// the program opens it (definition in slot 1, data file on channel 1, linked
// forms in slots 2 to 5).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VWK-DB/files/db_state.h"
#include "VWK-DB/view/forms_io.h"
#include "platform/device.h"
#include "platform/host_files.h"
#include "platform/no_terminal.h"
#include "services/pc.h"

namespace vwk::forms {

// One entry of the application's screen library.
struct AppEntry {
  std::string name;  // without trailing blanks
  int start = 0, cells = 0, offset = 0;
};

class AppFiles {
 public:
  // APP is the .VSL file, with or without its extension. ToolError when it
  // cannot be found or read.
  explicit AppFiles(const std::string& app);

  Pc& pc() { return pc_; }
  HostFiles& files() { return files_; }
  const std::string& dir() const { return dir_; }      // host directory, ending in "/"
  const std::string& name() const { return name_; }    // base name, upper case
  const std::string& vslName() const { return vsl_; }  // NAME.VSL as found
  const Bytes& vslBytes() const { return vslBytes_; }

  // The name of a file of the application as the host file layer takes it.
  std::string dos(const std::string& file) const { return dir_ + file; }
  bool exists(const std::string& file) const;
  std::int64_t size(const std::string& file) const;  // -1 when missing
  Bytes read(const std::string& file);               // DosError on failure

  // The forms of the application: entries with a definition file beside
  // the library, in library order, each once.
  const std::vector<std::string>& forms() const { return forms_; }
  bool isForm(const std::string& name) const;

 private:
  NoTerminal device_;
  HostFiles files_;
  Pc pc_;
  std::string dir_, name_, vsl_;
  Bytes vslBytes_;
  std::vector<std::string> forms_;
};

// Opens form `form` in a fresh DbState as the program does: its definition in
// slot 1 (checked: DosError 5 or 50), its data file on channel 1 (created
// empty when missing), RecordCount, the linked forms. The caller closes the
// channels with CloseAll when done.
std::unique_ptr<DbState> OpenForm(AppFiles& app, const std::string& form);

// Builds every own index file of the form from its data file with the
// program's own index build; adds one line per file to `actions`.
void BuildIndexes(AppFiles& app, const std::string& form, std::vector<std::string>& actions);

// Deleted flags of every record of a slot's data file (true = "!").
std::vector<bool> DeletedRecords(DbState& db, int slot);

// The 8-character link name of field k of slot 1 as a file base name.
std::string LinkFormName(const DbState& db, int k);

}  // namespace vwk::forms
