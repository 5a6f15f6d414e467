/*
 * Locates an application's screen library, reads it and derives the list of forms from its
 * entries, then opens those forms for the database tools. The constructor must settle dir_ first,
 * because every later lookup, size check and read builds its path from it. OpenForm and
 * BuildIndexes work on the one Pc that AppFiles owns, so the channels they open are shared state
 * and are released through CloseAll.
 */
#include "tools/vwkforms/maintenance/app_files.h"

#include <filesystem>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "platform/error.h"
#include "services/files.h"

namespace vwk::forms {

namespace {

std::map<char, std::string> RootDrive() {
  // The host's root serves as drive C, so the absolute paths built from dir_ can be given to
  // files_ unchanged.
  return {{'C', "/"}};
}

}  // namespace

AppFiles::AppFiles(const std::string& app) : files_(RootDrive()), pc_(device_, files_, 25) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path given = fs::absolute(app.empty() ? fs::path(".") : fs::path(app), ec);
  std::string dir = given.parent_path().string();
  std::string base = given.filename().string();
  const auto dot = base.find_last_of('.');
  // Only a name without a dot gets the extension: ORDERS becomes ORDERS.VSL, while ORDERS.OLD is
  // looked up as given.
  if (dot == std::string::npos) base += ".VSL";
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir_ = dir;
  std::string found;
  try {
    found = files_.resolve(dir_ + base, true);
  } catch (const DosError&) {
    throw ToolError{app + ": no such application file"};
  }
  vsl_ = BaseOf(found);
  const auto d = vsl_.find_last_of('.');
  name_ = Upper(vsl_.substr(0, d));
  try {
    vslBytes_ = read(vsl_);
  } catch (const DosError& e) {
    throw ToolError{app + ": " + e.what()};
  }
  // Form list: library entries with a definition file beside it.
  if (vslBytes_.size() >= 9) {
    const Bytes data(vslBytes_.begin() + 7, vslBytes_.end());
    const auto words = WordsOf(data);
    const int n = words.empty() ? 0 : words[0];
    for (int i = 1; i <= n; ++i) {
      // Word 0 holds the entry count and entry i starts at word 11 * i, so entry 1 has its name in
      // words 14 to 21. An entry that does not fit whole ends the scan, whatever the count says.
      const auto at = static_cast<std::size_t>(11 * i);
      if (at + 10 >= words.size()) break;
      std::string entry;
      for (std::size_t c = 0; c < 8; ++c) {
        const int ch = words[at + 3 + c];
        if (ch < 1) break;
        entry += static_cast<char>(ch & 0xFF);
      }
      const std::string base8 = NameForFile(entry);
      // forms_ holds upper case names and isForm raises its argument to match, so a repeated entry
      // is dropped whatever its case.
      if (base8.empty() || isForm(base8)) continue;
      if (exists(base8 + ".FRM")) forms_.push_back(Upper(base8));
    }
  }
}

bool AppFiles::exists(const std::string& file) const {
  return size(file) >= 0;
}

std::int64_t AppFiles::size(const std::string& file) const {
  std::error_code ec;
  std::string host;
  try {
    host = files_.resolve(dos(file), true);
  } catch (const DosError&) {
    // Missing is -1 rather than 0, so exists still accepts an empty file.
    return -1;
  }
  const auto st = std::filesystem::status(host, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return -1;
  const auto s = std::filesystem::file_size(host, ec);
  return ec ? -1 : static_cast<std::int64_t>(s);
}

Bytes AppFiles::read(const std::string& file) {
  const int h = files_.open(dos(file), OpenHow::kRead);
  Bytes out;
  try {
    out.resize(static_cast<std::size_t>(files_.length(h)));
    const std::size_t got = files_.readAt(h, 0, out.data(), out.size());
    // Cuts the buffer to what was really read, so a short read leaves no zero padding.
    out.resize(got);
  } catch (...) {
    files_.close(h);
    throw;
  }
  files_.close(h);
  return out;
}

bool AppFiles::isForm(const std::string& name) const {
  const std::string u = Upper(name);
  for (const auto& f : forms_)
    if (f == u) return true;
  return false;
}

std::unique_ptr<DbState> OpenForm(AppFiles& app, const std::string& form) {
  auto db = std::make_unique<DbState>(app.pc());
  db->DataPath = app.dir();
  db->FormName = form;
  if (!LoadFormDefinition(*db, app.dos(form + ".FRM"), 1)) {
    throw DosError(err::kFileNotFound, form + ".FRM");
  }
  OpenDataFile(*db, app.dos(form + ".DAT"), 1);
  db->RecordCount = CountRecords(*db, 1);
  OpenLinkedForms(*db);
  return db;
}

std::vector<bool> DeletedRecords(DbState& db, int slot) {
  const int count = CountRecords(db, slot);
  // One extra element lets record numbers, which start at 1, index directly; element 0 stays
  // false.
  std::vector<bool> deleted(static_cast<std::size_t>(count) + 1, false);
  for (int r = 1; r <= count; ++r) {
    const auto rec = PeekRecordBytes(db, slot, r);
    deleted[static_cast<std::size_t>(r)] = !rec.empty() && rec[0] == kDeletedMark;
  }
  return deleted;
}

std::string LinkFormName(const DbState& db, int k) {
  return Upper(NameForFile(EntryName(db, 1, k, fword::kLinkName)));
}

void BuildIndexes(AppFiles& app, const std::string& form, std::vector<std::string>& actions) {
  auto db = OpenForm(app, form);
  const int n = FieldCount(*db, 1);
  for (int i = 1; i <= n; ++i) {
    if (FieldWord(*db, 1, i, fword::kIndexed) == 0) continue;
    const std::string name = IndexFileName(*db, 1, i);
    if (name.empty()) continue;
    BuildIndex(*db, name, i, DescribeField(*db, i).type);
    actions.push_back(BaseOf(name) + ": built (" + std::to_string(db->RecordCount) + " keys)");
  }
  // Runs after the last index, since the builds work on the opened form.
  CloseAll(app.pc());
}

}  // namespace vwk::forms
