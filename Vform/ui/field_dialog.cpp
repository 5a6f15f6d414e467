#include "Vform/ui/field_dialog.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "Vform/model/field_rules.h"
#include "Vform/ui/canvas_screen.h"
#include "Vform/ui/dialogs.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/prompts.h"

namespace vwk::designer {

namespace {

enum Line {
  kName,
  kType,
  kRow,
  kFirst,
  kLast,
  kDecimals,
  kIndex,
  kToggle,
  kNoEntry,
  kLinkForm,
  kLinkField,
  kOrder,
  kLines
};

struct LineInfo {
  const char* label;
  int width;
  bool pick;  // Enter shows a list
};

constexpr std::array<LineInfo, kLines> kInfo{{
    {"Name", 20, false},
    {"Type", 8, true},
    {"Row", 2, false},
    {"First column", 2, false},
    {"Last column", 2, false},
    {"Decimals", 2, false},
    {"Index file", 8, false},
    {"Toggle characters", 2, false},
    {"No entry (Y/N)", 1, false},
    {"Linked form", 8, true},
    {"Linked field", 20, true},
    {"Entry order", 3, false},
}};

constexpr int kTop = 5, kLeft = 14, kValueCol = 36, kBoxRight = 66;
constexpr int kBoxAttr = 0x1F, kValueAttr = 0x70;

int RowOf(int line) {
  return kTop + 2 + line;
}

struct Values {
  std::array<std::string, kLines> v;
};

Values ValuesOf(const FieldSpec& f, int order) {
  Values x;
  x.v[kName] = f.name;
  x.v[kType] = forms::TypeName(f.type) ? forms::TypeName(f.type) : "";
  x.v[kRow] = std::to_string(f.row);
  x.v[kFirst] = std::to_string(f.first);
  x.v[kLast] = std::to_string(f.last);
  x.v[kDecimals] = std::to_string(f.decimals);
  x.v[kIndex] = f.indexName;
  if (f.toggle[0] > 0 && f.toggle[1] > 0)
    x.v[kToggle] = std::string{static_cast<char>(f.toggle[0]), static_cast<char>(f.toggle[1])};
  x.v[kNoEntry] = f.noEntry ? "Y" : "N";
  x.v[kLinkForm] = f.linkForm;
  x.v[kLinkField] = f.linkField;
  x.v[kOrder] = std::to_string(order);
  return x;
}

void Draw(Session& s, const Values& x, const std::string& title) {
  Pc& pc = s.pc;
  const int bottom = RowOf(kLines) + 1;
  for (int r = kTop; r <= bottom; ++r) {
    LOCATE(pc, r, kLeft);
    std::string line(static_cast<std::size_t>(kBoxRight - kLeft + 1), ' ');
    if (r == kTop || r == bottom) {
      line.assign(line.size(), '\xC4');
      line.front() = r == kTop ? '\xDA' : '\xC0';
      line.back() = r == kTop ? '\xBF' : '\xD9';
    } else {
      line.front() = line.back() = '\xB3';
    }
    PRINTATR(pc, line, kBoxAttr);
  }
  LOCATE(pc, kTop, kLeft + 2);
  PRINTATR(pc, " " + title + " ", kBoxAttr);
  LOCATE(pc, bottom, kLeft + 2);
  PRINTATR(pc, " F10 keep  Esc cancel  F9 remove  F1 help ", kBoxAttr);
  for (int i = 0; i < kLines; ++i) {
    LOCATE(pc, RowOf(i), kLeft + 2);
    PRINTATR(pc, Fit(kInfo[static_cast<std::size_t>(i)].label, 20), kBoxAttr);
    LOCATE(pc, RowOf(i), kValueCol);
    PRINTATR(pc, Fit(x.v[static_cast<std::size_t>(i)], kInfo[static_cast<std::size_t>(i)].width),
             kValueAttr);
  }
}

std::optional<int> Number(const std::string& s) {
  return forms::ParseInt(forms::Trim(s));
}

// The line a compiler message is about.
int LineOfMessage(const std::string& m) {
  struct Word {
    const char* word;
    int line;
  } words[] = {{"overlaps", kFirst},      {"row", kRow},
               {"columns", kLast},        {"wide", kLast},
               {"decimals", kDecimals},   {"toggle", kToggle},
               {"index", kIndex},         {"link", kLinkForm},
               {"field name", kName},     {"defined twice", kName},
               {"off the screen", kLast}, {"bytes", kLast}};
  for (const Word& w : words)
    if (m.find(w.word) != std::string::npos) return w.line;
  return kName;
}

struct Parsed {
  FieldSpec field;
  int order = 1;
  std::string problem;
  int line = kName;
};

Parsed Parse(const Values& x, FieldSpec base, int count) {
  Parsed p;
  FieldSpec& f = p.field = base;
  auto fail = [&](int line, std::string why) {
    if (p.problem.empty()) {
      p.problem = std::move(why);
      p.line = line;
    }
  };
  f.name = forms::Trim(x.v[kName]);
  if (f.name.empty()) fail(kName, "give the field a name");
  const auto type = forms::TypeFromName(forms::Trim(x.v[kType]));
  if (!type) fail(kType, "choose a type from the list (Enter)");
  f.type = type.value_or(forms::kText);
  const auto row = Number(x.v[kRow]), first = Number(x.v[kFirst]), last = Number(x.v[kLast]);
  const auto decimals = Number(x.v[kDecimals].empty() ? "0" : x.v[kDecimals]);
  const auto order = Number(x.v[kOrder]);
  if (!row) fail(kRow, "the row is a number from 1 to 24");
  if (!first) fail(kFirst, "the first column is a number from 1 to 80");
  if (!last) fail(kLast, "the last column is a number from 1 to 80");
  if (!decimals || *decimals < 0 || *decimals > 15) fail(kDecimals, "decimals are 0 to 15");
  if (!order || *order < 1 || *order > count)
    fail(kOrder, "the entry order is 1 to " + std::to_string(count));
  f.row = row.value_or(0);
  f.first = first.value_or(0);
  f.last = last.value_or(0);
  f.decimals = decimals.value_or(0);
  p.order = order.value_or(1);
  f.indexName = forms::Upper(forms::Trim(x.v[kIndex]));
  if (!f.indexName.empty() && !forms::IsDosBaseName(f.indexName))
    fail(kIndex, "'" + f.indexName + "' is no DOS file name for an index (1 to 8 characters)");
  f.toggle[0] = f.toggle[1] = 0;
  if (f.type == forms::kToggle) {
    const std::string t = forms::Trim(x.v[kToggle]);
    if (t.size() != 2 || t[0] == ' ' || t[1] == ' ' || t[0] == t[1]) {
      fail(kToggle, "a TOGGLE field takes two different characters, such as YN");
    } else {
      f.toggle[0] = static_cast<unsigned char>(forms::Upper(t.substr(0, 1))[0]);
      f.toggle[1] = static_cast<unsigned char>(forms::Upper(t.substr(1, 1))[0]);
    }
  }
  const std::string ne = forms::Upper(forms::Trim(x.v[kNoEntry]));
  if (ne != "Y" && ne != "N" && !ne.empty()) fail(kNoEntry, "no entry is Y or N");
  f.noEntry = ne == "Y";
  if (forms::IsLink(f.type)) {
    f.linkForm = forms::Upper(forms::Trim(x.v[kLinkForm]));
    f.linkField = forms::Trim(x.v[kLinkField]);
    if (f.linkForm.empty()) fail(kLinkForm, "choose the linked form from the list (Enter)");
    if (f.linkField.empty()) fail(kLinkField, "choose the linked field from the list (Enter)");
  } else {
    f.linkForm.clear();
    f.linkField.clear();
  }
  // A width the type has of its own follows the first column.
  if (const int w = ScreenWidthOf(f.type); w != 0 && first && !last) f.last = f.first + w - 1;
  return p;
}

// A pick line's list to the right of the values, its bar on the line when
// the list fits so (the value being changed stays in sight).
bool PickBeside(Session& s, int line, const std::vector<std::string>& items, int& choice,
                std::string_view topic) {
  const int n = static_cast<int>(items.size());
  const int top = std::clamp(RowOf(line) - choice, 2, std::max(2, 24 - n - 1));
  return PickFrom(s.pc, s.colours, items, choice, top, 52, s.listMenu, topic);
}

// The list of a pick line; the chosen text, or nothing.
std::optional<std::string> PickFor(Session& s, int line, const Values& x) {
  std::vector<std::string> items;
  int choice = 1;
  if (line == kType) {
    for (int t : FieldTypes()) items.emplace_back(forms::TypeName(t));
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == forms::Trim(x.v[kType])) choice = static_cast<int>(i) + 1;
    if (!PickBeside(s, line, items, choice, "types")) return std::nullopt;
    return items[static_cast<std::size_t>(choice - 1)];
  }
  if (line == kLinkForm) {
    for (const std::string& f : s.app->formNames())
      if (f != s.form) items.push_back(f);
    if (items.empty()) {
      Complain(s.pc, "No other form to link to: add one first (Screens, New Form).");
      return std::nullopt;
    }
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == forms::Upper(forms::Trim(x.v[kLinkForm]))) choice = static_cast<int>(i) + 1;
    if (!PickBeside(s, line, items, choice, "forms")) return std::nullopt;
    return items[static_cast<std::size_t>(choice - 1)];
  }
  const forms::FormSpec* linked = s.app->form(forms::Trim(x.v[kLinkForm]));
  if (!linked || linked->fields.empty()) {
    Complain(s.pc, "Choose the linked form first; its fields are offered here.");
    return std::nullopt;
  }
  // The field linked now, named or by its number ("#3").
  std::string current = forms::Trim(x.v[kLinkField]);
  if (current.size() > 1 && current[0] == '#') {
    const int n = std::atoi(current.c_str() + 1);
    if (n >= 1 && n <= static_cast<int>(linked->fields.size()))
      current = linked->fields[static_cast<std::size_t>(n - 1)].name;
  }
  for (const FieldSpec& f : linked->fields) {
    if (forms::IsLink(f.type)) continue;
    items.push_back(f.name);
    if (forms::Upper(f.name) == forms::Upper(current)) choice = static_cast<int>(items.size());
  }
  if (!PickBeside(s, line, items, choice, "fields")) return std::nullopt;
  return items[static_cast<std::size_t>(choice - 1)];
}

}  // namespace

Document WithEdit(const Document& doc, int index, const FieldEdit& edit) {
  Document after = doc;
  if (index >= 0) after.fields.erase(after.fields.begin() + index);
  if (edit.remove) return after;
  const int at = std::clamp(edit.order - 1, 0, static_cast<int>(after.fields.size()));
  after.fields.insert(after.fields.begin() + at, edit.field);
  return after;
}

std::optional<FieldEdit> EditField(Session& s, FieldSpec field, int index) {
  Pc& pc = s.pc;
  const int count = static_cast<int>(s.doc.fields.size()) + (index < 0 ? 1 : 0);
  Values x = ValuesOf(field, index < 0 ? count : index + 1);
  const std::string title = index < 0 ? "New field" : "Field " + std::to_string(index + 1);
  static const ExitKeys exits = MakeExitKeys(32, 254,
                                             {{13, 0},
                                              {27, 0},
                                              {9, 0},
                                              {0, scan::kShiftTab},
                                              {0, scan::kUp},
                                              {0, scan::kDown},
                                              {0, scan::kF1},
                                              {0, scan::kF9},
                                              {0, scan::kF10}});
  int line = kName;
  for (;;) {
    DrawCanvas(s);
    Draw(s, x, title);
    const LineInfo& info = kInfo[static_cast<std::size_t>(line)];
    const int row = RowOf(line);
    LOCATE(pc, row, kValueCol);
    std::string keyText;
    int keyCode = 1;
    if (info.pick) {
      CURSOR(pc, true);
      const std::string key = WaitKey(pc);
      keyCode = ScanCode(key);
      if (keyCode < 0) {
        keyCode = 1;
        keyText = key;
      }
    } else {
      keyCode = EDITFLD(pc, kValueCol, kValueCol + info.width - 1, exits, keyText).keyCode;
      x.v[static_cast<std::size_t>(line)] =
          forms::TrimRight(FIELDTXT(pc, row, kValueCol, kValueCol + info.width - 1));
    }
    if (keyCode == 1 && keyText == "\x1b") return std::nullopt;
    if (keyCode == scan::kF1) {
      ShowHelp(pc, "properties");
      continue;
    }
    if (keyCode == scan::kF9) {
      if (index < 0) return std::nullopt;
      if (AskYesNo(pc, "Remove field " + field.name + "?", false) == 1) {
        FieldEdit e;
        e.remove = true;
        return e;
      }
      continue;
    }
    if (keyCode == 1 && keyText == "\r" && info.pick) {
      if (auto chosen = PickFor(s, line, x)) x.v[static_cast<std::size_t>(line)] = *chosen;
      continue;
    }
    if (keyCode == 1 && keyText == "\r" && line == kIndex && forms::Trim(x.v[kIndex]).empty()) {
      FieldSpec named = field;
      named.name = forms::Trim(x.v[kName]);
      x.v[kIndex] = ProposeIndexName(*s.app, s.form, named);
      continue;
    }
    if (keyCode == scan::kF10) {
      Parsed p = Parse(x, field, count);
      if (p.problem.empty()) {
        FieldEdit e{false, p.field, p.order};
        const Document trial = WithEdit(s.doc, index, e);
        for (const Problem& problem : CheckForm(*s.app, s.form, trial)) {
          if (problem.field != p.order - 1 && problem.field >= 0) continue;
          p.problem = problem.message;
          p.line = LineOfMessage(problem.message);
          break;
        }
        if (p.problem.empty()) return e;
      }
      line = p.line;
      DrawCanvas(s);
      Draw(s, x, title);
      Complain(pc, p.problem);
      LOCATE(pc, RowOf(line), kValueCol);
      WaitForInput(pc);
      continue;
    }
    const bool back = keyCode == scan::kShiftTab || keyCode == scan::kUp;
    const bool ahead =
        keyCode == scan::kDown || (keyCode == 1 && (keyText == "\t" || keyText == "\r"));
    if (back || ahead) line = (line + (back ? kLines - 1 : 1)) % kLines;
  }
}

}  // namespace vwk::designer
