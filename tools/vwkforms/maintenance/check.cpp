#include "tools/vwkforms/maintenance/check.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "VWK-DB/files/index_trust.h"
#include "VWK-DB/view/form_fields.h"
#include "platform/error.h"
#include "platform/temporary_names.h"
#include "services/dates.h"
#include "services/files.h"

namespace vwk::forms {

namespace {

constexpr int kScreenCells = 80 * 50;   // the largest screen an image may paint
constexpr int kIndexMismatchLines = 5;  // key differences listed per index file

// A key as its field shows it: the two characters of a text key ("ZZ"),
// the number of any other.
std::string KeyText(int type, int key) {
  if (!IsTextKeyType(type)) return std::to_string(key);
  // The low byte is the first character: key 4241h shows as "AB". Going through an unsigned word
  // keeps the sign of a negative key out of the high byte.
  const auto word = static_cast<std::uint16_t>(key);
  return "\"" + CodeToUtf8(static_cast<std::uint8_t>(word & 0xFF)) +
         CodeToUtf8(static_cast<std::uint8_t>(word >> 8)) + "\"";
}

// The eight characters of the index name in the field entry at word `e` of a
// field table (a zero byte reads as a blank).
std::string IndexName8(const std::vector<std::int16_t>& w, std::size_t e) {
  // Each word gives its low byte first, then its high byte, so four words make exactly eight
  // characters. Blanks are kept here; callers pass the result through NameForFile before using it
  // as a file name.
  std::string name8;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto word = static_cast<std::uint16_t>(w[e + fword::kIndexName + i]);
    for (const int byte : {word & 0xFF, word >> 8})
      name8 += byte == 0 ? ' ' : static_cast<char>(byte);
  }
  return name8;
}

std::string Hex2(int byte) {
  char buf[8];
  // Callers pass plain chars, which may be negative. The mask cuts -128 down to 80h, so two digits
  // come out instead of a sign-extended FFFFFF80.
  std::snprintf(buf, sizeof buf, "%02X", byte & 0xFF);
  return buf;
}

class Checker {
 public:
  Checker(AppFiles& app, CheckReport& report) : app_(app), report_(report) {}

  void add(std::string file, int record, std::string field, std::string message) {
    report_.problems.push_back({std::move(file), record, std::move(field), std::move(message)});
  }

  void library();
  void form(const std::string& name);
  void indexNames(const std::vector<std::string>& forms);
  void endedTemporaries();

 private:
  // The definition's words when it is usable, after reporting what is wrong.
  std::optional<std::vector<std::int16_t>> definition(const std::string& name);
  void links(const std::string& name, const std::vector<std::int16_t>& words);
  void temporaries(const std::vector<std::int16_t>& words);
  void data(const std::string& name, DbState& db, const std::vector<std::string>& fieldNames);
  void index(const std::string& name, DbState& db, int field, const std::string& fieldName);
  std::vector<std::string> fieldNames(const std::string& name, int count);

  AppFiles& app_;
  CheckReport& report_;
};

void Checker::library() {
  const std::string file = app_.vslName();
  const Bytes& b = app_.vslBytes();
  // Nine bytes are the seven of the header plus the one word that holds the entry count, which is
  // read below without another test.
  if (b.size() < 9 || b[0] != 0xFD) {
    add(file, 0, "", "not an array image file");
    return;
  }
  const Bytes data(b.begin() + 7, b.end());
  const auto words = WordsOf(data);
  const int n = words[0];
  // Entry i takes the 11 words from word 11 * i, and the first 11 words come before entry 1. Two
  // entries therefore need 11 * 2 + 11 = 33 words. This test is what keeps the reads in the loop
  // inside the array; a negative count is caught before the cast could turn it into a huge one.
  if (n < 0 || static_cast<std::size_t>(11 * n + 11) > words.size()) {
    add(file, 0, "", "directory of " + std::to_string(n) + " entries does not fit the file");
    return;
  }
  std::set<std::string> seen;
  for (int i = 1; i <= n; ++i) {
    const auto at = static_cast<std::size_t>(11 * i);
    const int start = words[at], cells = words[at + 1];
    // A byte offset into the screen, read as unsigned so that values above 32767 do not turn
    // negative.
    const int offset = static_cast<std::uint16_t>(words[at + 2]);
    std::string name;
    for (std::size_t c = 0; c < 8; ++c) {
      const int ch = words[at + 3 + c];
      // A zero or negative word ends the name early; a name of eight characters has no terminator.
      if (ch < 1) break;
      name += static_cast<char>(ch & 0xFF);
    }
    const std::string what = "entry " + std::to_string(i) + (name.empty() ? "" : " (" + name + ")");
    if (name.empty()) add(file, 0, "", what + ": has no name");
    // Start and length count words from the end of the header, the directory included. The sum is
    // made in size_t after both are known not to be negative.
    if (start < 0 || cells < 0 ||
        static_cast<std::size_t>(start) + static_cast<std::size_t>(cells) > words.size()) {
      add(file, 0, "", what + ": its image lies outside the file");
    } else if (offset % 2 != 0 || offset / 2 + cells > kScreenCells) {
      add(file, 0, "", what + ": its image does not fit the screen");
    }
    // Names are compared in upper case, so "Main" and "MAIN" count as the same screen. Nameless
    // entries stay out of the set, or the second of them would be reported as a duplicate too.
    if (!name.empty() && !seen.insert(Upper(name)).second) {
      add(file, 0, "", what + ": a second screen of that name (the first one is always shown)");
    }
  }
}

// Tests run from the coarse to the fine: readable, array image, not too long, then the field table
// itself. When CheckFormDefinition rejects the table, the rest of the method only works out which
// part to blame, and it reports a single problem.
std::optional<std::vector<std::int16_t>> Checker::definition(const std::string& name) {
  const std::string file = name + ".FRM";
  Bytes b;
  try {
    b = app_.read(file);
  } catch (const DosError& e) {
    add(file, 0, "", std::string("cannot be read: ") + e.what());
    return std::nullopt;
  }
  if (b.size() < 7 || b[0] != 0xFD) {
    add(file, 0, "", "not an array image file");
    return std::nullopt;
  }
  // Has to come before the resize below, which would silently cut a longer table down to size.
  if (b.size() - 7 > static_cast<std::size_t>(2 * kFieldTableWords)) {
    add(file, 0, "",
        "data part of " + std::to_string(b.size() - 7) +
            " bytes is longer than a form definition (6002)");
    return std::nullopt;
  }
  auto words = WordsOf(Bytes(b.begin() + 7, b.end()));
  // A shorter file is filled up with zeros, so that later code can address the fields by number
  // without asking how long the file was.
  words.resize(static_cast<std::size_t>(kFieldTableWords), 0);
  const int verdict = CheckFormDefinition(words);
  if (verdict == 0) return words;
  const int n = words[0];
  if (n < 1 || n > kMaxFieldNumber) {
    add(file, 0, "", "field count " + std::to_string(n) + " is outside 1 to 149");
    return std::nullopt;
  }
  // The first field whose entry alone makes the definition unusable.
  std::vector<std::int16_t> prefix = words;
  // The largest record length a word can hold takes the length out of the question, leaving the
  // field entries as the reason for a failure.
  prefix[1] = 32767;
  for (int k = 1; k <= n; ++k) {
    // Pretends the form has only its first k fields. The first k that fails names the culprit,
    // since the k - 1 fields before it passed: with field 2 of 3 bad, k = 1 passes and k = 2 is
    // reported.
    prefix[0] = static_cast<std::int16_t>(k);
    const int e = CheckFormDefinition(prefix);
    if (e == 0) continue;
    add(file, 0, "field " + std::to_string(k),
        e == err::kFieldOverflow ? "stored width does not match its type"
                                 : "row, columns, type or linked field number out of range");
    return std::nullopt;
  }
  // Each prefix passed with the enlarged record length, so the real length in word 1 is what made
  // the full check fail.
  add(file, 0, "",
      "record length " + std::to_string(words[1]) + " is shorter than its fields need");
  return std::nullopt;
}

// Follows each linked field to the form and field it names. The tests build on one another and a
// failed one moves on to the next field, so a field gets at most one problem here.
void Checker::links(const std::string& name, const std::vector<std::int16_t>& w) {
  const std::string file = name + ".FRM";
  std::vector<std::string> linked;
  const int n = w[0];
  for (int k = 1; k <= n; ++k) {
    const auto e = static_cast<std::size_t>(20 * k);
    const int type = w[e + fword::kType];
    if (!IsLinkType(type)) continue;
    const std::string field = "field " + std::to_string(k);
    std::string name8;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto word = static_cast<std::uint16_t>(w[e + fword::kLinkName + i]);
      for (const int byte : {word & 0xFF, word >> 8})
        name8 += byte == 0 ? ' ' : static_cast<char>(byte);
    }
    const std::string target = Upper(NameForFile(name8));
    if (target.empty()) {
      add(file, 0, field, "linked form name is not a file name");
      continue;
    }
    if (target == name) {
      add(file, 0, field, "links to its own form");
      continue;
    }
    bool known = false;
    // A form linked from several fields counts once towards the limit of four. It takes its place
    // before its definition file is looked for, so a missing form uses up a place as well.
    for (const auto& l : linked) known = known || l == target;
    if (!known) {
      if (linked.size() == 4) {
        add(file, 0, field, "links to a fifth form (" + target + "); a form links to at most four");
        continue;
      }
      linked.push_back(target);
    }
    if (!app_.exists(target + ".FRM")) {
      add(file, 0, field, "links to form " + target + ", which has no definition file");
      continue;
    }
    std::vector<std::int16_t> t;
    // A target that cannot be read, or is shorter than its header, leaves t empty. It is then
    // judged as a table of zeros instead of stopping the check of this form.
    try {
      const Bytes tb = app_.read(target + ".FRM");
      if (tb.size() >= 7) t = WordsOf(Bytes(tb.begin() + 7, tb.end()));
    } catch (const DosError&) {
    }
    t.resize(static_cast<std::size_t>(kFieldTableWords), 0);
    if (CheckFormDefinition(t) != 0) {
      add(file, 0, field, "links to form " + target + ", whose definition is not usable");
      continue;
    }
    // The number is used below to index the target's table (field 3 has its entry at word 60), so
    // it must lie within the target's field count first.
    const int L = w[e + fword::kLinkField];
    if (L < 1 || L > t[0]) {
      add(file, 0, field,
          "links to field " + std::to_string(L) + " of " + target + ", which has " +
              std::to_string(t[0]) + " fields");
      continue;
    }
    const int linkedType = t[static_cast<std::size_t>(20 * L + fword::kType)];
    if (IsLinkType(linkedType)) {
      add(file, 0, field,
          "links to field " + std::to_string(L) + " of " + target + ", itself a linked field");
      continue;
    }
    // The linking field keeps a copy of the linked value, so both widths must match exactly.
    // CHOICE is left out because data() reads a record number from it, and types without a storage
    // width have nothing to compare.
    const int storage = StorageWidth(linkedType);
    if (type != ftcode::kChoice && storage > 0 && storage != w[e + fword::kWidth]) {
      add(file, 0, field,
          "stored width " + std::to_string(w[e + fword::kWidth]) +
              " does not hold a value of field " + std::to_string(L) + " of " + target);
    }
  }
}

// Temporary files an index save that did not finish left beside the form's
// index files. The command holds every form's lock, under which alone they
// are written, so none belongs to a save in progress.
void Checker::temporaries(const std::vector<std::int16_t>& w) {
  for (int k = 1; k <= w[0]; ++k) {
    const auto e = static_cast<std::size_t>(20 * k);
    if (w[e + fword::kIndexed] == 0) continue;
    const std::string base = NameForFile(IndexName8(w, e));
    // A name that makes no file name has no temporaries to look for; index() reports the name
    // itself.
    if (base.empty()) continue;
    for (const std::string& t : app_.files().temporariesOf(app_.dos(base + ".NDX")))
      add(BaseOf(t), 0, "", kLeftByAnIndexSave);
  }
}

// Temporary files in the application's folder whose program has ended: a
// write of an output, an export or a save killed midway. Those beside index
// files are told above as an index save's.
void Checker::endedTemporaries() {
  std::set<std::string> told;
  for (const Problem& p : report_.problems)
    if (p.message == kLeftByAnIndexSave) told.insert(p.file);
  std::vector<std::pair<std::string, long>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(app_.dir(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto owner = temporary::Owner(name);
    if (!owner || told.contains(name) || !temporary::ProcessGone(owner->pid)) continue;
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    found.emplace_back(name, owner->pid);
  }
  std::sort(found.begin(), found.end());
  for (const auto& [name, pid] : found)
    add(name, 0, "", std::string(kLeftByAnEndedProgram) + " (process " + std::to_string(pid) + ")");
}

// Returns exactly `count` names, which data() relies on when it takes names[k - 1] unchecked. The
// labels serve only to make messages readable, so failing to get them, for whatever reason, is no
// problem of the files: the names become F1, F2 and so on.
std::vector<std::string> Checker::fieldNames(const std::string& name, int count) {
  std::vector<std::string> names;
  try {
    names = FormFieldLabels(app_.files().resolve(app_.dos(name + ".FRM"), true),
                            app_.files().resolve(app_.dos(app_.vslName()), true));
  } catch (...) {
    names.clear();
  }
  if (static_cast<int>(names.size()) != count) {
    names.clear();
    for (int k = 1; k <= count; ++k) names.push_back("F" + std::to_string(k));
  }
  return names;
}

// What is wrong with a stored value of effective type `type`, or "".
std::string ValueProblem(const FieldDescription& d, int toggle1, int toggle2, std::string_view v) {
  // Judges by the effective type, which for a linked field is that of the value shown. Types
  // without a case below are accepted as they are.
  switch (d.type) {
    case ftcode::kSingle: {
      if (!std::isfinite(LoadSingle(v))) return "not a finite number";
      return {};
    }
    case ftcode::kDouble:
    case ftcode::kMoney:
      if (!std::isfinite(LoadDouble(v))) return "not a finite number";
      return {};
    case ftcode::kDate: {
      const int day = LoadInt16(v);
      // The blank and the invalid day are stored values in their own right and lie outside the
      // range test, so they are let through by name.
      if (day == kBlankDay || day == kInvalidDay || (day >= kFirstDay && day <= kLastDay))
        return {};
      return "day number " + std::to_string(day) + " is no date the form can show";
    }
    case ftcode::kPhone:
    case ftcode::kSsn:
    case ftcode::kZip:
      // Blanks may stand anywhere, so a partly filled value passes. "98I05" is reported with the
      // byte 49h, its letter I.
      for (const char c : v)
        if (c != ' ' && (c < '0' || c > '9'))
          return "holds the byte " + Hex2(c) + "h where digits belong";
      return {};
    case ftcode::kToggle:
      // Only the first character counts, and a blank means neither state was chosen. The cast
      // matters for toggle characters above 127, which as signed chars would never equal the field
      // words.
      if (!v.empty() && v[0] != ' ' && static_cast<unsigned char>(v[0]) != toggle1 &&
          static_cast<unsigned char>(v[0]) != toggle2)
        return "\"" + std::string(1, v[0]) + "\" is neither of the toggle's two characters";
      return {};
    case ftcode::kText:
    case ftcode::kUpper:
    case ftcode::kDigits:
      // Without the cast, bytes from 80h up would be negative where char is signed and would be
      // taken for control characters.
      for (const char c : v)
        if (static_cast<unsigned char>(c) < 0x20)
          return "holds the control character " + Hex2(c) + "h";
      return {};
    default:
      return {};
  }
}

// Works on an open database in which slot 1 is the form itself and other slots are linked files.
// What is the same for each record is worked out once per field before the records are read.
void Checker::data(const std::string& name, DbState& db, const std::vector<std::string>& names) {
  const std::string file = name + ".DAT";
  const int n = FieldCount(db, 1);
  const int L = RecordLength(db, 1);
  const std::int64_t length = FileLength(db.pc, 1);
  const int count = db.RecordCount;
  report_.records += count;
  // With records of 50 bytes, a file of 1024 bytes has 24 left over. The whole records before them
  // are still checked.
  if (length % L != 0) {
    add(file, 0, "",
        "partial record of " + std::to_string(length % L) + " bytes at the end (after record " +
            std::to_string(count) + ")");
  }
  struct Field {
    FieldDescription d;
    RecordPlace place;
    int toggle1 = 0, toggle2 = 0;
    std::vector<bool> deleted;  // CHOICE and LINKREF: the linked file's records
    bool numbers = false;       // the first two bytes are a record number
  };
  // One element more than there are fields, so that a field number can be used as the index;
  // element 0 stays unused.
  std::vector<Field> fields(static_cast<std::size_t>(n) + 1);
  // Kept per data slot, so a linked file is scanned for deleted records once, however many fields
  // point into it.
  std::map<int, std::vector<bool>> linkedDeleted;
  for (int k = 1; k <= n; ++k) {
    Field& f = fields[static_cast<std::size_t>(k)];
    f.d = DescribeField(db, k);
    f.place = PlaceInRecord(db, 1, k);
    f.toggle1 = FieldWord(db, 1, k, fword::kToggleFirst);
    f.toggle2 = FieldWord(db, 1, k, fword::kToggleSecond);
    // A CHOICE whose data slot is 1 has no linked file to point into. Its value is not treated as
    // a record number and goes to ValueProblem, which has no rule for it.
    const bool choice = f.d.type == ftcode::kChoice && f.d.dataSlot != 1;
    const bool ref = f.d.linked && f.d.ownType == ftcode::kLinkRef;
    if (choice || ref) {
      auto it = linkedDeleted.find(f.d.dataSlot);
      if (it == linkedDeleted.end())
        it = linkedDeleted.emplace(f.d.dataSlot, DeletedRecords(db, f.d.dataSlot)).first;
      f.deleted = it->second;
      f.numbers = true;
    }
  }
  for (int r = 1; r <= count; ++r) {
    const auto rec = PeekRecordBytes(db, 1, r);
    const unsigned char status = rec[0];
    // An unknown status byte is reported, but the record is still checked as a live one; only the
    // deleted mark skips it.
    if (status != ' ' && status != kDeletedMark) {
      add(file, r, "", "status byte " + Hex2(status) + "h is neither blank nor \"!\"");
    }
    // A deleted record is never shown again: its values no longer matter.
    if (status == kDeletedMark) continue;
    for (int k = 1; k <= n; ++k) {
      const Field& f = fields[static_cast<std::size_t>(k)];
      const std::string_view v = f.place.in(rec);
      const std::string& fname = names[static_cast<std::size_t>(k - 1)];
      if (f.numbers) {
        const int p = LoadInt16(v);
        // Flag 0 belongs to no record, so 11 flags stand for records 1 to 10. A CHOICE of 0 is
        // accepted as no choice made, while 11 or -1 is reported.
        const int linkedCount = static_cast<int>(f.deleted.size()) - 1;
        const bool choice = f.d.type == ftcode::kChoice;
        if (p >= 1 && p <= linkedCount) {
          if (f.deleted[static_cast<std::size_t>(p)])
            add(file, r, fname, "points at record " + std::to_string(p) + ", which is deleted");
        } else if (choice && p != 0) {
          add(file, r, fname,
              "record number " + std::to_string(p) + " is outside the linked file (" +
                  std::to_string(linkedCount) + " records)");
        }
        // The number is the whole value of a CHOICE; a LINKREF field goes on to the test of its
        // type.
        if (choice) continue;
      }
      const std::string what = ValueProblem(f.d, f.toggle1, f.toggle2, v);
      if (!what.empty()) add(file, r, fname, what);
    }
  }
  // Comes after the records but while the database is still open, because index() reads the same
  // records again to build their keys.
  for (int k = 1; k <= n; ++k) {
    if (FieldWord(db, 1, k, fword::kIndexed) != 0)
      index(name, db, k, names[static_cast<std::size_t>(k - 1)]);
  }
}

void Checker::index(const std::string& name, DbState& db, int field, const std::string& fieldName) {
  const std::string path = IndexFileName(db, 1, field);
  IndexState state;
  state.form = name;
  state.field = field;
  if (path.empty()) {
    add(name + ".FRM", 0, fieldName, "index name is not a file name");
    return;
  }
  state.file = BaseOf(path);
  const std::int64_t size = app_.size(state.file);
  state.present = size >= 0;
  const auto done = [&] { report_.indexes.push_back(state); };
  if (!state.present) return done();  // the program builds it at the next opening
  const std::string& file = state.file;
  Bytes b;
  try {
    b = app_.read(file);
  } catch (const DosError& e) {
    state.agrees = false;
    add(file, 0, "", std::string("cannot be read: ") + e.what());
    return done();
  }
  if (b.size() < 9 || b[0] != 0xFD) {
    state.agrees = false;
    add(file, 0, "", "not an index file (" + std::to_string(b.size()) + " bytes)");
    return done();
  }
  const auto R = static_cast<std::int64_t>((b.size() - 8) / 2);
  if (static_cast<std::int64_t>(b.size()) != IndexFileSize(R)) {
    state.agrees = false;
    add(file, 0, "",
        "size " + std::to_string(b.size()) + " is not that of a whole index (" +
            std::to_string(IndexFileSize(R)) + " for " + std::to_string(R) + " records)");
  }
  const int header = static_cast<std::uint16_t>(GetI16(b.data() + 5));
  if (header != static_cast<int>((2 * R + 2) & 0xFFFF)) {
    state.agrees = false;
    add(file, 0, "",
        "header gives " + std::to_string(header) + " data bytes, the file holds " +
            std::to_string(2 * R + 2));
  }
  const int count = db.RecordCount;
  if (R != count) {
    state.agrees = false;
    add(file, 0, "",
        "holds keys of " + std::to_string(R) + " records, " + name + ".DAT has " +
            std::to_string(count));
  }
  const FieldDescription d = DescribeField(db, field);
  const RecordPlace place = PlaceInRecord(db, 1, field);
  // Only keys wholly inside the file: a file cut short at an even size
  // holds the first byte of its last key alone.
  const std::int64_t whole = (static_cast<std::int64_t>(b.size()) - 9) / 2;
  const std::int64_t last = std::min<std::int64_t>({R, whole, count});
  long differ = 0;
  for (int r = 1; r <= last; ++r) {
    const std::string_view v = place.in(PeekRecordBytes(db, 1, r));
    const int key = GetI16(b.data() + 7 + 2 * r);
    const int built = static_cast<std::int16_t>(BuildKey(d.type, v));
    const int saved = static_cast<std::int16_t>(SaveKey(d.type, v));
    if (key == built || key == saved) continue;
    state.agrees = false;
    if (++differ <= kIndexMismatchLines) {
      add(file, r, fieldName,
          "key " + KeyText(d.type, key) + ", the data gives " + KeyText(d.type, built));
    }
  }
  if (differ > kIndexMismatchLines) {
    add(file, 0, "",
        std::to_string(differ - kIndexMismatchLines) + " more keys differ from the data");
  }
  done();
}

void Checker::form(const std::string& name) {
  // Counts a form even when its definition turns out to be unusable.
  ++report_.forms;
  const auto words = definition(name);
  if (!words) return;
  links(name, *words);
  temporaries(*words);
  if (!app_.exists(name + ".DAT")) {
    // The program creates it empty; only index files left over can disagree.
    const int n = (*words)[0];
    for (int k = 1; k <= n; ++k) {
      if ((*words)[static_cast<std::size_t>(20 * k + fword::kIndexed)] == 0) continue;
      std::string name8;
      for (std::size_t i = 0; i < 4; ++i) {
        const auto word = static_cast<std::uint16_t>(
            (*words)[static_cast<std::size_t>(20 * k + fword::kIndexName) + i]);
        for (const int byte : {word & 0xFF, word >> 8})
          name8 += byte == 0 ? ' ' : static_cast<char>(byte);
      }
      const std::string base = NameForFile(name8);
      const std::int64_t size = base.empty() ? -1 : app_.size(base + ".NDX");
      // The key of record 1 begins at byte 9, so a file of up to nine bytes holds no keys and
      // agrees with data that does not exist. Size -1 stands for no file and agrees as well.
      IndexState s{name, k, base + ".NDX", size >= 0, size < 0 || size <= 9};
      if (!s.agrees) add(s.file, 0, "", "holds keys, but " + name + ".DAT is missing");
      report_.indexes.push_back(s);
    }
    return;
  }
  std::unique_ptr<DbState> db;
  // Problems found before a read error stay in the report; the error is added behind them.
  try {
    db = OpenForm(app_, name);
    data(name, *db, fieldNames(name, FieldCount(*db, 1)));
  } catch (const DosError& e) {
    add(name + ".DAT", 0, "", std::string("cannot be read: ") + e.what());
  }
  // Reached after success and after a DosError alike, so the next form does not start with this
  // one's files still open.
  CloseAll(app_.pc());
}

// Gets the forms of the whole application even when only some are checked, so a clash with a form
// that was not asked for still shows. Definitions that cannot be read or used are passed over in
// silence, because form() reports those of the checked forms.
void Checker::indexNames(const std::vector<std::string>& forms) {
  // Two fields writing one index file would overwrite each other's keys.
  std::map<std::string, std::string> owner;
  for (const auto& name : forms) {
    Bytes b;
    try {
      b = app_.read(name + ".FRM");
    } catch (const DosError&) {
      continue;
    }
    if (b.size() < 7) continue;
    auto w = WordsOf(Bytes(b.begin() + 7, b.end()));
    w.resize(static_cast<std::size_t>(kFieldTableWords), 0);
    if (CheckFormDefinition(w) != 0) continue;
    for (int k = 1; k <= w[0]; ++k) {
      const auto e = static_cast<std::size_t>(20 * k);
      if (w[e + fword::kIndexed] == 0) continue;
      const std::string idx = Upper(NameForFile(IndexName8(w, e)));
      if (idx.empty()) continue;
      const std::string here = name + " field " + std::to_string(k);
      // emplace keeps the entry already there, so a third field with the same index name is also
      // reported against the first.
      const auto [it, fresh] = owner.emplace(idx, here);
      if (!fresh)
        add(name + ".FRM", 0, "field " + std::to_string(k),
            "index " + idx + ".NDX is also that of " + it->second);
    }
  }
}

}  // namespace

CheckReport CheckApplication(AppFiles& app, const std::vector<std::string>& forms) {
  CheckReport report;
  Checker c(app, report);
  c.library();
  std::vector<std::string> names;
  if (forms.empty()) {
    names = app.forms();
  } else {
    for (const auto& f : forms) {
      if (app.isForm(f)) {
        names.push_back(Upper(f));
      } else {
        c.add(Upper(f), 0, "", "not a form of " + app.vslName());
      }
    }
  }
  c.indexNames(app.forms());
  for (const auto& f : names) c.form(f);
  c.endedTemporaries();
  return report;
}

std::string ProblemLine(const Problem& p) {
  std::string s = p.file + ": ";
  if (p.record > 0) s += "record " + std::to_string(p.record) + (p.field.empty() ? ": " : ", ");
  // definition() and links() pass "field 3" where data() passes a label such as NAME. The prefix
  // test keeps the first from becoming "field field 3".
  if (!p.field.empty()) s += (p.field.rfind("field ", 0) == 0 ? "" : "field ") + p.field + ": ";
  return s + p.message;
}

std::string JsonString(const std::string& text) {
  // Names and values are code page 437 bytes; JSON text is UTF-8.
  std::string s = "\"";
  for (const char c : CodesToUtf8(text)) {
    // The bytes of a UTF-8 sequence are 80h and above. As signed chars they would fall under 20h
    // and be escaped one by one, breaking the character.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      s += buf;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// Record 0 and an empty field name become null, so a reader can tell "the whole file" from a real
// record. The index states are not part of the output.
std::string ReportJson(const AppFiles& app, const CheckReport& report,
                       const std::vector<std::string>& actions) {
  std::string s = "{\"application\": " + JsonString(app.vslName()) +
                  ", \"whole\": " + (report.whole() ? "true" : "false") +
                  ", \"forms\": " + std::to_string(report.forms) +
                  ", \"records\": " + std::to_string(report.records) + ", \"problems\": [";
  bool first = true;
  for (const auto& p : report.problems) {
    s += first ? "\n  " : ",\n  ";
    first = false;
    s += "{\"file\": " + JsonString(p.file) +
         ", \"record\": " + (p.record > 0 ? std::to_string(p.record) : "null") +
         ", \"field\": " + (p.field.empty() ? "null" : JsonString(p.field)) +
         ", \"message\": " + JsonString(p.message) + "}";
  }
  // With no problems the list closes at once as "[]"; otherwise the bracket goes on a line of its
  // own below the last entry.
  s += first ? "]" : "\n]";
  s += ", \"actions\": [";
  first = true;
  for (const auto& a : actions) {
    s += first ? "" : ", ";
    first = false;
    s += JsonString(a);
  }
  return s + "]}\n";
}

}  // namespace vwk::forms
