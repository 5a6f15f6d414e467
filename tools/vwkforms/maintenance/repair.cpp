#include "tools/vwkforms/maintenance/repair.h"

#include <set>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/error.h"
#include "services/files.h"
#include "tools/vwkforms/maintenance/check.h"
#include "tools/vwkforms/maintenance/sync.h"

namespace vwk::forms {

namespace {

// FORM.TAIL, or FORM.TAIL.2, .3... when one is there already.
std::string TailName(AppFiles& app, const std::string& form) {
  std::string name = form + ".TAIL";
  for (int i = 2; app.exists(name); ++i) name = form + ".TAIL." + std::to_string(i);
  return name;
}

// Moves a partial record at the end of the data file into a .TAIL file.
void MoveTail(AppFiles& app, const std::string& form, std::vector<std::string>& actions) {
  const std::string dat = form + ".DAT";
  if (!app.exists(dat)) return;
  int length = 0;
  {
    // The form is opened only to learn its record length and closed again before the data file is
    // opened for writing.
    auto db = OpenForm(app, form);
    length = RecordLength(*db, 1);
    CloseAll(app.pc());
  }
  HostFiles& f = app.files();
  const int h = f.open(app.dos(dat), OpenHow::kReadWrite);
  try {
    const std::int64_t size = f.length(h);
    // Rounds down to whole records: with 100-byte records, a file of 1050 bytes gives 1000 here
    // and a tail of 50.
    const std::int64_t whole = size - size % length;
    if (whole != size) {
      Bytes tail(static_cast<std::size_t>(size - whole));
      tail.resize(f.readAt(h, whole, tail.data(), tail.size()));
      const std::string name = TailName(app, form);
      const int t = f.open(app.dos(name), OpenHow::kCreateNew);
      try {
        f.writeAt(t, 0, tail.data(), tail.size());
        SyncFile(f, t);
      } catch (...) {
        f.close(t);
        throw;
      }
      f.close(t);
      // The new name must be durable as well as the bytes, or a power cut after the truncation
      // could lose the tail.
      SyncFolder(f, app.dos(name));
      // Only once the bytes are safe elsewhere does the data file lose them.
      f.truncate(h, whole);
      SyncFile(f, h);
      actions.push_back(dat + ": moved a partial record of " + std::to_string(tail.size()) +
                        " bytes into " + name);
    }
  } catch (...) {
    f.close(h);
    throw;
  }
  f.close(h);
}

}  // namespace

std::vector<std::string> RepairApplication(AppFiles& app, const std::vector<std::string>& forms) {
  std::vector<std::string> actions;
  const CheckReport before = CheckApplication(app, forms);
  std::set<std::string> tails;
  for (const auto& p : before.problems) {
    if (p.record == 0 && p.message.rfind("partial record", 0) == 0) tails.insert(p.file);
  }
  for (const auto& form : forms.empty() ? app.forms() : forms) {
    const std::string f = Upper(form);
    if (tails.contains(f + ".DAT")) MoveTail(app, f, actions);
  }
  bool removed = false;
  for (const auto& p : before.problems) {
    if (p.message != kLeftByAnIndexSave && !p.message.starts_with(kLeftByAnEndedProgram)) continue;
    app.files().remove(app.dos(p.file));
    removed = true;
    actions.push_back(p.file + ": removed (" + p.message + ")");
  }
  if (removed) SyncFolder(app.files(), app.dos(app.vslName()));
  // Indexes are compared again after the tails went: a count that differed
  // only by the partial record may agree now.
  const CheckReport now = tails.empty() ? before : CheckApplication(app, forms);
  std::set<std::string> rebuild;
  for (const auto& s : now.indexes)
    if (s.present && !s.agrees) rebuild.insert(s.form);
  for (const auto& form : rebuild) {
    auto db = OpenForm(app, form);
    for (const auto& s : now.indexes) {
      if (s.form != form || !s.present || s.agrees) continue;
      const std::string name = IndexFileName(*db, 1, s.field);
      BuildIndex(*db, name, s.field, DescribeField(*db, s.field).type);
      actions.push_back(s.file + ": rebuilt from " + form + ".DAT (" +
                        std::to_string(db->RecordCount) + " keys)");
    }
    CloseAll(app.pc());
  }
  return actions;
}

}  // namespace vwk::forms
