#include "VWK-DB/files/form_change.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/form_change_plan.h"
#include "VWK-DB/files/form_links.h"
#include "VWK-DB/files/held_files.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/pack_plan.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "services/journal.h"

namespace vwk {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string UpperName(std::string s) {
  for (char& c : s) c = static_cast<char>(Cp437Upper(static_cast<std::uint8_t>(c)));
  return s;
}

std::string StemOf(const std::string& file) {
  return file.substr(0, file.find('.'));
}

bool Exists(HostFiles& files, const std::string& dosName) {
  return files.existing(dosName).has_value();
}

std::optional<Bytes> ReadIfThere(HostFiles& files, const std::string& dosName) {
  if (!Exists(files, dosName)) return std::nullopt;
  const int h = files.open(dosName, OpenHow::kRead);
  Bytes bytes;
  try {
    bytes.resize(static_cast<std::size_t>(files.length(h)));
    bytes.resize(files.readAt(h, 0, bytes.data(), bytes.size()));
  } catch (...) {
    files.close(h);
    throw;
  }
  files.close(h);
  return bytes;
}

// The 8-character name of four words from word w of field k, as a file base.
std::string EntryFileName(const std::vector<std::int16_t>& words, int k, int w) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const auto at = static_cast<std::size_t>(20 * k + w + i);
    const int word = at < words.size() ? words[at] : 0;
    for (const int c : {word & 0xFF, (word >> 8) & 0xFF})
      name += c == 0 ? ' ' : static_cast<char>(c);
  }
  return UpperName(NameForFile(name));
}

// What a change needs, read from the folder; and what it makes.
struct Work {
  FormChangePlan plan;
  FormTable before, after;
  FieldMatch match;
  bool hasData = false;
  Bytes oldFrm, newFrm, newData;
  std::map<std::string, Bytes> linkingFrms;  // changed definitions of other forms
  std::vector<std::string> linking;          // every form that links to this one
  std::map<std::string, Bytes> indexFiles;   // "CONO.NDX" -> new file
};

std::vector<std::string> OtherForms(HostFiles& files, const FormChangeRequest& r) {
  std::vector<std::string> forms;
  if (!r.forms.empty()) {
    for (const auto& f : r.forms) forms.push_back(UpperName(f));
  } else {
    for (const DirEntry& e : files.find(r.folder + "*.FRM")) forms.push_back(StemOf(e.name));
  }
  const std::string self = UpperName(r.form);
  std::erase(forms, self);
  std::sort(forms.begin(), forms.end());
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

// The effective type an index key of field k of the new definition is made
// by: its own, or for LINKCOPY and LINKREF the linked field's.
int KeyType(HostFiles& files, const FormChangeRequest& r, const Work& w, int k) {
  const FieldShape s = w.after.shape(k);
  if (s.type != ftcode::kLinkCopy && s.type != ftcode::kLinkRef) return s.type;
  std::vector<std::int16_t> linked;
  if (s.linkForm == UpperName(r.form)) {
    linked = w.after.words;
  } else if (const auto frm = ReadIfThere(files, r.folder + s.linkForm + ".FRM")) {
    try {
      linked = FrmWords(*frm);
    } catch (const DosError&) {
    }
  }
  const FieldShape l = linked.empty() || s.linkField < 1 || s.linkField > linked[0]
                           ? FieldShape{}
                           : ShapeOf(linked, s.linkField);
  // A link the program cannot follow is shown, and keyed, as plain text.
  if (IsLinkType(l.type) || !IsFieldType(l.type)) return ftcode::kText;
  return l.type;
}

Bytes IndexImage(const std::vector<std::int16_t>& keys) {
  const std::size_t length = keys.size() * 2;
  Bytes image{0xFD,
              0,
              0,
              0,
              0,
              static_cast<std::uint8_t>(length & 0xFF),
              static_cast<std::uint8_t>(length >> 8)};
  image.reserve(7 + length);
  for (const std::int16_t k : keys) {
    const auto u = static_cast<std::uint16_t>(k);
    image.push_back(static_cast<std::uint8_t>(u & 0xFF));
    image.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return image;
}

Work Prepare(Pc& pc, const FormChangeRequest& r) {
  HostFiles& files = pc.files;
  Work w;
  const std::string form = UpperName(r.form);
  w.plan.form = form;
  // The definition the records were written with is the one on disk; a
  // caller's copy of it that differs was read before another change.
  if (auto frm = ReadIfThere(files, r.folder + form + ".FRM")) {
    w.oldFrm = std::move(*frm);
  } else {
    throw DosError(err::kFileNotFound, form + ".FRM");
  }
  if (!r.before.frm.empty() && r.before.frm != w.oldFrm)
    w.plan.refusals.push_back(form + ".FRM: changed since the definition being replaced was read");
  w.newFrm = r.after.frm;
  w.before = {FrmWords(w.oldFrm), r.before.names};
  w.after = {FrmWords(w.newFrm), r.after.names};
  w.plan.formChanges = w.oldFrm != w.newFrm;
  if (const int e = CheckFormDefinition(w.before.words))
    w.plan.refusals.push_back(form + ".FRM: the definition there cannot be used (error " +
                              std::to_string(e) + ")");
  if (const int e = CheckFormDefinition(w.after.words))
    w.plan.refusals.push_back(form + ": the new definition cannot be used (error " +
                              std::to_string(e) + ")");
  if (!w.plan.refusals.empty()) return w;
  w.match = MatchFields(w.before, w.after, r.renamed, w.plan);
  const auto data = ReadIfThere(files, r.folder + form + ".DAT");
  w.hasData = data.has_value();
  Bytes none;
  w.newData = ConvertRecords(w.before, w.after, w.match, data ? *data : none, w.plan);
  if (data && w.before.recordLength() > 0 &&
      data->size() % static_cast<std::size_t>(w.before.recordLength()) != 0) {
    // The partial record a crash can leave is not carried over.
    w.plan.dataChanges = true;
  }
  for (const std::string& other : OtherForms(files, r)) {
    auto frm = ReadIfThere(files, r.folder + other + ".FRM");
    if (!frm) continue;
    std::vector<std::int16_t> words;
    try {
      words = FrmWords(*frm);
    } catch (const DosError&) {
      continue;  // not a definition the program could open either
    }
    if (!LinksTo(words, form)) continue;
    w.linking.push_back(other);
    if (!RenumberLinks(other, words, form, w.before, w.after, w.match, w.plan)) continue;
    for (const LinkRenumber& l : w.plan.links) {
      if (l.form != other) continue;
      const std::size_t at = 7 + 2 * static_cast<std::size_t>(20 * l.field + fword::kLinkField);
      if (at + 1 >= frm->size()) continue;
      (*frm)[at] = static_cast<std::uint8_t>(l.newTarget & 0xFF);
      (*frm)[at + 1] = static_cast<std::uint8_t>((l.newTarget >> 8) & 0xFF);
    }
    w.linkingFrms[other] = std::move(*frm);
  }
  // Index files of the new definition, made from the new records.
  std::set<std::string> newNames;
  const int n = w.after.fieldCount();
  const int length = w.after.recordLength();
  const std::size_t count = length > 0 ? w.newData.size() / static_cast<std::size_t>(length) : 0;
  for (int k = 1; k <= n; ++k) {
    if (w.after.words[static_cast<std::size_t>(20 * k + fword::kIndexed)] == 0) continue;
    const std::string base = EntryFileName(w.after.words, k, fword::kIndexName);
    if (base.empty()) continue;
    const std::string name = base + ".NDX";
    if (!newNames.insert(name).second) continue;
    w.plan.indexes.push_back(name);
    if (!w.hasData || count > static_cast<std::size_t>(kMaxIndexRecords)) continue;
    const int type = KeyType(files, r, w, k);
    const int at = w.after.offset(k);
    const int width = w.after.shape(k).width;
    std::vector<std::int16_t> keys(count + 1, 0);
    for (std::size_t rec = 0; rec < count; ++rec) {
      const char* p = reinterpret_cast<const char*>(w.newData.data()) +
                      rec * static_cast<std::size_t>(length) + at;
      keys[rec + 1] = static_cast<std::int16_t>(
          BuildKey(type, std::string_view(p, static_cast<std::size_t>(width))));
    }
    w.indexFiles[name] = IndexImage(keys);
  }
  const int m = w.before.fieldCount();
  for (int j = 1; j <= m; ++j) {
    if (w.before.words[static_cast<std::size_t>(20 * j + fword::kIndexed)] == 0) continue;
    const std::string base = EntryFileName(w.before.words, j, fword::kIndexName);
    if (base.empty() || newNames.contains(base + ".NDX")) continue;
    if (std::find(w.plan.indexesRemoved.begin(), w.plan.indexesRemoved.end(), base + ".NDX") ==
        w.plan.indexesRemoved.end())
      w.plan.indexesRemoved.push_back(base + ".NDX");
  }
  return w;
}

const char* FateWord(FieldFate f) {
  switch (f) {
    case FieldFate::kKept:
      return "kept";
    case FieldFate::kMoved:
      return "moved";
    case FieldFate::kRenamed:
      return "renamed";
    case FieldFate::kAdded:
      return "added";
    case FieldFate::kRemoved:
      return "removed";
    case FieldFate::kRetyped:
      return "retyped";
  }
  return "?";
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

void WriteNew(HostFiles& files, const std::string& dosName, const Bytes& bytes) {
  const int h = files.open(dosName, OpenHow::kCreateNew);
  try {
    if (!bytes.empty()) files.writeAt(h, 0, bytes.data(), bytes.size());
    files.sync(h);
  } catch (...) {
    files.close(h);
    throw;
  }
  files.close(h);
}

void RemoveIfThere(HostFiles& files, const std::string& dosName) {
  if (Exists(files, dosName)) files.remove(dosName);
}

std::string Replaced(const std::string& file, const char* suffix) {
  return StemOf(file) + suffix;
}

}  // namespace

int FormChangePlan::lossCount() const {
  int n = 0;
  for (const FieldChange& f : fields)
    if (f.loss.records > 0) ++n;
  return n;
}

std::string ChangeFolderOf(const std::string& dir) {
  std::string folder =
      std::filesystem::absolute(dir.empty() ? "." : dir).lexically_normal().string();
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

FormChangePlan PlanFormChange(Pc& pc, const FormChangeRequest& request) {
  return Prepare(pc, request).plan;
}

std::string FormChangePlanText(const FormChangePlan& plan) {
  std::string text = plan.form + ": " + std::to_string(plan.records) + " records";
  if (plan.deleted > 0) text += " (" + std::to_string(plan.deleted) + " deleted, kept in place)";
  text += plan.dataChanges ? "; the data file is written again, every record keeping its number\n"
                           : "; the data file stays as it is\n";
  // Names in a column, so that the shapes line up.
  std::size_t column = 0;
  const auto named = [](const FieldChange& f) {
    std::string n = f.name;
    if (!f.oldName.empty() && UpperName(f.oldName) != UpperName(f.name))
      n += " (was " + f.oldName + ")";
    return n;
  };
  for (const FieldChange& f : plan.fields) column = std::max(column, named(f).size());
  for (const FieldChange& f : plan.fields) {
    std::string line = "  " + std::string(FateWord(f.fate));
    line.resize(11, ' ');
    std::string name = named(f);
    name.resize(column, ' ');
    line += name + "  ";
    if (f.fate == FieldFate::kAdded) {
      line += f.newShape + ", blank in every record";
    } else if (f.fate == FieldFate::kRemoved) {
      line += f.oldShape;
    } else if (f.oldShape != f.newShape) {
      line += f.oldShape + " -> " + f.newShape;
    } else {
      line += f.newShape;
    }
    if (f.moved && f.fate != FieldFate::kMoved) line += ", moved";
    if (f.oldField != 0 && f.newField != 0 && f.oldField != f.newField)
      line += ", field " + std::to_string(f.oldField) + " -> " + std::to_string(f.newField);
    text += line + "\n";
    if (f.loss.records > 0) {
      text += "    LOSS: " + std::to_string(f.loss.records) +
              (f.loss.records == 1 ? " record loses" : " records lose") +
              (f.fate == FieldFate::kRemoved ? " its value" : " what the new shape cannot hold") +
              ":";
      for (std::size_t i = 0; i < f.loss.first.size(); ++i) {
        text += (i == 0 ? " record " : ", record ") + std::to_string(f.loss.first[i].first) + " " +
                Quoted(f.loss.first[i].second);
      }
      if (static_cast<std::size_t>(f.loss.records) > f.loss.first.size()) text += ", ...";
      // Text or digits become a date only when they name one day beyond doubt.
      if (f.newShape.starts_with("DATE") && !f.oldShape.starts_with("DATE"))
        text +=
            " (a date is read only as MM-DD-YYYY, a real day with a four-digit year: a "
            "two-digit year is not guessed at)";
      text += "\n";
    }
  }
  for (const LinkRenumber& l : plan.links) {
    text += "  link     " + l.form + " field " + std::to_string(l.field) + " now names " +
            plan.form + " field " + std::to_string(l.newTarget) + " (was " +
            std::to_string(l.oldTarget) + ")\n";
  }
  for (const std::string& x : plan.indexes) text += "  index    " + x + " built from the records\n";
  for (const std::string& x : plan.indexesRemoved) text += "  index    " + x + " removed\n";
  for (const std::string& r : plan.refusals) text += "  REFUSED: " + r + "\n";
  const int losses = plan.lossCount();
  if (losses > 0) {
    text += "  " + std::to_string(losses) + (losses == 1 ? " field loses" : " fields lose") +
            " values\n";
  } else if (plan.refusals.empty()) {
    text += "  nothing is lost\n";
  }
  return text;
}

namespace {

// The files of a change: each swap, the new bytes of the files it writes,
// and copies of the files that keep their names throughout.
struct Swaps {
  std::vector<PlanSwap> list;
  std::map<std::string, const Bytes*> fresh;  // new file -> its bytes
  std::map<std::string, Bytes> oldCopies;     // old copy -> the file's bytes now
  void add(const std::string& name, const char* freshSuffix, const char* oldSuffix,
           const Bytes* bytes) {
    list.push_back({name, Replaced(name, freshSuffix), Replaced(name, oldSuffix)});
    if (bytes != nullptr) fresh[list.back().fresh] = bytes;
  }
};

// Locks the data files of the form and of those that link to it, undoes what
// a crash left unfinished in them, and makes the plan again now that nothing
// changes under it.
Work LockAndPlanAgain(Pc& pc, const FormChangeRequest& request, HeldFiles& held) {
  HostFiles& files = pc.files;
  const std::string& folder = request.folder;
  const std::string form = UpperName(request.form);
  // The forms that link to this one, from a first look; the plan is made
  // again once they are held.
  std::vector<std::string> holding{form};
  {
    const Work first = Prepare(pc, request);
    holding.insert(holding.end(), first.linking.begin(), first.linking.end());
  }
  for (const std::string& stem : holding) {
    const std::string dat = folder + stem + ".DAT";
    if (!Exists(files, dat)) continue;
    held.lock(dat);
  }
  // What a crash left unfinished in any of them is undone first.
  for (const std::string& stem : holding) {
    const std::string dat = folder + stem + ".DAT";
    RollBackPacks(files, dat);
    if (Exists(files, dat)) RecoverJournal(pc, dat);
  }
  Work w = Prepare(pc, request);
  for (const std::string& stem : w.linking) {
    if (std::find(holding.begin(), holding.end(), stem) == holding.end())
      throw DosError(err::kSharingViolation, stem + ".FRM: changed while the change was planned");
  }
  return w;
}

Swaps SwapsOf(HostFiles& files, const FormChangeRequest& request, const Work& w) {
  const std::string& folder = request.folder;
  const std::string form = UpperName(request.form);
  Swaps swaps;
  if (w.hasData && w.plan.dataChanges)
    swaps.add(form + ".DAT", kChangeNewDataSuffix, kDataBackupSuffix, &w.newData);
  if (w.plan.formChanges)
    swaps.add(form + ".FRM", kChangeNewFormSuffix, kFormBackupSuffix, &w.newFrm);
  for (const auto& [stem, bytes] : w.linkingFrms)
    swaps.add(stem + ".FRM", kChangeNewFormSuffix, kFormBackupSuffix, &bytes);
  if (w.hasData && (w.plan.dataChanges || w.plan.formChanges)) {
    for (const std::string& x : w.plan.indexes) {
      const auto it = w.indexFiles.find(x);
      swaps.add(x, kChangeNewIndexSuffix, kChangeOldIndexSuffix,
                it == w.indexFiles.end() ? nullptr : &it->second);
    }
    for (const std::string& x : w.plan.indexesRemoved)
      swaps.add(x, kChangeNewIndexSuffix, kChangeOldIndexSuffix, nullptr);
  }
  // Last: a kill before its swap leaves these old beside the old form too.
  // Each keeps its name throughout: a copy of the old file is made first and
  // the new one replaces it in one step (a program looks for the screen
  // library before it would put anything back).
  for (const auto& [name, bytes] : request.alongside) {
    for (const PlanSwap& s : swaps.list) {
      if (UpperName(s.name) == UpperName(name))
        throw DosError(err::kIllegalFunctionCall, name + ": also written by the change of " + form);
    }
    swaps.add(name, kChangeNewFileSuffix, kChangeOldFileSuffix, &bytes);
    if (auto now = ReadIfThere(files, folder + name))
      swaps.oldCopies[swaps.list.back().old] = std::move(*now);
  }
  for (PlanSwap& s : swaps.list)
    s.added = swaps.fresh.contains(s.fresh) && !Exists(files, folder + s.name);
  return swaps;
}

// Puts back what a change cut short wrote, as far as it can: whatever stays
// is left for the next opener, check or repair.
void UndoSwaps(HostFiles& files, const std::string& folder, const std::string& form,
               const std::string& plan, const Swaps& swaps) {
  try {
    // A complete plan is rolled back (and removed) as any opener would.
    if (Exists(files, plan)) RollBackPacks(files, folder + form + ".DAT");
  } catch (const DosError&) {
    return;  // the plan stays for the next opener, check or repair
  }
  try {
    for (const PlanSwap& s : swaps.list) RemoveIfThere(files, folder + s.fresh);
    for (const auto& [copy, bytes] : swaps.oldCopies) RemoveIfThere(files, folder + copy);
    // What is left of the plan is one torn while it was written: nothing
    // was renamed yet, and it is this change's own.
    RemoveIfThere(files, plan);
    files.syncDirectory(plan);
  } catch (const DosError&) {  // left over; the next check or repair removes it
  }
}

// Writes the new files and the plan, then puts each new file in place and
// removes the plan: the commit point. Undone when anything fails before it.
void CarryOutSwaps(HostFiles& files, const std::string& folder, const std::string& form,
                   const std::string& plan, const Swaps& swaps, HeldFiles& held) {
  try {
    // Leftovers of an earlier change (its backups among them) make room.
    if (Exists(files, plan))
      throw DosError(err::kSharingViolation,
                     form + kPackPlanSuffix + ": a pack or change of " + form + " is at work");
    for (const PlanSwap& s : swaps.list) {
      RemoveIfThere(files, folder + s.fresh);
      RemoveIfThere(files, folder + s.old);
    }
    for (const auto& [name, bytes] : swaps.fresh) WriteNew(files, folder + name, *bytes);
    for (const auto& [copy, bytes] : swaps.oldCopies) WriteNew(files, folder + copy, bytes);
    // Locked before they take the old names, so that no program opens one
    // before the change is done.
    for (const auto& [name, bytes] : swaps.fresh) held.lock(folder + name);
    // The plan is held locked until the change ends: a program that meets
    // it then knows the change is at work.
    const std::string text = PackPlanText({}, swaps.list);
    held.handles.push_back(files.open(plan, OpenHow::kCreateNew));
    files.lock(held.handles.back(), true);
    files.writeAt(held.handles.back(), 0, text.data(), text.size());
    files.sync(held.handles.back());
    files.syncDirectory(plan);
    for (const PlanSwap& s : swaps.list) {
      if (swaps.oldCopies.contains(s.old)) {
        files.replace(folder + s.fresh, folder + s.name);
        continue;
      }
      if (Exists(files, folder + s.name)) files.rename(folder + s.name, folder + s.old);
      if (swaps.fresh.contains(s.fresh)) files.rename(folder + s.fresh, folder + s.name);
    }
    files.syncDirectory(plan);
    files.remove(plan);  // the commit point
  } catch (const DosError&) {
    UndoSwaps(files, folder, form, plan, swaps);
    throw;
  }
}

std::vector<std::string> ActionsOf(const FormChangeRequest& request, const Work& w) {
  const std::string form = UpperName(request.form);
  std::vector<std::string> actions;
  if (w.hasData && w.plan.dataChanges)
    actions.push_back(form + ".DAT: " + std::to_string(w.plan.records) +
                      " records written in the new layout; the old file kept as " + form +
                      kDataBackupSuffix);
  if (w.plan.formChanges)
    actions.push_back(form + ".FRM: written; the old one kept as " + form + kFormBackupSuffix);
  for (const auto& [stem, bytes] : w.linkingFrms)
    actions.push_back(stem + ".FRM: link field numbers rewritten; the old one kept as " + stem +
                      kFormBackupSuffix);
  for (const auto& [name, bytes] : w.indexFiles)
    actions.push_back(name + ": built (" + std::to_string(w.plan.records) + " keys)");
  for (const std::string& x : w.plan.indexesRemoved) actions.push_back(x + ": removed");
  for (const auto& [name, bytes] : request.alongside)
    actions.push_back(name + ": written in the same step");
  return actions;
}

}  // namespace

FormChangeResult ChangeForm(Pc& pc, const FormChangeRequest& request, bool allowLoss) {
  HostFiles& files = pc.files;
  const std::string folder = request.folder;
  const std::string form = UpperName(request.form);
  FormChangeResult result;
  HeldFiles held(files);
  const Work w = LockAndPlanAgain(pc, request, held);
  result.plan = w.plan;
  if (!request.shownPlan.empty() && w.plan.refusals.empty() &&
      FormChangePlanText(w.plan) != request.shownPlan) {
    result.plan.refusals.push_back(
        form +
        ": its records changed since the plan was shown, and the plan now reads as "
        "above; nothing written: look at the new plan and try again");
  }
  if (!result.plan.refusals.empty() || (w.plan.lossy() && !allowLoss)) return result;

  const Swaps swaps = SwapsOf(files, request, w);
  if (swaps.list.empty()) {
    result.done = true;
    result.actions.push_back(form + ": nothing to change");
    return result;
  }
  const std::string plan = folder + form + kPackPlanSuffix;
  CarryOutSwaps(files, folder, form, plan, swaps, held);
  // The change stands from here. Should the plan's removal not reach the
  // disk, a power cut brings the plan back and the next opener puts the old
  // files back: whole either way.
  try {
    files.syncDirectory(plan);
  } catch (const DosError&) {
  }
  // Old index files are no backup worth keeping: they are made from the data.
  for (const PlanSwap& s : swaps.list) {
    if (s.old.ends_with(kChangeOldIndexSuffix) || s.old.ends_with(kChangeOldFileSuffix)) {
      try {
        RemoveIfThere(files, folder + s.old);
      } catch (const DosError&) {  // a leftover the next check or repair removes
      }
    }
  }
  result.done = true;
  result.actions = ActionsOf(request, w);
  return result;
}

}  // namespace vwk
