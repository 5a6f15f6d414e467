// vwkforms pack: removes a form's deleted records for good and renumbers the
// record numbers that point into it from the other forms of the application.
//
// Every data file that changes is written whole beside the old one (FORM.PK#),
// then a plan naming them (PACKED.PK$, after the packed form), held locked
// until the pack ends; the old index files of the changed forms are removed;
// each old data file is renamed to FORM.PK% and its new one to FORM.DAT.
// Removing the plan is the commit point; the backups go after it and the
// indexes are built again. An interrupted pack is rolled back from the plan
// and the backups by whichever program or tool opens one of its forms first
// (VWK-DB/files/pack_plan.h); a pack that fails rolls itself back.
#pragma once

#include <string>
#include <vector>

#include "tools/vwkforms/maintenance/app_files.h"

namespace vwk::forms {

struct PackResult {
  std::vector<std::string> actions;  // what was done, one line each
  int removed = 0;                   // deleted records dropped
};

// Packs `form` (a form of the application). The caller has checked the
// application. DosError or ToolError on failure, with the old files left as
// they were or rolled back by RecoverPack.
PackResult PackForm(AppFiles& app, const std::string& form);

// Rolls back an interrupted pack, or finishes one that passed its commit
// point (removes its backups); returns what it did. Call it holding the
// data files of every form (FilesInUse).
std::vector<std::string> RecoverPack(AppFiles& app);

// The line that tells of a pack rolled back from plan `planName`.
std::string RolledBackPack(const std::string& planName);

}  // namespace vwk::forms
