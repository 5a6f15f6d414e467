// Changing the definition of a form that already holds records.
//
// A change is planned first and carried out only as planned: the fields of
// the old and the new definition are matched by name (or by an explicit
// rename), every kept field's value is converted to its new shape record by
// record, and whatever cannot be carried over whole is counted as a loss,
// with the first records it hits. Nothing is written while planning.
//
// Carrying a change out keeps every record where it is (deleted ones too),
// so the record numbers that CHOICE and LINKREF fields of other forms store
// stay right; the other forms of the application whose link fields name a
// field of this form by its number get the number rewritten in their .FRM.
// The form's index files are built again from the new records.
//
// The files go in as one change, like a pack (pack_plan.h): every new file is
// written whole beside the old one and synced, then a plan naming the swaps
// (FORM.PK$) is written and held locked, then each old file is renamed to its
// backup name and the new one takes its name. Removing the plan is the commit
// point. Whoever opens one of the forms while the plan is there puts the old
// files back. The old data file and definitions stay afterwards as backups:
//   FORM.DBK   the data file as it was before the last change of FORM
//   FORM.FBK   the definition as it was (also of each renumbered linking form)
// Both are replaced by the next change of that form.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/pc.h"

namespace vwk {

inline constexpr const char* kChangeNewDataSuffix = ".DC#";
inline constexpr const char* kChangeNewFormSuffix = ".FC#";
inline constexpr const char* kChangeNewIndexSuffix = ".XC#";
inline constexpr const char* kChangeOldIndexSuffix = ".XC%";
inline constexpr const char* kChangeNewFileSuffix = ".AC#";
inline constexpr const char* kChangeOldFileSuffix = ".AC%";
inline constexpr const char* kDataBackupSuffix = ".DBK";
inline constexpr const char* kFormBackupSuffix = ".FBK";

// One definition of a form: the .FRM file's bytes and its fields' names.
struct FormDefinition {
  // The whole file (array image). For `before` the one on disk is always
  // used; a copy given here that differs from it refuses the change.
  std::vector<std::uint8_t> frm;
  // names[k - 1] names field k; missing or "" reads as "#k". The tools use
  // the label painted left of each field (decompile's and export's names).
  std::vector<std::string> names;
};

struct FormChangeRequest {
  std::string folder;  // DOS name of the application's folder, ending in "\" or "/"
                       // (ChangeFolderOf gives it for a host folder)
  std::string form;    // the form (file stem, as FORM.FRM and FORM.DAT are named)
  FormDefinition before, after;
  // New field name -> the old field name it was (the source's was=OLDNAME).
  std::map<std::string, std::string> renamed;
  // The application's other forms, whose links into this form are followed
  // (stems; the form itself is skipped). Empty: every *.FRM of the folder.
  std::vector<std::string> forms;
  // The plan as the person who said yes saw it (FormChangePlanText). The
  // change is planned again under the locks; when this is given and that
  // plan reads otherwise (records saved since, a loss that was not there),
  // the change is refused rather than carrying out a plan nobody saw.
  std::string shownPlan;
  // Other files of the folder that go in with the change, in the same step
  // (the screen library compiled with the new definition): name -> bytes.
  // Each is written beside as NAME.AC#, swapped in with the form's files and
  // rolled back with them; its old file (NAME.AC%) goes once the change
  // stands. Names the change swaps itself are not given here.
  std::map<std::string, std::vector<std::uint8_t>> alongside;
};

enum class FieldFate { kKept, kMoved, kRenamed, kAdded, kRemoved, kRetyped };

// Records whose value of a field cannot be carried over whole.
struct FieldLoss {
  int records = 0;
  // The first few: record number and the value as it is now (shown as text).
  std::vector<std::pair<int, std::string>> first;
};

struct FieldChange {
  FieldFate fate = FieldFate::kKept;
  std::string name;                // the new name (the old one for a removed field)
  std::string oldName;             // the old name ("" for an added field)
  int oldField = 0;                // 0 for an added field
  int newField = 0;                // 0 for a removed field
  std::string oldShape, newShape;  // "TEXT 20", "INTEGER", "TOGGLE YN"...
  bool moved = false;              // another place on the screen or in the field order
  FieldLoss loss;
};

// A link field of another form that names a field of the changed form.
struct LinkRenumber {
  std::string form;  // the linking form
  int field = 0;     // its field
  int oldTarget = 0, newTarget = 0;
};

struct FormChangePlan {
  std::string form;
  int records = 0;                  // records of the data file, deleted ones included
  int deleted = 0;                  // of which deleted
  bool dataChanges = false;         // the data file is written again
  bool formChanges = false;         // the definition differs at all
  std::vector<FieldChange> fields;  // in the new field order, removed fields last
  std::vector<LinkRenumber> links;
  std::vector<std::string> indexes;         // index files built (FORM names, "CONO.NDX")
  std::vector<std::string> indexesRemoved;  // index files of the old definition that go
  // Why the change cannot be made at all (a link to a removed field, a
  // definition the program would refuse); nothing is written while any.
  std::vector<std::string> refusals;

  int lossCount() const;  // fields with a loss
  bool lossy() const { return lossCount() > 0; }
};

// The request's folder for the host folder `dir` ("" = the current one):
// absolute, lexically normal and ending in "/", as the designer and the
// build both name it.
std::string ChangeFolderOf(const std::string& dir);

// Plans the change from the files in the folder (the old .FRM when
// `before.frm` is empty, the data file, the other forms' definitions).
// Writes nothing and takes no lock; DosError when a file cannot be read.
FormChangePlan PlanFormChange(Pc& pc, const FormChangeRequest& request);

// The plan as lines a person reads before saying yes: one per field, one per
// loss with its count and first records, one per renumbered link and index.
std::string FormChangePlanText(const FormChangePlan& plan);

struct FormChangeResult {
  FormChangePlan plan;               // as planned under the locks
  bool done = false;                 // false: refused (plan.refusals, or a loss without allowLoss)
  std::vector<std::string> actions;  // what was written, one line each
};

// Plans the change again under the locks and carries it out unless it is
// refused: a plan with refusals, a plan other than `request.shownPlan`, or
// with a loss when `allowLoss` is false, writes nothing. Holds the data files of the form and of
// every form that links to it against every other program meanwhile: DosError 32 naming the file
// when one has it open. A journal or a pending change or pack of those forms is rolled back first.
// A failure (a full disk) rolls the change back; a kill leaves a plan that the next opener of one
// of the forms rolls back.
FormChangeResult ChangeForm(Pc& pc, const FormChangeRequest& request, bool allowLoss);

}  // namespace vwk
