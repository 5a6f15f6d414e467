// A pack in progress, as every program that opens a form sees it.
//
// A pack (vwkforms pack) writes each data file it changes whole beside the
// old one (FORM.PK#), then a plan naming those forms (PACKED.PK$, after the
// packed form), which it holds locked until the pack ends; then it renames
// each FORM.DAT to FORM.PK% and each FORM.PK# to FORM.DAT. Removing the plan
// is the commit point. So while a complete plan is there, the data files it
// names may be old, new or missing, and the old ones are FORM.PK% where that
// exists, else FORM.DAT. Whoever opens one of those forms first puts the old
// files back (RollBackPacks) instead of using, or creating, a data file of a
// half-done pack. A plan without its end line was torn while it was written:
// no data file was renamed yet, and it is left for the tools to remove.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace vwk {

inline constexpr const char* kPackNewSuffix = ".PK#";
inline constexpr const char* kPackOldSuffix = ".PK%";
inline constexpr const char* kPackPlanSuffix = ".PK$";

// A file put in place of another by a plan, all three named beside the plan
// (bare file names, never paths): while the plan is there, `name` may be old,
// new or missing; the old file is `old` where that exists, else `name`; the
// new one waits as `fresh` until it takes the name. Rolling back puts `old`
// back as `name` and removes `fresh`. A form change (form_change.h) swaps its
// data file, definitions and index files so. A file the change adds (`added`:
// nothing had `name` when the plan was written) has no old one to put back:
// rolling back removes whatever the change put in its place.
struct PlanSwap {
  std::string name, fresh, old;
  bool added = false;
};

struct PackPlan {
  std::vector<std::string> forms;  // the forms (file stems) whose data files change
  std::vector<PlanSwap> swaps;     // other files the plan puts in place
  bool complete = false;           // the plan was written to its end
};

// The plan's text for `forms`, and for `swaps` after them.
std::string PackPlanText(const std::vector<std::string>& forms,
                         const std::vector<PlanSwap>& swaps = {});
// Reads a plan; a missing or unreadable one reads as torn and empty.
PackPlan ReadPackPlan(HostFiles& files, std::string_view dosPlanName);

// The complete plans in the folder of `dosDataFile` that name its form (a
// swap of one of its files counts: FORM.FRM names FORM) (or
// every complete plan there when `everyForm`), as DOS names.
std::vector<std::string> PendingPacks(HostFiles& files, std::string_view dosDataFile,
                                      bool everyForm = false);

// The complete plans in the folder of `dosFile` that swap a file of its form
// (a form change at work or cut short), as DOS names. For programs that only
// read: they leave the plan to the next writer and read nothing meanwhile.
std::vector<std::string> PendingChanges(HostFiles& files, std::string_view dosFile);

// Rolls back every form change cut short in the folder of `dosFile` (the
// complete plans with swaps there), leaving any plan still held by the
// change at work. Returns the plans rolled back. For a program that loads an
// application: a definition a change moved aside is back before the forms
// are listed.
std::vector<std::string> RollBackChanges(HostFiles& files, std::string_view dosFile);

// Rolls back the pending packs PendingPacks finds: the old data files take
// their names again, the new ones and the plan go, and the folder is synced.
// Each plan is locked first, and every file it names is locked against
// writers; DosError 32 naming the file when a program holds one (the pack is
// still at work, or a program has a form of it open). Returns the plans
// rolled back.
std::vector<std::string> RollBackPacks(HostFiles& files, std::string_view dosDataFile,
                                       bool everyForm = false);

}  // namespace vwk
