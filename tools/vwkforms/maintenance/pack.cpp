#include "tools/vwkforms/maintenance/pack.h"

#include <map>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/error.h"
#include "services/files.h"
#include "tools/vwkforms/maintenance/sync.h"

namespace vwk::forms {

namespace {

constexpr const char* kNewSuffix = ".PK#";
constexpr const char* kOldSuffix = ".PK%";
constexpr const char* kPlanSuffix = ".PK$";
constexpr const char* kPlanMagic = "vwkforms pack plan 1";

std::string Stem(const std::string& file) {
  const auto dot = file.find_last_of('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// Writes a new file (never one already there) and syncs it.
void WriteWhole(AppFiles& app, const std::string& file, const Bytes& bytes) {
  HostFiles& f = app.files();
  const int h = f.open(app.dos(file), OpenHow::kCreateNew);
  try {
    if (!bytes.empty()) f.writeAt(h, 0, bytes.data(), bytes.size());
    SyncFile(f, h);
  } catch (...) {
    f.close(h);
    throw;
  }
  f.close(h);
}

// Open files held until the end of a scope.
struct Held {
  HostFiles& files;
  std::vector<int> handles;
  ~Held() {
    for (const int h : handles) {
      try {
        files.close(h);
      } catch (...) {  // closing cannot fail in a way worth reporting here
      }
    }
  }
};

void RemoveIfThere(AppFiles& app, const std::string& file) {
  if (app.exists(file)) app.files().remove(app.dos(file));
}

// The forms (stems) a plan names; empty when the plan is torn.
std::vector<std::string> ReadPlan(AppFiles& app, const std::string& plan, bool& complete) {
  complete = false;
  std::vector<std::string> forms;
  Bytes b;
  try {
    b = app.read(plan);
  } catch (const DosError&) {
    return forms;
  }
  const std::string text(b.begin(), b.end());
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
      complete = at == text.size();
      break;
    } else if (line.rfind("form ", 0) == 0) {
      forms.push_back(line.substr(5));
    }
  }
  return forms;
}

void RemoveIndexes(AppFiles& app, const std::string& form) {
  auto db = OpenForm(app, form);
  const int n = FieldCount(*db, 1);
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) {
    if (FieldWord(*db, 1, i, fword::kIndexed) == 0) continue;
    const std::string name = IndexFileName(*db, 1, i);
    if (!name.empty()) names.push_back(BaseOf(name));
  }
  CloseAll(app.pc());
  for (const auto& name : names) RemoveIfThere(app, name);
}

}  // namespace

PackResult PackForm(AppFiles& app, const std::string& form) {
  PackResult result;
  if (!app.isForm(form)) throw ToolError{form + ": not a form of " + app.vslName()};
  // The packed form: which records stay and their new numbers.
  auto db = OpenForm(app, form);
  const int L = RecordLength(*db, 1);
  const int count = db->RecordCount;
  std::vector<std::int16_t> renumber(static_cast<std::size_t>(count) + 1, 0);
  Bytes packed;
  packed.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(L));
  int kept = 0;
  for (int r = 1; r <= count; ++r) {
    const auto rec = PeekRecordBytes(*db, 1, r);
    if (rec[0] == kDeletedMark) continue;
    renumber[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(++kept);
    packed.insert(packed.end(), rec.begin(), rec.end());
  }
  CloseAll(app.pc());
  db.reset();
  result.removed = count - kept;
  if (result.removed == 0) {
    result.actions.push_back(form + ".DAT: no deleted records, nothing to pack");
    return result;
  }

  // Every other form's CHOICE and LINKREF fields that point into the form.
  std::map<std::string, Bytes> changed;  // stem -> new data file
  changed[form] = std::move(packed);
  std::vector<std::string> notes;
  for (const auto& other : app.forms()) {
    if (other == form) continue;
    auto g = OpenForm(app, other);
    std::vector<RecordPlace> places;
    const int n = FieldCount(*g, 1);
    for (int k = 1; k <= n; ++k) {
      const FieldDescription d = DescribeField(*g, k);
      const bool points = d.ownType == ftcode::kChoice || d.ownType == ftcode::kLinkRef;
      if (points && LinkFormName(*g, k) == form && d.dataSlot == 1) {
        // The program would show such a field as plain text; renumbering
        // must not skip it, so the pack stops here with nothing changed.
        throw ToolError{other + ".FRM: field " + std::to_string(k) + ": its link to " + form +
                        " cannot be followed"};
      }
      const bool choice = d.type == ftcode::kChoice && d.dataSlot != 1;
      const bool ref = d.linked && d.ownType == ftcode::kLinkRef;
      if ((choice || ref) && LinkFormName(*g, k) == form) places.push_back(PlaceInRecord(*g, 1, k));
    }
    if (places.empty()) {
      CloseAll(app.pc());
      continue;
    }
    const int gCount = g->RecordCount;
    const int gLength = RecordLength(*g, 1);
    CloseAll(app.pc());
    g.reset();
    Bytes data = app.read(other + ".DAT");
    if (data.size() < static_cast<std::size_t>(gCount) * static_cast<std::size_t>(gLength))
      throw ToolError{other + ".DAT changed while it was read"};
    long moved = 0;
    for (int r = 0; r < gCount; ++r) {
      std::uint8_t* rec =
          data.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(gLength);
      const bool deleted = rec[0] == kDeletedMark;
      for (const RecordPlace& p : places) {
        std::uint8_t* v = rec + p.offset;
        const int old = GetI16(v);
        if (old < 1 || old > count) continue;  // not a record of the packed form
        const int now = renumber[static_cast<std::size_t>(old)];
        if (now == 0) {
          // A deleted record is never shown again, so what it points at
          // does not matter; a live one pointing at a deleted record was
          // refused by the check.
          if (deleted) continue;
          throw ToolError{other + ".DAT: record " + std::to_string(r + 1) +
                          " points at a deleted record of " + form};
        }
        if (now != old) {
          PutI16(v, now);
          ++moved;
        }
      }
    }
    if (moved == 0) continue;  // every number it holds stays
    notes.push_back(other + ".DAT: " + std::to_string(moved) + " record numbers renumbered");
    changed[other] = std::move(data);
  }

  // New files beside the old ones, then the plan. The new files are locked
  // before they take the old names, so that the program cannot open them
  // before the pack is done.
  for (const auto& [stem, bytes] : changed) WriteWhole(app, stem + kNewSuffix, bytes);
  Held held{app.files(), {}};
  for (const auto& [stem, bytes] : changed) {
    held.handles.push_back(app.files().open(app.dos(stem + kNewSuffix), OpenHow::kReadWrite));
    app.files().lock(held.handles.back(), true);
  }
  std::string plan = std::string(kPlanMagic) + "\n";
  for (const auto& [stem, bytes] : changed) plan += "form " + stem + "\n";
  plan += "end\n";
  const std::string planFile = form + kPlanSuffix;
  WriteWhole(app, planFile, Bytes(plan.begin(), plan.end()));
  SyncFolder(app.files(), app.dos(planFile));
  // Indexes of the changed forms are built again afterwards; until then the
  // program builds them itself.
  for (const auto& [stem, bytes] : changed) RemoveIndexes(app, stem);
  for (const auto& [stem, bytes] : changed) {
    app.files().rename(app.dos(stem + ".DAT"), app.dos(stem + kOldSuffix));
    app.files().rename(app.dos(stem + kNewSuffix), app.dos(stem + ".DAT"));
  }
  SyncFolder(app.files(), app.dos(planFile));
  app.files().remove(app.dos(planFile));  // the commit point
  SyncFolder(app.files(), app.dos(form + ".DAT"));
  result.actions.push_back(form + ".DAT: removed " + std::to_string(result.removed) +
                           " deleted records, " + std::to_string(kept) + " left");
  result.actions.insert(result.actions.end(), notes.begin(), notes.end());
  for (const auto& [stem, bytes] : changed) RemoveIfThere(app, stem + kOldSuffix);
  for (const auto& [stem, bytes] : changed) BuildIndexes(app, stem, result.actions);
  return result;
}

std::vector<std::string> RecoverPack(AppFiles& app) {
  std::vector<std::string> actions;
  HostFiles& f = app.files();
  std::vector<std::string> planned;
  for (const DirEntry& e : f.find(app.dos(std::string("*") + kPlanSuffix))) {
    bool complete = false;
    const auto forms = ReadPlan(app, e.name, complete);
    if (complete) {
      for (const auto& stem : forms) {
        if (app.exists(stem + kOldSuffix)) {
          RemoveIfThere(app, stem + ".DAT");
          f.rename(app.dos(stem + kOldSuffix), app.dos(stem + ".DAT"));
        }
        RemoveIfThere(app, stem + kNewSuffix);
        planned.push_back(stem);
      }
      SyncFolder(f, app.dos(e.name));
    }
    f.remove(app.dos(e.name));
    actions.push_back(e.name + ": rolled back an interrupted pack of " + Stem(e.name));
  }
  // Without a plan: new files of a pack that never reached its plan, and
  // backups of one that passed its commit point.
  for (const char* suffix : {kNewSuffix, kOldSuffix}) {
    for (const DirEntry& e : f.find(app.dos(std::string("*") + suffix))) {
      f.remove(app.dos(e.name));
      actions.push_back(e.name + ": removed, left over from a pack");
    }
  }
  return actions;
}

}  // namespace vwk::forms
