// Compiles a Source into .FRM, .VSL and .Psl files.
#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "tools/vwkforms/authoring/source.h"

namespace vwk::forms {

namespace {

// The callers use the result without a null test, so every field has to carry a type that
// TypeInfoOf knows.
const TypeInfo* Info(int type) {
  return TypeInfoOf(type);
}

bool IsNumberType(int type) {
  return type == kInteger || type == kSingle || type == kDouble || type == kMoney;
}

bool IsIdentifier(const std::string& s) {
  // The casts are needed because the character functions are undefined for negative values, which
  // a signed char gives for bytes from 128 up.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// Puts up to 8 characters, blank-padded, two per word (low byte first).
void PutName8(std::vector<std::int16_t>& words, std::size_t at, const std::string& name) {
  // "PEOPLE" becomes the pairs PE, OP, LE and two blanks; the first word is 0x4550, 'P' in the low
  // byte. Characters after the eighth are dropped, so lengths have to be checked before.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto lo = static_cast<std::uint8_t>(2 * i < name.size() ? name[2 * i] : ' ');
    const auto hi = static_cast<std::uint8_t>(2 * i + 1 < name.size() ? name[2 * i + 1] : ' ');
    words[at + i] = static_cast<std::int16_t>(lo | (hi << 8));
  }
}

// Turns one Source into the bytes of its files in passes over shared data: checks of kinds and
// forms, then fields, links, index names and templates, and last the two writers, definition() and
// library(). The passes edit the Source as they go: they fill in last columns, sort fields and
// replace link targets by numbers, and later passes rely on that. Problems are collected in diag_
// and the work goes on, so one run reports as many as it can; each pass must therefore cope with
// values already reported as wrong.
class Compiler {
 public:
  Compiler(Source& src, Diagnostics& diag) : src_(src), diag_(diag) {}

  std::map<std::string, Bytes> run() {
    checkKinds();
    checkForms();
    // This loop has to finish for every form before the next one starts. linksOf reads the last
    // columns of fields in other forms and stores their positions as numbers, and both are settled
    // only once fieldsOf has completed and sorted the target form.
    for (auto& form : src_.forms) fieldsOf(form);
    for (auto& form : src_.forms) linksOf(form);
    checkIndexNames();
    checkTemplates();
    std::map<std::string, Bytes> out;
    for (auto& form : src_.forms) {
      if (auto bytes = definition(form)) out[form.name + ".FRM"] = std::move(*bytes);
    }
    if (src_.kind != SourceKind::kDefinitions) {
      if (auto bytes = library()) {
        out[src_.name + (src_.kind == SourceKind::kLibrary ? ".Psl" : ".VSL")] = std::move(*bytes);
      }
    }
    // The results are all or nothing: an error in one form also withholds the files of the others.
    if (diag_.any()) out.clear();
    return out;
  }

 private:
  Source& src_;
  Diagnostics& diag_;
  // Pointers into src_.forms by name, so no form may be added to or removed from that container
  // during a run. For a name defined twice the first form stays entered.
  std::map<std::string, FormSpec*> forms_;

  void error(int line, std::string message) { diag_.add(line, std::move(message)); }

  // The separators the display of a DATE, PHONE, SSN or ZIP field puts on
  // the screen ('#' stands for a digit). The form shows the value over the
  // painted cells, so a painted template that is off by a column leaves
  // stray separators beside the value; it is told, not refused.
  static const char* displayTemplate(int type) {
    switch (type) {
      case kDate:
        return "##-##-####";
      case kPhone:
        return "(###) ###-####";
      case kSsn:
        return "###-##-####";
      case kZip:
        return "#####-####";
      default:
        return nullptr;
    }
  }

  // Warns about each such field whose painted separators (where the form
  // paints any in or next to the field) do not sit where its display puts
  // them.
  void checkTemplates() {
    // The pass starts from the painted screens, so a form without one is not checked. Link fields
    // have no template of their own and are skipped, as are fields whose last column is still
    // unknown.
    for (const auto& e : src_.entries) {
      if (e.kind != EntryKind::kForm) continue;
      const auto it = forms_.find(e.form);
      if (it == forms_.end()) continue;
      for (const auto& f : it->second->fields) {
        const char* tmpl = displayTemplate(f.type);
        if (tmpl == nullptr || f.last == 0) continue;
        checkTemplate(e.image, f, tmpl);
      }
    }
  }

  void checkTemplate(const ScreenImage& image, const FieldSpec& f, std::string_view tmpl) {
    // Gives the character painted at a column of the field's row, or -1 outside the screen or the
    // image. A row takes 160 bytes, two per cell, and the image begins at byte image.offset: row
    // 2, column 3 is byte 164, which is cell 2 of an image at offset 160. The low byte of a cell
    // is its character.
    auto cellAt = [&](int col) -> int {
      const int byte = (f.row - 1) * 160 + (col - 1) * 2;
      const int index = (byte - image.offset) / 2;
      if (col < 1 || col > 80 || byte < image.offset ||
          index >= static_cast<int>(image.data.size()))
        return -1;
      return image.data[static_cast<std::size_t>(index)] & 0xFF;
    };
    const int width = static_cast<int>(tmpl.size());
    // Nothing painted in the field: the value brings its own separators.
    bool painted = false;
    for (int i = 0; i < width; ++i) {
      const int c = cellAt(f.first + i);
      // Blanks, digits, '?' and zero count as an unpainted place for the value; any other
      // character means that the form brings its own separators.
      if (c > 0 && c != ' ' && (c < '0' || c > '9') && c != '?') painted = true;
    }
    if (!painted) return;
    for (int i = 0; i < width; ++i) {
      const char want = tmpl[static_cast<std::size_t>(i)];
      const int c = cellAt(f.first + i);
      if (c < 0) continue;
      const bool separator = want != '#';
      const bool paintedSeparator = c == '-' || c == '(' || c == ')' || c == '/';
      // A separator place needs exactly its character, while a digit place accepts anything but a
      // separator. For a DATE from column 10 the display puts '-' in columns 12 and 15; if the
      // form paints the first one in column 13, column 12 holds a blank and is reported. The
      // return below ends the check there, as a shifted template would otherwise give a warning
      // for nearly every separator.
      if (separator ? c == want : !paintedSeparator) continue;
      std::string shown = c < ' ' ? "?" : std::string(1, static_cast<char>(c));
      diag_.warn(f.line, std::string("field ") + f.name + " (" + TypeName(f.type) + ", row " +
                             std::to_string(f.row) + ", columns " + std::to_string(f.first) + "-" +
                             std::to_string(f.last) +
                             ") does not line up with the painted separators: column " +
                             std::to_string(f.first + i) + " shows '" + shown + "' where the " +
                             "display puts " +
                             (separator ? "'" + std::string(1, want) + "'" : "a digit"));
      return;
    }
  }

  void checkKinds() {
    // Definitions may have no entries at all, so each one is an error there, whatever its kind.
    for (const auto& e : src_.entries) {
      if (src_.kind == SourceKind::kLibrary && e.kind != EntryKind::kScreen) {
        error(e.image.line, "a screen library holds only 'screen' blocks");
      }
      if (src_.kind == SourceKind::kDefinitions) {
        error(e.image.line, "definitions hold only forms without screens (noscreen)");
      }
    }
    if (src_.kind == SourceKind::kLibrary) {
      for (const auto& f : src_.forms) error(f.line, "a screen library holds only 'screen' blocks");
    }
  }

  void checkForms() {
    for (auto& form : src_.forms) {
      if (!IsDosBaseName(form.name)) {
        error(form.line,
              "form name '" + form.name + "' is not a DOS file name of 1 to 8 characters");
      } else if (form.name[0] == '!') {
        error(form.line, "a form name cannot start with '!' (help screens do)");
      }
      // The repeated form is left out of forms_, so links keep resolving to the first one. It
      // still goes through the later passes, which report its own mistakes.
      if (forms_.contains(form.name)) {
        error(form.line, "form " + form.name + " is defined twice (first at line " +
                             std::to_string(forms_[form.name]->line) + ")");
        continue;
      }
      forms_[form.name] = &form;
    }
  }

  // Positions, types, options and field order of one form.
  void fieldsOf(FormSpec& form) {
    if (form.fields.empty()) error(form.line, "form " + form.name + " has no fields");
    if (form.fields.size() > static_cast<std::size_t>(kMaxFields)) {
      // Index kMaxFields is the first field beyond the limit, so the error points at the line
      // where the form grows too long.
      error(form.fields[kMaxFields].line, "form " + form.name + " has more than 149 fields (" +
                                              std::to_string(form.fields.size()) + ")");
    }
    std::map<std::string, int> names;
    for (auto& f : form.fields) {
      const TypeInfo* info = Info(f.type);
      // The name is tested first and entered only if it is valid. Names are compared in upper
      // case, so "Name" and "NAME" clash, which matches how findField looks them up.
      if (!IsIdentifier(f.name)) {
        error(f.line,
              "field name '" + f.name + "' must be letters, digits and _ starting with a letter");
      } else if (auto [it, fresh] = names.emplace(Upper(f.name), f.line); !fresh) {
        error(f.line, "field " + f.name + " is defined twice (first at line " +
                          std::to_string(it->second) + ")");
      }
      // A last column of 0 means it was not given. A type with a fixed screen width supplies it: a
      // width of 10 from column 5 gives column 14. Links wait for linksOf, which knows the target
      // field.
      if (f.last == 0 && !IsLink(f.type)) {
        if (info->screenWidth == 0) {
          error(f.line, "give the last column of a " + std::string(info->name) + " field");
        } else {
          f.last = f.first + info->screenWidth - 1;
        }
      }
      if (f.row < 1 || f.row > 24) {
        error(f.line,
              "row " + std::to_string(f.row) +
                  " is off the form: fields go on rows 1 to 24 (row 25 is the status line)");
      }
      if (f.first < 1 || f.first > 80 || (f.last != 0 && (f.last < f.first || f.last > 80))) {
        error(f.line, "columns " + std::to_string(f.first) + "-" + std::to_string(f.last) +
                          " are off the screen (1 to 80, first <= last)");
      }
      // Without a last column this number has no meaning, so each use below tests f.last first.
      const int screenWidth = f.last - f.first + 1;
      if (f.last != 0 && info->screenWidth != 0 && screenWidth != info->screenWidth) {
        error(f.line, std::string("a ") + info->name + " field is " +
                          std::to_string(info->screenWidth) + " columns wide, not " +
                          std::to_string(screenWidth));
      }
      if (f.decimals != 0 && !IsNumberType(f.type) && f.type != kLinkCopy && f.type != kLinkRef) {
        error(f.line, "decimals= applies to INTEGER, SINGLE, DOUBLE, MONEY and links to them");
      }
      // Two columns are kept back, for the decimal point and one digit before it: a field of 8
      // columns takes up to 6 decimals.
      if (f.decimals > 0 && f.last != 0 && f.decimals > screenWidth - 2) {
        error(f.line, std::to_string(f.decimals) + " decimals do not fit " +
                          std::to_string(screenWidth) + " columns");
      }
      if (IsLink(f.type) && f.linkForm.empty()) {
        error(f.line, std::string("a ") + info->name + " field needs link=FORM.FIELD");
      }
      if (!IsLink(f.type) && !f.linkForm.empty()) {
        error(f.line, "link= applies to LINKCOPY, LINKREF and CHOICE fields");
      }
      if (f.type == kToggle && f.toggle[0] == 0 && f.toggle[1] == 0) {
        error(f.line, "a TOGGLE field needs toggle=XY");
      }
      if (f.type != kToggle && (f.toggle[0] != 0 || f.toggle[1] != 0)) {
        error(f.line, "toggle= applies to TOGGLE fields");
      }
      if (f.type == kToggle && !f.indexName.empty()) {
        error(f.line, "a TOGGLE field cannot be indexed (its key needs two characters)");
      }
      // Only types with a fixed storage size are held to it; for the others any width given is
      // taken over by storedWidth.
      if (f.width && info->storage != 0 && *f.width != info->storage) {
        error(f.line, std::string("a ") + info->name + " field stores " +
                          std::to_string(info->storage) + " bytes");
      }
    }
    // The order decides the field numbers that links store, so it must be final before findField
    // runs. Sorting goes by row, then by first column; the stable sort keeps the source order of
    // fields that start at the same place. With orderAsIs the source order stands.
    if (!form.orderAsIs) {
      std::stable_sort(form.fields.begin(), form.fields.end(),
                       [](const FieldSpec& a, const FieldSpec& b) {
                         return a.row != b.row ? a.row < b.row : a.first < b.first;
                       });
    }
  }

  // Returns a field number counted from 1, not an index. "#3" names the third field in the final
  // order and must lie within the form; anything else is looked up as a name, ignoring case.
  std::optional<int> findField(const FormSpec& form, const std::string& ref) {
    if (!ref.empty() && ref[0] == '#') {
      const auto n = ParseInt(ref.substr(1));
      if (n && *n >= 1 && *n <= static_cast<int>(form.fields.size())) return *n;
      return std::nullopt;
    }
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      if (Upper(form.fields[i].name) == Upper(ref)) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
  }

  void linksOf(FormSpec& form) {
    std::set<std::string> linked;
    for (auto& f : form.fields) {
      if (!IsLink(f.type) || f.linkForm.empty()) continue;
      const auto it = forms_.find(f.linkForm);
      if (it == forms_.end()) {
        error(f.line, "link to form " + f.linkForm + ", which is not defined");
        continue;
      }
      if (it->second == &form) {
        error(f.line, "a form cannot link to itself");
        continue;
      }
      // The set counts different forms, so several fields that link to the same form use up one of
      // the four places.
      linked.insert(f.linkForm);
      if (linked.size() == 5) error(f.line, "more than four linked forms in form " + form.name);
      const auto target = findField(*it->second, f.linkField);
      if (!target) {
        error(f.line,
              "link to field " + f.linkField + ", which form " + f.linkForm + " does not have");
        continue;
      }
      const FieldSpec& t = it->second->fields[static_cast<std::size_t>(*target - 1)];
      if (IsLink(t.type)) {
        error(f.line,
              "link to field " + f.linkField + " of " + f.linkForm + ", which is itself a link");
        continue;
      }
      // The target is now stored as a number, the form that storedWidth and definition() expect. A
      // field called "CITY" that stands third becomes "#3". If an error skipped this step, those
      // methods find no number and do without the target.
      f.linkField = "#" + std::to_string(*target);
      // A CHOICE field does not take its width from the target, so its last column has to be
      // given, and the width checks below do not apply to it.
      if (f.type == kChoice) {
        if (f.last == 0) error(f.line, "give the last column of a CHOICE field");
        continue;
      }
      const TypeInfo* ti = Info(t.type);
      if (f.last == 0) {
        // The link becomes as wide as its target: one starting in column 20 whose target has no
        // fixed width and covers columns 5 to 16 is 12 wide and ends in column 31. The column
        // limit is tested again because fieldsOf had no last column to test.
        const int w = ti->screenWidth != 0 ? ti->screenWidth : t.last - t.first + 1;
        f.last = f.first + w - 1;
        if (f.last > 80) error(f.line, "the field runs off the screen");
      } else if (ti->screenWidth != 0 && f.last - f.first + 1 != ti->screenWidth) {
        error(f.line, std::string("the linked field is a ") + ti->name + " field, " +
                          std::to_string(ti->screenWidth) + " columns wide, not " +
                          std::to_string(f.last - f.first + 1));
      }
      if (f.decimals != 0 && !IsNumberType(t.type)) {
        error(f.line, "decimals= applies to links to number fields");
      }
    }
  }

  // Bytes the field takes in a record, from the first source that has an answer: an explicit
  // width, the fixed storage of the type, the width of the linked field, or else the columns on
  // the screen. A field of columns 5 to 24 without the others stores 20 bytes.
  int storedWidth(const FormSpec& form, const FieldSpec& f) {
    if (f.width) return *f.width;
    const TypeInfo* info = Info(f.type);
    if (info->storage != 0) return info->storage;
    if (f.type == kLinkCopy || f.type == kLinkRef) {
      const auto it = forms_.find(f.linkForm);
      if (it != forms_.end() && f.linkField.size() > 1 && f.linkField[0] == '#') {
        const auto n = ParseInt(f.linkField.substr(1));
        if (n && *n >= 1 && *n <= static_cast<int>(it->second->fields.size())) {
          const FieldSpec& t = it->second->fields[static_cast<std::size_t>(*n - 1)];
          // The target is never a link here, so the call goes one level deep at most.
          if (!IsLink(t.type)) return storedWidth(*it->second, t);
        }
      }
      return std::max(1, f.last - f.first + 1);
    }
    (void)form;
    // At least 1, so that columns in the wrong order, reported earlier, cannot give a negative
    // width.
    return std::max(1, f.last - f.first + 1);
  }

  void checkIndexNames() {
    // One map serves all forms, so the same index name in two different forms is an error too.
    std::map<std::string, int> seen;
    for (const auto& form : src_.forms) {
      for (const auto& f : form.fields) {
        if (f.indexName.empty()) continue;
        if (auto [it, fresh] = seen.emplace(f.indexName, f.line); !fresh) {
          error(f.line, "index name " + f.indexName + " is used twice (first at line " +
                            std::to_string(it->second) + ")");
        }
      }
    }
  }

  std::optional<Bytes> definition(FormSpec& form) {
    // A field count outside the limits has been reported by fieldsOf; stopping here keeps the
    // entries from being written beyond the slot.
    if (form.fields.empty() || form.fields.size() > static_cast<std::size_t>(kMaxFields))
      return std::nullopt;
    // Overlaps on a row.
    for (std::size_t a = 0; a < form.fields.size(); ++a) {
      for (std::size_t b = a + 1; b < form.fields.size(); ++b) {
        const auto& x = form.fields[a];
        const auto& y = form.fields[b];
        // Both ends belong to a field: columns 5-10 and 10-12 overlap, 5-10 and 11-12 do not.
        if (x.row == y.row && x.first <= y.last && y.first <= x.last) {
          // The fields may have been sorted by position, so the line numbers decide which one came
          // second in the source and gets the error.
          const auto& later = x.line > y.line ? x : y;
          const auto& earlier = x.line > y.line ? y : x;
          error(later.line, "field " + later.name + " overlaps field " + earlier.name + " (line " +
                                std::to_string(earlier.line) + ")");
        }
      }
    }
    std::vector<std::int16_t> w(kSlotWords, 0);
    // Counts the record length from 1, as one byte of each record belongs to no field: two fields
    // of 10 and 4 bytes need 15.
    int used = 1;
    w[0] = static_cast<std::int16_t>(form.fields.size());
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      const FieldSpec& f = form.fields[i];
      // Each field has 20 words, and the first 20 belong to the head of the form, so field 1
      // starts at word 20 and field 2 at word 40. Words not set below stay 0.
      const std::size_t e = 20 * (i + 1);
      const int width = storedWidth(form, f);
      used += width;
      w[e + 1] = static_cast<std::int16_t>(f.row);
      w[e + 2] = static_cast<std::int16_t>(f.first);
      w[e + 3] = static_cast<std::int16_t>(f.last);
      w[e + 4] = static_cast<std::int16_t>(width);
      w[e + 5] = static_cast<std::int16_t>(f.type);
      // Words 6 and 7 of an entry have two uses: the start of the linked form's name, or the two
      // characters of a TOGGLE. The type in word 5 tells which one applies.
      if (IsLink(f.type)) {
        PutName8(w, e + 6, f.linkForm);
        if (f.linkField.size() > 1 && f.linkField[0] == '#') {
          w[e + 10] = static_cast<std::int16_t>(ParseInt(f.linkField.substr(1)).value_or(0));
        }
      } else if (f.type == kToggle) {
        w[e + 6] = static_cast<std::int16_t>(f.toggle[0]);
        w[e + 7] = static_cast<std::int16_t>(f.toggle[1]);
      }
      if (!f.indexName.empty()) {
        w[e + 11] = 1;
        PutName8(w, e + 12, f.indexName);
      }
      w[e + 16] = static_cast<std::int16_t>(f.decimals);
      w[e + 18] = f.noEntry ? 1 : 0;
    }
    if (used > 32767)
      error(form.line, "records of form " + form.name + " are longer than 32767 bytes");
    if (form.recordLength && *form.recordLength < used) {
      error(form.line, "reclen=" + std::to_string(*form.recordLength) +
                           " is shorter than the fields need (" + std::to_string(used) + ")");
    }
    // A given record length may exceed what the fields need, which leaves unused bytes at the end;
    // a shorter one has been refused above.
    w[1] = static_cast<std::int16_t>(form.recordLength.value_or(used));
    const std::size_t size = static_cast<std::size_t>(form.size.value_or(kFormDataBytes));
    if (size > static_cast<std::size_t>(kFormDataBytes)) {
      error(form.line, "size= of a form definition is at most " + std::to_string(kFormDataBytes));
    }
    if (size < 20 * (form.fields.size() + 1)) {
      error(form.line, "size= cuts off the field entries");
    }
    // These words are set last and replace whatever was computed for the same place, including the
    // field count and the record length. An odd size still has its last, half used word: 5 bytes
    // allow the indexes 0 to 2.
    for (const auto& [index, value] : form.words) {
      if (index < 0 || static_cast<std::size_t>(index) >= (size + 1) / 2) {
        error(form.line, "word " + std::to_string(index) + " lies outside the definition");
      } else {
        w[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
      }
    }
    return MakeImage(BytesOf(w, size));
  }

  // Help text must stay inside the frame of its screen: when the first row is
  // the top of a frame across the whole width, every row that starts with the
  // frame's left side must end with its right side.
  void CheckFrame(const ScreenImage& img) {
    // The check works on full rows of 80 cells, so it needs an image that starts in column 1, has
    // whole rows and holds at least two of them.
    if (img.offset % 160 != 0 || img.cells % 80 != 0 || img.data.size() < 160) return;
    auto at = [&](std::size_t row, std::size_t col) { return img.data[row * 80 + col] & 0xFF; };
    // The corners have to match in style, 201 with 187 or 218 with 191; any other first row means
    // no frame and no check.
    const bool top = (at(0, 0) == 201 && at(0, 79) == 187) || (at(0, 0) == 218 && at(0, 79) == 191);
    if (!top) return;
    const std::size_t rows = img.data.size() / 80;
    for (std::size_t r = 1; r < rows; ++r) {
      const int left = at(r, 0);
      // Rows that do not start with a side, such as the bottom of the frame or text below it, are
      // passed over.
      if (left != 186 && left != 179) continue;
      const int right = at(r, 79);
      if (right != 186 && right != 179) {
        error(img.line + static_cast<int>(r) + 1,
              "help screen " + img.name + ": the text runs over the right side of its frame");
      }
    }
  }

  std::optional<Bytes> library() {
    std::map<std::string, int> names;
    for (const auto& e : src_.entries) {
      const std::string& name = e.image.name;
      // The cast keeps bytes from 128 up from comparing as negative, so they are allowed in names.
      // The limit of 8 matches the name words of a directory entry.
      if (name.empty() || name.size() > 8 || std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20;
          })) {
        error(e.image.line, "screen name '" + name + "' must be 1 to 8 characters without blanks");
      }
      if (e.kind == EntryKind::kHelp && !forms_.contains(e.form)) {
        error(e.image.line, "help for form " + e.form + ", which is not defined");
      }
      if (e.kind == EntryKind::kHelp) CheckFrame(e.image);
      if (auto [it, fresh] = names.emplace(name, e.image.line); !fresh) {
        error(e.image.line,
              "two screens named " + name + " (first at line " + std::to_string(it->second) + ")");
      }
    }
    const std::size_t n = src_.entries.size();
    // The directory comes first: 11 words for the head and 11 for each screen. With two screens
    // the first free word is 33, and a screen of 80 words placed there moves the next one to 113.
    std::size_t next = 11 * (n + 1);
    std::vector<std::int16_t> w(next, 0);
    w[0] = static_cast<std::int16_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const ScreenImage& img = src_.entries[i].image;
      // A given start is used as it is, so screens can share or overlap words; where they do, the
      // later one overwrites the earlier.
      const std::size_t start = img.start ? static_cast<std::size_t>(*img.start) : next;
      const std::size_t d = 11 * (i + 1);
      w[d] = static_cast<std::int16_t>(start);
      w[d + 1] = static_cast<std::int16_t>(img.cells);
      w[d + 2] = static_cast<std::int16_t>(img.offset);
      // One character per word, filled up with zeros, unlike the blank-padded pairs of PutName8.
      for (std::size_t c = 0; c < 8; ++c) {
        w[d + 3 + c] = static_cast<std::int16_t>(
            c < img.name.size() ? static_cast<std::uint8_t>(img.name[c]) : 0);
      }
      // The start has to fit a signed 16-bit word. Only the start is limited here; the last screen
      // may run on past word 32767. Returning at once avoids growing the buffer for a start that
      // is out of range.
      if (start > 32767) {
        error(img.line, "the library grows past 32767 words");
        return std::nullopt;
      }
      if (w.size() < start + img.data.size()) w.resize(start + img.data.size(), 0);
      for (std::size_t c = 0; c < img.data.size(); ++c)
        w[start + c] = static_cast<std::int16_t>(img.data[c]);
      // The maximum keeps `next` behind everything placed so far, even after a screen that was put
      // further forward by its own start.
      next = std::max(next, start + img.data.size());
    }
    std::size_t size = w.size() * 2;
    if (src_.size) {
      if (static_cast<std::size_t>(*src_.size) < size) {
        error(src_.line, "size=" + std::to_string(*src_.size) + " cuts off screens (" +
                             std::to_string(size) + " bytes needed)");
      }
      // A given size above the need fills the end with zeros. The word count is rounded up so that
      // an odd size keeps its last byte.
      size = static_cast<std::size_t>(*src_.size);
      w.resize((size + 1) / 2, 0);
    }
    const std::size_t limit = src_.kind == SourceKind::kApplication ? 65528 : 65535;
    if (size > limit) {
      error(src_.line, "the library holds " + std::to_string(size) +
                           " bytes; the file format allows " + std::to_string(limit));
    }
    // A limit of 0 means that none was set.
    if (src_.maxWords > 0 && (size + 1) / 2 > static_cast<std::size_t>(src_.maxWords)) {
      error(src_.line, "the library needs " + std::to_string((size + 1) / 2) +
                           " words; maxwords is " + std::to_string(src_.maxWords));
    }
    // As in definition(), these words are applied last and can replace directory entries as well
    // as screen cells.
    for (const auto& [index, value] : src_.words) {
      if (index < 0 || static_cast<std::size_t>(index) >= w.size()) {
        error(src_.line, "word " + std::to_string(index) + " lies outside the library");
      } else {
        w[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
      }
    }
    return MakeImage(BytesOf(w, size));
  }
};

}  // namespace

// Does nothing if diag already holds something, so a Source that was read with errors is not
// compiled. The Source is changed in the process: its fields may be in another order afterwards,
// with last columns filled in and link targets written as "#n".
std::map<std::string, Bytes> CompileSource(Source& source, Diagnostics& diag) {
  if (diag.any()) return {};
  return Compiler(source, diag).run();
}

}  // namespace vwk::forms
