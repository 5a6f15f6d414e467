// An application as the designer holds it: the same source model the
// decompiler gives and the compiler reads (forms, their fields, screens and
// help screens), where it lives, and what Save still has to do with files
// (forms renamed or removed).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VWK-DB/files/form_change.h"
#include "Vform/model/document.h"
#include "services/pc.h"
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
  // The field names of each form's definition on disk, in field order, as
  // they were read (a change of a form over its records matches by them).
  std::map<std::string, std::vector<std::string>> diskFields;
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

// A change of a form that holds records, planned before anything is written.
struct RecordChange {
  std::string form;
  FormChangeRequest request;
  FormChangePlan plan;
};
// The changes Save makes through the form change routine: forms whose data
// file holds records and whose records or linking forms the new definition
// changes.
std::vector<RecordChange> PlanRecordChanges(Pc& pc, const Application& app,
                                            const Compiled& compiled);

// Asked for each change over records before it is made, with its plan:
// nothing to leave it (and the whole Save) undone, else whether a loss the
// plan names is allowed.
using ConfirmChange = std::function<std::optional<bool>(const FormChangePlan&)>;

// Save and Save As write every file through `pc`, whose DOS names must be
// host paths (drive C at the host's root): the application's files are
// named by their paths on the host.
//
// Writes the application. A form that holds records and changes goes
// through the form change routine after `confirm` said yes to its plan;
// without `confirm` such a Save is refused. DesignError when it does not
// compile, a change is refused or declined (nothing written then). Gives
// what the disk kept of the old definitions of renamed and removed forms
// ("FILE could not be removed: reason"), the Save made all the same.
std::vector<std::string> SaveApplication(Application& app, Pc& pc,
                                         const ConfirmChange& confirm = nullptr);
// Writes it as NAME.VSL in dir with its forms' definitions, data and index
// files copied there; the application then lives there. DesignError when
// it cannot (nothing of it left in dir then).
void SaveApplicationAs(Application& app, Pc& pc, const std::string& dir, const std::string& name);

}  // namespace vwk::designer
