// A build over an application whose forms hold records: each compiled
// definition that would be written over a form with a data file goes
// through the form change routine (VWK-DB/files/form_change.h) instead,
// planned first, refused where it loses values unless the user allows it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "VWK-DB/files/form_change.h"
#include "tools/vwkforms/authoring/source.h"

namespace vwk::forms {

struct BuildChange {
  std::string frmPath;  // the output .FRM, as the build names it
  FormChangeRequest request;
  FormChangePlan plan;
  // The plan needs the change routine: the records change, or another
  // form's links do. Otherwise the definition is written as any other file.
  bool needed() const { return plan.dataChanges || !plan.links.empty() || !plan.refusals.empty(); }
};

// The changes of the .FRM outputs of `files` (path -> bytes) that land on a
// form whose .FRM and .DAT are there already. `sources` are the compiled
// sources the files came from (fields in field order, screens). Field names
// on both sides are the ones the tools show (the label painted before each
// field, as decompile and export name them); a field line's was=OLDNAME
// names its old field.
std::vector<BuildChange> PlanBuildChanges(Pc& pc, const std::map<std::string, Bytes>& files,
                                          const std::vector<Source>& sources);

}  // namespace vwk::forms
