#include "Vrpt/ui/criteria_form.h"

#include <algorithm>
#include <cctype>

#include "VWK-DB/engine/form_display.h"
#include "VWK-DB/engine/form_engine.h"
#include "VWK-DB/files/app_file.h"
#include "VWK-DB/files/field_table.h"
#include "Vrpt/ui/dialogs.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"

namespace vwk::report {

namespace {

// The sizes are compared first, which keeps std::equal from reading past the end of `b`.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Screen positions count from 1 and both columns belong to the area, so 10 to 14 is five
// characters wide.
struct Area {
  int row = 0, left = 0, right = 0;
  std::string field;  // the name a definition gives it
};

// The field areas of the form's own fields, each with its report name: the
// form's own fields come first in the source's list, in form order.
std::vector<Area> FieldAreas(const DbState& db, const ReportSource& source) {
  // Field k of the form pairs with own[k - 1]; the loop stops at the shorter of the two lists, so
  // the index stays in range.
  std::vector<std::string> own;
  for (const SourceField& f : source.fields())
    if (!f.linked) own.push_back(f.name);
  std::vector<Area> areas;
  const int n = FieldCount(db, 1);
  for (int k = 1; k <= n && k <= static_cast<int>(own.size()); ++k) {
    const FieldDescription d = DescribeField(db, k);
    // Areas outside rows 1-24 or columns 1-80 are left out, row 25 being the status line. A
    // criterion on such a field is not lost: EditCriteria keeps those whose field has no area.
    if (d.row < 1 || d.row > 24 || d.firstColumn < 1 || d.lastColumn > 80 ||
        d.lastColumn < d.firstColumn)
      continue;
    areas.push_back({d.row, d.firstColumn, d.lastColumn, own[static_cast<std::size_t>(k - 1)]});
  }
  return areas;
}

bool AskLine(Context& c, std::vector<CriterionDef>& where) {
  std::string line = CriteriaLine(where);
  Status(c.pc, "");
  LOCATE(c.pc, 25, 2);
  INPUTLN(c.pc, "Select:", line, 68);
  try {
    std::vector<CriterionDef> parsed = ParseCriteriaLine(line);
    // Comparing the written forms means that spacing alone is no change: "State=OH;City=Troy"
    // gives the same line as "State=OH; City=Troy".
    if (CriteriaLine(parsed) == CriteriaLine(where)) return false;
    where = std::move(parsed);
    return true;
  } catch (const ReportError& e) {
    Complain(c.pc, e.message);
    return false;
  }
}

}  // namespace

std::vector<CriterionDef> ParseCriteriaLine(std::string_view line) {
  std::vector<CriterionDef> out;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(';', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string item = TrimBlanks(line.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string::npos || TrimBlanks(item.substr(0, eq)).empty())
      throw ReportError{"not FIELD=CRITERION: " + item};
    // The criterion keeps its inner blanks (">8  <20").
    std::string text = item.substr(eq + 1);
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    out.push_back({TrimBlanks(item.substr(0, eq)), text, 0});
  }
  return out;
}

std::string CriteriaLine(const std::vector<CriterionDef>& where) {
  std::string line;
  for (const CriterionDef& w : where) {
    if (!line.empty()) line += "; ";
    line += w.field + "=" + w.text;
  }
  return line;
}

bool EditCriteria(Context& c, std::vector<CriterionDef>& where) {
  Pc& pc = c.pc;
  DbState db(pc);
  db.ReadsOnly = true;
  FormEngine engine(db);
  bool shown = false;
  try {
    if (LoadApplication(db, c.appPath) &&
        LoadFormDefinition(db, DataDirectory(c) + c.form + ".FRM", 1)) {
      db.FormName = c.form;
      COLOR(pc, 7, 0);
      CLS(pc);
      shown = ShowForm(engine);
    }
  } catch (const DosError&) {
    shown = false;
  }
  std::vector<Area> areas = shown ? FieldAreas(db, *c.source) : std::vector<Area>{};
  if (areas.empty()) return AskLine(c, where);

  // The blank form, the criteria in their fields.
  for (const Area& a : areas) {
    std::string text;
    for (const CriterionDef& w : where)
      if (SameName(w.field, a.field)) text = w.text;
    LOCATE(pc, a.row, a.left);
    // Characters only: the fields keep the form's colours, as in query entry.
    PRINTATR(pc, Fit(text, static_cast<std::size_t>(a.right - a.left + 1)), kKeepAttr);
  }
  Status(pc, "Type criteria in the fields, then press F10.  Esc leaves them as they were.");
  static const ExitKeys kKeys = MakeExitKeys(32, 254,
                                             {{13, 0},
                                              {9, 0},
                                              {27, 0},
                                              {0, scan::kShiftTab},
                                              {0, scan::kUp},
                                              {0, scan::kDown},
                                              {0, scan::kF10},
                                              {0, scan::kF2},
                                              {0, scan::kClick}});
  // The clicks in the form were keys of its field editor: the count of
  // presses they leave must not reach the designer's menu bar, which would
  // take one as a click outside it.
  struct ForgetClicks {
    Pc& pc;
    ~ForgetClicks() { MOUSEPRS(pc, 1); }
  } forget{pc};
  std::size_t at = 0;
  CURSOR(pc, true);
  for (;;) {
    const Area& a = areas[at];
    LOCATE(pc, a.row, a.left);
    std::string keyText;
    const EditResult r = EDITFLD(pc, a.left, a.right, kKeys, keyText);
    SetCursorShape(pc, false);
    if (keyText == "\x1b") return false;
    if (r.keyCode == scan::kF10 || r.keyCode == scan::kF2) break;
    if (r.keyCode == scan::kClick) {
      // A click in another field moves there; elsewhere the cursor stays.
      for (std::size_t i = 0; i < areas.size(); ++i)
        if (areas[i].row == pc.clickRow && pc.clickCol >= areas[i].left &&
            pc.clickCol <= areas[i].right)
          at = i;
      continue;
    }
    const bool back = r.keyCode == scan::kShiftTab || r.keyCode == scan::kUp;
    at = back ? (at == 0 ? areas.size() - 1 : at - 1) : (at + 1) % areas.size();
  }
  std::vector<CriterionDef> result;
  // Criteria on fields the form does not show (linked fields) stay.
  for (const CriterionDef& w : where) {
    const bool onForm = std::any_of(areas.begin(), areas.end(),
                                    [&](const Area& a) { return SameName(a.field, w.field); });
    if (!onForm) result.push_back(w);
  }
  for (const Area& a : areas) {
    std::string text = FIELDTXT(pc, a.row, a.left, a.right);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
    if (!text.empty()) result.push_back({a.field, text, 0});
  }
  if (CriteriaLine(result) == CriteriaLine(where)) return false;
  where = std::move(result);
  return true;
}

}  // namespace vwk::report
