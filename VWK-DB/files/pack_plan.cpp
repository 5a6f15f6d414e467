#include "VWK-DB/files/pack_plan.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "VWK-DB/files/held_files.h"
#include "platform/error.h"

namespace vwk {

namespace {

constexpr std::string_view kPlanMagic = "vwkforms pack plan 1";

// "C:\DATA\FORM.DAT" -> "C:\DATA\" and "FORM" (upper case).
std::string FolderOf(std::string_view dosName) {
  const std::size_t cut = dosName.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(dosName.substr(0, cut + 1));
}

std::string StemOf(std::string_view dosName) {
  std::string base(dosName.substr(FolderOf(dosName).size()));
  if (const auto dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

bool Exists(HostFiles& files, const std::string& dosName) {
  try {
    files.resolve(dosName, true);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

// "NAME FRESH OLD": three plain file names of the plan's folder.
std::optional<PlanSwap> SwapOf(const std::string& rest) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= rest.size()) {
    const std::size_t blank = std::min(rest.find(' ', at), rest.size());
    names.push_back(rest.substr(at, blank - at));
    at = blank + 1;
  }
  const bool added = names.size() == 4 && names[3] == "added";
  if (added) names.pop_back();
  if (names.size() != 3) return std::nullopt;
  for (const std::string& n : names) {
    if (n.empty() || n.size() > 12 || n.find_first_of("\\/:*?") != std::string::npos ||
        n.find("..") != std::string::npos)
      return std::nullopt;
  }
  return PlanSwap{names[0], names[1], names[2], added};
}

void RollBackOne(HostFiles& files, const std::string& folder, const std::string& planName) {
  HeldFiles held(files);
  // The pack holds its plan locked while it runs; another program rolling
  // the same plan back holds it too.
  held.lock(planName, OpenHow::kReadWrite, true);
  if (!Exists(files, planName)) return;  // committed or rolled back meanwhile
  const PackPlan plan = ReadPackPlan(files, planName);
  if (!plan.complete) return;
  for (const std::string& stem : plan.forms) {
    for (const char* suffix : {".DAT", kPackOldSuffix, kPackNewSuffix}) {
      const std::string name = folder + stem + suffix;
      if (Exists(files, name)) held.lock(name, OpenHow::kRead, false);
    }
  }
  for (const PlanSwap& s : plan.swaps) {
    for (const std::string* file : {&s.name, &s.old, &s.fresh}) {
      if (Exists(files, folder + *file)) held.lock(folder + *file, OpenHow::kRead, false);
    }
  }
  for (const PlanSwap& s : plan.swaps) {
    if (Exists(files, folder + s.old)) {
      files.replace(folder + s.old, folder + s.name);
    } else if (s.added && Exists(files, folder + s.name)) {
      files.remove(folder + s.name);  // the change's own: there was none before it
    }
    if (Exists(files, folder + s.fresh)) files.remove(folder + s.fresh);
  }
  for (const std::string& stem : plan.forms) {
    const std::string old = folder + stem + kPackOldSuffix;
    // replace: the data file's name never goes missing on the way back.
    if (Exists(files, old)) files.replace(old, folder + stem + ".DAT");
    const std::string fresh = folder + stem + kPackNewSuffix;
    if (Exists(files, fresh)) files.remove(fresh);
  }
  files.syncDirectory(planName);
  files.remove(planName);
  files.syncDirectory(planName);
}

}  // namespace

std::string PackPlanText(const std::vector<std::string>& forms,
                         const std::vector<PlanSwap>& swaps) {
  std::string text = std::string(kPlanMagic) + "\n";
  for (const auto& stem : forms) text += "form " + stem + "\n";
  for (const auto& s : swaps)
    text += "swap " + s.name + " " + s.fresh + " " + s.old + (s.added ? " added" : "") + "\n";
  return text + "end\n";
}

PackPlan ReadPackPlan(HostFiles& files, std::string_view dosPlanName) {
  PackPlan plan;
  std::string text;
  try {
    const int h = files.open(dosPlanName, OpenHow::kRead);
    try {
      // A plan names a few forms; anything longer is not one.
      text.resize(static_cast<std::size_t>(std::min<std::int64_t>(files.length(h), 1 << 16)));
      text.resize(files.readAt(h, 0, text.data(), text.size()));
    } catch (...) {
      files.close(h);
      throw;
    }
    files.close(h);
  } catch (const DosError&) {
    return plan;
  }
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const auto nl = text.find('\n', at);
    if (nl == std::string::npos) break;  // a line without its end was torn
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (first) {
      if (line != kPlanMagic) return {};
      first = false;
    } else if (line == "end") {
      plan.complete = at == text.size();
      break;
    } else if (line.starts_with("form ") && line.size() > 5 && line.size() <= 13 &&
               line.find_first_of("\\/:.", 5) == std::string::npos) {
      plan.forms.push_back(line.substr(5));  // a bare file stem, never a path
    } else if (line.starts_with("swap ")) {
      std::optional<PlanSwap> swap = SwapOf(line.substr(5));
      if (!swap) return {};
      plan.swaps.push_back(std::move(*swap));
    } else {
      return {};
    }
  }
  if (!plan.complete) {
    plan.forms.clear();
    plan.swaps.clear();
  }
  return plan;
}

std::vector<std::string> PendingPacks(HostFiles& files, std::string_view dosDataFile,
                                      bool everyForm) {
  const std::string folder = FolderOf(dosDataFile);
  const std::string stem = StemOf(dosDataFile);
  std::vector<std::string> pending;
  for (const DirEntry& e : files.find(folder + "*" + kPackPlanSuffix)) {
    const PackPlan plan = ReadPackPlan(files, folder + e.name);
    if (!plan.complete) continue;
    const bool names = std::any_of(plan.forms.begin(), plan.forms.end(),
                                   [&](const std::string& f) { return StemOf(f) == stem; }) ||
                       std::any_of(plan.swaps.begin(), plan.swaps.end(),
                                   [&](const PlanSwap& s) { return StemOf(s.name) == stem; });
    if (everyForm || names) pending.push_back(folder + e.name);
  }
  return pending;
}

std::vector<std::string> PendingChanges(HostFiles& files, std::string_view dosFile) {
  const std::string folder = FolderOf(dosFile);
  const std::string stem = StemOf(dosFile);
  std::vector<std::string> pending;
  for (const DirEntry& e : files.find(folder + "*" + kPackPlanSuffix)) {
    const PackPlan plan = ReadPackPlan(files, folder + e.name);
    if (std::any_of(plan.swaps.begin(), plan.swaps.end(),
                    [&](const PlanSwap& s) { return StemOf(s.name) == stem; }))
      pending.push_back(folder + e.name);
  }
  return pending;
}

std::vector<std::string> RollBackChanges(HostFiles& files, std::string_view dosFile) {
  const std::string folder = FolderOf(dosFile);
  std::vector<std::string> done;
  for (const DirEntry& e : files.find(folder + "*" + kPackPlanSuffix)) {
    if (ReadPackPlan(files, folder + e.name).swaps.empty()) continue;
    try {
      RollBackOne(files, folder, folder + e.name);
      done.push_back(folder + e.name);
    } catch (const DosError& x) {
      if (x.number() != err::kSharingViolation) throw;  // at work: its forms refuse to open
    }
  }
  return done;
}

std::vector<std::string> RollBackPacks(HostFiles& files, std::string_view dosDataFile,
                                       bool everyForm) {
  const std::vector<std::string> pending = PendingPacks(files, dosDataFile, everyForm);
  for (const std::string& plan : pending) RollBackOne(files, FolderOf(dosDataFile), plan);
  return pending;
}

}  // namespace vwk
