#include "tools/vwkforms/maintenance/pack.h"

#include <map>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_change.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/pack_plan.h"
#include "platform/error.h"
#include "services/files.h"
#include "tools/vwkforms/maintenance/sync.h"

namespace vwk::forms {

namespace {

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

// The own index files of a form (names in the application's folder).
std::vector<std::string> IndexNames(AppFiles& app, const std::string& form) {
  auto db = OpenForm(app, form);
  const int n = FieldCount(*db, 1);
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) {
    if (FieldWord(*db, 1, i, fword::kIndexed) == 0) continue;
    const std::string name = IndexFileName(*db, 1, i);
    if (!name.empty()) names.push_back(BaseOf(name));
  }
  CloseAll(app.pc());
  return names;
}

// The packed form's live records, and the new number of each old record
// (0: a deleted record, gone).
struct Packed {
  Bytes data;
  std::vector<std::int16_t> renumber;
  int count = 0, kept = 0;
};

Packed PackedRecords(AppFiles& app, const std::string& form) {
  Packed p;
  auto db = OpenForm(app, form);
  const int L = RecordLength(*db, 1);
  p.count = db->RecordCount;
  p.renumber.assign(static_cast<std::size_t>(p.count) + 1, 0);
  p.data.reserve(static_cast<std::size_t>(p.count) * static_cast<std::size_t>(L));
  for (int r = 1; r <= p.count; ++r) {
    const auto rec = PeekRecordBytes(*db, 1, r);
    if (rec[0] == kDeletedMark) continue;
    p.renumber[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(++p.kept);
    p.data.insert(p.data.end(), rec.begin(), rec.end());
  }
  CloseAll(app.pc());
  return p;
}

// The CHOICE and LINKREF fields of form `other` that point into `form`;
// ToolError for one whose link the program could not follow.
std::vector<RecordPlace> PlacesPointingInto(DbState& g, const std::string& other,
                                            const std::string& form) {
  std::vector<RecordPlace> places;
  const int n = FieldCount(g, 1);
  for (int k = 1; k <= n; ++k) {
    const FieldDescription d = DescribeField(g, k);
    const bool points = d.ownType == ftcode::kChoice || d.ownType == ftcode::kLinkRef;
    if (points && LinkFormName(g, k) == form && d.dataSlot == 1) {
      // The program would show such a field as plain text; renumbering
      // must not skip it, so the pack stops here with nothing changed.
      throw ToolError{other + ".FRM: field " + std::to_string(k) + ": its link to " + form +
                      " cannot be followed"};
    }
    const bool choice = d.type == ftcode::kChoice && d.dataSlot != 1;
    const bool ref = d.linked && d.ownType == ftcode::kLinkRef;
    if ((choice || ref) && LinkFormName(g, k) == form) places.push_back(PlaceInRecord(g, 1, k));
  }
  return places;
}

// Every other form's data file whose record numbers into the packed form
// change, with the new numbers, into `changed`; a line for each in `notes`.
void RenumberLinks(AppFiles& app, const std::string& form, const Packed& packed,
                   std::map<std::string, Bytes>& changed, std::vector<std::string>& notes) {
  for (const auto& other : app.forms()) {
    if (other == form) continue;
    auto g = OpenForm(app, other);
    const std::vector<RecordPlace> places = PlacesPointingInto(*g, other, form);
    const int gCount = g->RecordCount;
    const int gLength = RecordLength(*g, 1);
    CloseAll(app.pc());
    g.reset();
    if (places.empty()) continue;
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
        if (old < 1 || old > packed.count) continue;  // not a record of the packed form
        const int now = packed.renumber[static_cast<std::size_t>(old)];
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
}

// Puts the new data files in place of the old ones as one change: new files
// beside the old ones, the plan, the renames; removing the plan commits.
void SwapIn(AppFiles& app, const std::string& form, const std::map<std::string, Bytes>& changed) {
  HostFiles& f = app.files();
  for (const auto& [stem, bytes] : changed) WriteWhole(app, stem + kPackNewSuffix, bytes);
  // The new files are locked before they take the old names, so that the
  // program cannot open them before the pack is done.
  Held held{f, {}};
  for (const auto& [stem, bytes] : changed) {
    held.handles.push_back(f.open(app.dos(stem + kPackNewSuffix), OpenHow::kReadWrite));
    f.lock(held.handles.back(), true);
  }
  // Index names are read before the plan exists: from then on, opening a
  // form of it (as the program does) rolls the pack back.
  std::vector<std::string> indexes;
  for (const auto& [stem, bytes] : changed) {
    const auto names = IndexNames(app, stem);
    indexes.insert(indexes.end(), names.begin(), names.end());
  }
  std::vector<std::string> stems;
  for (const auto& [stem, bytes] : changed) stems.push_back(stem);
  const std::string text = PackPlanText(stems);
  const std::string plan = form + kPackPlanSuffix;
  // The plan is held locked until the pack ends: a program that meets it
  // then knows the pack is still at work.
  held.handles.push_back(f.open(app.dos(plan), OpenHow::kCreateNew));
  f.lock(held.handles.back(), true);
  f.writeAt(held.handles.back(), 0, text.data(), text.size());
  SyncFile(f, held.handles.back());
  SyncFolder(f, app.dos(plan));
  // Indexes of the changed forms are built again afterwards; until then the
  // program builds them itself.
  for (const auto& name : indexes) RemoveIfThere(app, name);
  for (const auto& stem : stems) {
    f.rename(app.dos(stem + ".DAT"), app.dos(stem + kPackOldSuffix));
    f.rename(app.dos(stem + kPackNewSuffix), app.dos(stem + ".DAT"));
  }
  SyncFolder(f, app.dos(plan));
  f.remove(app.dos(plan));  // the commit point
  SyncFolder(f, app.dos(form + ".DAT"));
}

}  // namespace

std::string RolledBackPack(const std::string& planName) {
  const std::string name = BaseOf(planName);
  return name + ": rolled back an interrupted pack or form change of " +
         name.substr(0, name.find('.'));
}

PackResult PackForm(AppFiles& app, const std::string& form) {
  PackResult result;
  if (!app.isForm(form)) throw ToolError{form + ": not a form of " + app.vslName()};
  Packed packed = PackedRecords(app, form);
  result.removed = packed.count - packed.kept;
  if (result.removed == 0) {
    result.actions.push_back(form + ".DAT: no deleted records, nothing to pack");
    return result;
  }
  std::vector<std::string> notes;
  std::map<std::string, Bytes> changed;  // stem -> new data file
  RenumberLinks(app, form, packed, changed, notes);
  changed[form] = std::move(packed.data);
  // A pack that fails (a full disk, a file size limit) leaves the old files
  // and nothing of its own; a power cut stops the machine instead.
  const auto undo = [&] {
    try {
      RecoverPack(app);
    } catch (const DosError&) {  // left for the next check, repair or pack
    }
  };
  try {
    SwapIn(app, form, changed);
  } catch (const DosError&) {
    undo();
    throw;
  } catch (const ToolError&) {
    undo();
    throw;
  }
  result.actions.push_back(form + ".DAT: removed " + std::to_string(result.removed) +
                           " deleted records, " + std::to_string(packed.kept) + " left");
  result.actions.insert(result.actions.end(), notes.begin(), notes.end());
  for (const auto& [stem, bytes] : changed) RemoveIfThere(app, stem + kPackOldSuffix);
  for (const auto& [stem, bytes] : changed) BuildIndexes(app, stem, result.actions);
  return result;
}

std::vector<std::string> RecoverPack(AppFiles& app) {
  std::vector<std::string> actions;
  HostFiles& f = app.files();
  for (const auto& plan : RollBackPacks(f, app.dos(app.vslName()), true))
    actions.push_back(RolledBackPack(plan));
  // A plan torn while it was written (no data file was renamed yet), new
  // files of a pack that never reached its plan, and backups of one that
  // passed its commit point.
  for (const char* suffix : {kPackPlanSuffix, kPackNewSuffix, kPackOldSuffix}) {
    for (const DirEntry& e : f.find(app.dos(std::string("*") + suffix))) {
      f.remove(app.dos(e.name));
      actions.push_back(suffix == kPackPlanSuffix ? RolledBackPack(e.name)
                                                  : e.name + ": removed, left over from a pack");
    }
  }
  // New files of a form change that never reached its plan, and old index
  // files of one that passed its commit point (its backups .DBK and .FBK
  // stay: they are the user's).
  for (const char* suffix :
       {kChangeNewDataSuffix, kChangeNewFormSuffix, kChangeNewIndexSuffix, kChangeOldIndexSuffix}) {
    for (const DirEntry& e : f.find(app.dos(std::string("*") + suffix))) {
      f.remove(app.dos(e.name));
      actions.push_back(e.name + ": removed, left over from a form change");
    }
  }
  if (!actions.empty()) SyncFolder(f, app.dos(app.vslName()));
  return actions;
}

}  // namespace vwk::forms
