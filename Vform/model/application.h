// An application as the designer holds it: the same source model the
// decompiler gives and the compiler reads (forms, their fields, screens and
// help screens), where it lives, and what Save still has to do with files
// (forms renamed or removed).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Vform/model/document.h"
#include "tools/vwkforms/authoring/source.h"

namespace vwk::designer {

struct DesignError {
  std::string message;
};

struct Application {
  std::string dir;   // host folder of the .VSL, with its final "/" ("" = current)
  std::string name;  // base name of the .VSL, upper case
  forms::Source source;
  // Forms renamed since the last Save: new name -> name of the files on disk.
  std::map<std::string, std::string> renamed;
  // Forms removed since the last Save (names of the files on disk).
  std::vector<std::string> removed;
  bool changed = false;

  std::string path() const { return dir + name + ".VSL"; }
  std::vector<std::string> formNames() const;
  forms::FormSpec* form(const std::string& name);
  const forms::FormSpec* form(const std::string& name) const;
  // The name of a form's files on disk (its name before a rename), "" for a
  // form that has no files yet.
  std::string diskName(const std::string& form) const;
};

// A new, empty application NAME.VSL in dir.
Application NewApplication(const std::string& dir, const std::string& name);
// Reads NAME.VSL and the .FRM files beside it. Throws DesignError.
Application OpenApplication(const std::string& path);

// The screen and fields of a form, and its help screen (blank when it has
// none yet).
Document LoadForm(const Application& app, const std::string& form);
Document LoadHelp(const Application& app, const std::string& form);
// Puts an edited screen back into the application.
void StoreForm(Application& app, const std::string& form, const Document& doc);
void StoreHelp(Application& app, const std::string& form, const Document& doc);

// ---- forms ----
// Refusals as messages.
std::optional<std::string> AddForm(Application& app, const std::string& name);
std::optional<std::string> RenameForm(Application& app, const std::string& from,
                                      const std::string& to);
std::optional<std::string> RemoveForm(Application& app, const std::string& name);

// Records (live or deleted) in a form's data file on disk; 0 when it has none.
int RecordsOnDisk(const Application& app, const std::string& form);

// ---- compile and save ----
struct Problem {
  std::string form;  // "" = the application
  int field = -1;    // index in the form's fields, -1 = the form itself
  std::string message;
};
// The files Save writes (name -> whole file), or the problems that keep the
// compiler from writing them.
struct Compiled {
  std::map<std::string, forms::Bytes> files;
  std::vector<Problem> problems;
  std::vector<std::string> warnings;
};
Compiled CompileApplication(const Application& app);

// Forms whose data file holds records and whose record layout the new
// definition would change: "COMPANY.DAT holds 15 records ...". Empty when
// Save may write.
std::vector<std::string> LayoutChanges(const Application& app, const Compiled& compiled);

// Writes the application: refused (DesignError) when it does not compile or
// would change the record layout of a form that holds records.
void SaveApplication(Application& app);
// Writes it as NAME.VSL in dir with its forms' definitions, data and index
// files copied there; the application then lives there.
void SaveApplicationAs(Application& app, const std::string& dir, const std::string& name);

}  // namespace vwk::designer
