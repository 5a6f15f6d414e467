#include "Vrpt/ui/designer.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "VWK-DB/engine/number_format.h"
#include "Vrpt/ui/criteria_form.h"
#include "Vrpt/ui/dialogs.h"
#include "platform/cp437.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"
#include "toolkit/prompts.h"

namespace vwk::report {

namespace {

constexpr int kPreviewTop = 13;     // first row of the preview panel (its rule on row 12)
constexpr int kSummaryColumn = 21;  // the summary's first column

std::string YesNo(bool b) {
  return b ? "Yes" : "No";
}

// Names the set bits in the order of the table, joined by "+": sum and count together give
// "sum+count", and no bits give an empty text.
std::string StatsText(unsigned stats) {
  std::string s;
  const std::pair<unsigned, const char*> names[] = {{kStatSum, "sum"},
                                                    {kStatAverage, "average"},
                                                    {kStatMinimum, "minimum"},
                                                    {kStatMaximum, "maximum"},
                                                    {kStatCount, "count"}};
  for (const auto& [bit, name] : names) {
    if ((stats & bit) == 0) continue;
    if (!s.empty()) s += "+";
    s += name;
  }
  return s;
}

// A whole number typed on row 25 within [low, high]; false (and the alert)
// for anything else or Esc.
bool AskNumber(Pc& pc, std::string_view prompt, int& value, int low, int high) {
  // The prompt starts with the present value. `value` is written only after all checks pass, so a
  // refused or abandoned entry leaves the setting as it was; when AskText gives false there is no
  // message either.
  std::string text = std::to_string(value);
  if (!AskText(pc, prompt, text, 4)) return false;
  // These tests must come before std::stoi, which throws on an empty or non-numeric text. Four
  // digits at most means 9999 at most, so it cannot overflow. A sign is refused too, as in "-5".
  const bool digits =
      !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), [](char ch) {
        return std::isdigit(static_cast<unsigned char>(ch));
      });
  if (!digits || std::stoi(text) < low || std::stoi(text) > high) {
    Complain(pc, "A number from " + std::to_string(low) + " to " + std::to_string(high) +
                     " please; nothing changed.");
    return false;
  }
  value = std::stoi(text);
  return true;
}

// A plain definition name: 1 to 8 letters, digits, "_" or "-".
bool PlainName(const std::string& name) {
  // The name becomes part of a file path, so this also keeps out "/", "." and blanks.
  return !name.empty() && name.size() <= 8 && std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
  });
}

// What the two designers share: the menu bar, the summary, the preview
// panel, sort, selection, saving and leaving.
template <class Def>
class Designer {
 public:
  Designer(Context& c, Def def, std::string name, bool labels)
      : c_(c), pc_(c.pc), def_(std::move(def)), name_(std::move(name)), labels_(labels) {
    // Set before `saved_` is taken, so that putting in the form's name does not itself count as a
    // change.
    def_.form = c.form;
    // A definition without a name has never been saved; the empty text makes it differ from
    // whatever WriteDefinition gives, so Leave asks before dropping it.
    saved_ = name_.empty() ? std::string() : WriteDefinition(def_);
  }
  virtual ~Designer() = default;

  // Ends only when Leave agrees. The result is the name last saved under during this run, or ""
  // when nothing was saved, even if the designer was opened on a named definition.
  std::string Run() {
    for (;;) {
      Draw();
      std::string key;
      int mode = menu_mode::kModal;
      MENUBAR(pc_, menuText_, menuOff_, menu_, item_, key, mode, c_.colours, menuState_);
      // Clears the message of the command before, since Draw keeps whatever text it finds on row
      // 25.
      Status(pc_, "");
      // Esc is tested before `menu_`, which still holds a menu position and would otherwise be
      // taken as a choice.
      if (key == "\x1b") {
        if (Leave()) return savedName_;
        continue;
      }
      // The numbers are the column positions SetMenu fills: 0 Design, 1 Preview, 2 Save, 3 Quit.
      if (menu_ == 0) {
        Design(item_);
      } else if (menu_ == 1) {
        Preview(c_, def_, name_);
      } else if (menu_ == 2) {
        // Item 2 is Save As. Plain Save also asks when there is no name yet.
        Save(item_ == 2 || name_.empty());
      } else if (menu_ == 3) {
        if (Leave()) return savedName_;
      }
    }
  }

 protected:
  virtual void Summary(std::vector<std::string>& lines) = 0;
  virtual void Design(int item) = 0;

  // Row 0 holds the titles on the bar and the rows below hold the pull-down items. The position of
  // a Design item is the number Design receives, so the third text given here must match case 3
  // there.
  void SetMenu(std::initializer_list<const char*> designItems) {
    menuText_(0, 0) = " Design ";
    menuText_(0, 1) = " Preview ";
    menuText_(0, 2) = " Save ";
    menuText_(0, 3) = " Quit ";
    int row = 1;
    for (const char* item : designItems) menuText_(row++, 0) = item;
    menuText_(1, 2) = "Save";
    menuText_(2, 2) = "Save As...";
  }

  // A field of the form or of a linked form, from a pick-list; "" after Esc.
  std::string PickField(bool numericOnly) {
    // Pointers into the source's list, kept in the order of the rows shown, so that row `choice`
    // is fields[choice - 1] even when some fields were filtered out.
    std::vector<const SourceField*> fields;
    for (const SourceField& f : c_.source->fields())
      if (!numericOnly || f.numeric) fields.push_back(&f);
    if (fields.empty()) {
      Complain(pc_, "No such fields on " + c_.form + ".");
      return {};
    }
    std::vector<std::string> items;
    for (const SourceField* f : fields)
      items.push_back(Fit(f->name, 26) + Fit(f->label, 20) + (f->numeric ? "number" : ""));
    int choice = 1;
    VertMenuState state;
    if (!PickFrom(pc_, c_.colours, items, choice, 3, 6, state)) return {};
    return fields[static_cast<std::size_t>(choice - 1)]->name;
  }

  // Callers check the result for null before using it, as a definition may name a field the source
  // does not have.
  const SourceField* Field(const std::string& name) const { return c_.source->Find(name); }

  // Each round shows the keys as they now stand, applies one change and starts again, until the
  // list is left with Esc.
  void EditSort() {
    for (;;) {
      Draw();
      std::vector<std::string> items;
      for (const SortKey& k : def_.sort)
        items.push_back(Fit(k.field, 28) + (k.descending ? "descending" : "ascending"));
      // At kMaxSort keys the add row is not offered, and that alone enforces the limit.
      if (def_.sort.size() < static_cast<std::size_t>(kMaxSort))
        items.push_back("(add a sort field)");
      int choice = 1;
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, choice, 3, 4, state)) return;
      const auto i = static_cast<std::size_t>(choice - 1);
      // The add row comes after the last key: with two keys it is choice 3, so i is 2, equal to
      // the size. Any smaller i is an existing key. A new key starts ascending.
      if (i == def_.sort.size()) {
        const std::string f = PickField(false);
        if (!f.empty()) def_.sort.push_back({f, false, 0});
        continue;
      }
      int action = 1;
      VertMenuState actions;
      // Repaints rows 2-24, so that the first list is gone before the action list opens.
      Draw();
      if (!PickFrom(pc_, c_.colours, {"Ascending", "Descending", "Remove"}, action, 4, 8, actions))
        continue;
      if (action == 3) {
        def_.sort.erase(def_.sort.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        def_.sort[i].descending = action == 2;
      }
    }
  }

  void EditSelection() {
    // EditCriteria may have cleared the whole screen; the next Draw in Run paints it again and
    // leaves this message on row 25.
    if (EditCriteria(c_, def_.where)) Status(pc_, "Selection changed.");
  }

  // The criteria asked when the definition runs: a field and its question.
  void EditQuestions() {
    int choice = 1;
    for (;;) {
      Draw();
      std::vector<std::string> items;
      for (const AskDef& a : def_.asks) items.push_back(Fit(a.field, 24) + Fit(a.prompt, 40));
      if (def_.asks.size() < static_cast<std::size_t>(kMaxAsks))
        items.push_back("(add a question)");
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, choice, 3, 4, state)) return;
      const auto i = static_cast<std::size_t>(choice - 1);
      if (i == def_.asks.size()) {
        const std::string f = PickField(false);
        if (f.empty()) continue;
        std::string prompt = f + "?";
        if (AskText(pc_, "Question:", prompt, 40) && !prompt.empty())
          def_.asks.push_back({f, prompt, 0});
        continue;
      }
      Draw();
      int action = 1;
      VertMenuState actions;
      if (!PickFrom(pc_, c_.colours, {"Question...", "Remove"}, action, 4, 30, actions)) continue;
      if (action == 1) {
        std::string prompt = def_.asks[i].prompt;
        if (AskText(pc_, "Question:", prompt, 40) && !prompt.empty()) def_.asks[i].prompt = prompt;
      } else {
        def_.asks.erase(def_.asks.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  std::string QuestionsText() const {
    std::string s;
    for (const AskDef& a : def_.asks) s += (s.empty() ? "" : ", ") + a.field;
    return s.empty() ? std::string("(none)") : s;
  }

  // "(changed)" is worked out afresh each time, so undoing an edit by hand makes it disappear.
  std::string Heading() const {
    return (labels_ ? "Labels " : "Report ") + (name_.empty() ? std::string("(new)") : name_) +
           " on " + c_.form + (WriteDefinition(def_) != saved_ ? "  (changed)" : "");
  }

  // The bar, the summary on rows 2-11 and the first lines of the output
  // under it (or why there are none).
  void Draw() {
    // Every row is painted over in full, because pick-lists, the pager or the criteria form may
    // have left anything there.
    COLOR(pc_, 7, 0);
    for (int r = 2; r <= 24; ++r) {
      LOCATE(pc_, r, 1);
      PRINTATR(pc_, std::string(80, ' '), c_.colours.TextColour);
    }
    BARLINE(pc_, menuText_, c_.colours.MenuBarColour);
    // The heading and a blank line take rows 2 and 3, which leaves eight rows for what Summary
    // adds. Lines past the tenth are not drawn, so the rule on row 12 stays whole.
    std::vector<std::string> lines = {Heading(), ""};
    Summary(lines);
    // Right of the Design pull-down, so that it stays readable while the
    // menu is open.
    for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
      LOCATE(pc_, static_cast<int>(i) + 2, kSummaryColumn);
      // 80 - 21 gives 59 characters, columns 21 to 79.
      PRINTATR(pc_, Fit(lines[i], 80 - kSummaryColumn), c_.colours.TextColour);
    }
    std::string rule = std::string(2, static_cast<char>(196)) + " Preview ";
    rule.resize(80, static_cast<char>(196));
    LOCATE(pc_, kPreviewTop - 1, 1);
    PRINTATR(pc_, rule, c_.colours.TextColour);
    // Draw is called after nearly every step, while running the report reads data. The run is
    // therefore repeated only when the definition's text differs from the one the kept lines
    // belong to.
    const std::string text = WriteDefinition(def_);
    if (text != previewOf_) {
      // Noted before the run, so a definition that fails is not run again at each Draw; its error
      // message is kept as the preview until the definition changes.
      previewOf_ = text;
      preview_.clear();
      try {
        const Document doc = RunToDocument(def_, *c_.source, TodayOptions(pc_));
        preview_ = PreviewLines(doc);
        if (preview_.empty()) preview_.push_back("(no lines: no record is selected)");
      } catch (const ReportError& e) {
        // A half-finished definition may well fail to run. The reason takes the place of the
        // output and editing goes on.
        preview_ = {"Cannot run: " + e.message};
      }
    }
    // Rows 13 to 24 show the first twelve lines. Rows past the end of the output are filled with
    // blanks to remove older text.
    for (int r = kPreviewTop; r <= 24; ++r) {
      const auto i = static_cast<std::size_t>(r - kPreviewTop);
      LOCATE(pc_, r, 1);
      PRINTATR(pc_, Fit(i < preview_.size() ? preview_[i] : std::string(), 80), 0x07);
    }
    // A message of the last command stays until the next command.
    std::string shown = FIELDTXT(pc_, 25, 2, 79);
    if (shown.find_first_not_of(' ') == std::string::npos)
      Status(pc_, "Choose with the arrows and Enter; Esc leaves the designer.");
  }

  // Saves under the name (asked when new or for Save As). true when saved.
  bool Save(bool askName) {
    std::string name = name_;
    std::string path = def_.path;
    if (askName) {
      if (!AskText(pc_, labels_ ? "Labels name:" : "Report name:", name, 8)) return false;
      name = UpperAscii(name);
      if (!PlainName(name)) {
        Complain(pc_, "A name of 1 to 8 letters, digits, _ or - please.");
        return false;
      }
      path = DefinitionPath(c_, name, labels_);
      std::error_code ec;
      const std::string other = DefinitionPath(c_, name, !labels_);
      if (std::filesystem::exists(other, ec)) {
        Complain(pc_, name + " is already the name of " + (labels_ ? "a report." : "labels."));
        return false;
      }
      if (name != name_ && std::filesystem::exists(path, ec) &&
          !AskYes(pc_, name + " exists.  Replace it?", false)) {
        Status(pc_, "Not saved.");
        return false;
      }
    }
    try {
      SaveDefinition(def_, path);
    } catch (const ReportError& e) {
      Complain(pc_, e.message);
      return false;
    }
    def_.path = path;
    name_ = savedName_ = name;
    saved_ = WriteDefinition(def_);
    Status(pc_, "Saved " + path);
    return true;
  }

  // true when the designer may end: nothing unsaved, or the user says so.
  bool Leave() {
    if (WriteDefinition(def_) == saved_) return true;
    Status(pc_, "");
    LOCATE(pc_, 25, 2);
    int answer = 1;
    YESNO(pc_, "Save the changes?", answer);
    // The question leaves row 25 however it is answered: a message kept
    // there would otherwise stay under the designer's menu.
    Status(pc_, "");
    if (answer == 2) return false;
    if (answer == 0) return true;
    return Save(name_.empty());
  }

  // Borrowed, not owned: the context and its open source must outlive the designer.
  Context& c_;
  Pc& pc_;
  Def def_;
  std::string name_;
  bool labels_;
  std::string saved_;      // the text last saved ("" when never)
  // Unlike `name_`, which starts as the name opened, this stays empty until a save succeeds; it is
  // what Run returns.
  std::string savedName_;  // the name saved under in this designer
  std::string previewOf_;  // the definition text the preview lines are of
  std::vector<std::string> preview_;
  Array2D<std::string> menuText_{9, 4};
  Array2D<std::int16_t> menuOff_{9, 4};
  MenuBarState menuState_;
  // Kept between rounds, so the menu opens again where the last command was chosen. Menus count
  // from 0 and items from 1.
  int menu_ = 0, item_ = 1;
};

class ReportDesigner : public Designer<ReportDef> {
 public:
  ReportDesigner(Context& c, ReportDef def, std::string name)
      : Designer(c, std::move(def), std::move(name), false) {
    SetMenu({"Columns...", "Sort...", "Groups...", "Selection...", "Titles...", "Page Layout...",
             "Options...", "Questions..."});
  }

 protected:
  void Summary(std::vector<std::string>& lines) override {
    std::string cols;
    for (const ColumnDef& col : def_.columns) {
      if (!cols.empty()) cols += ", ";
      cols += col.field;
      const std::string shows = ShowsText(col);
      if (!shows.empty()) cols += " " + shows;
      if (col.stats != 0) cols += " (" + StatsText(col.stats) + ")";
    }
    std::string sort;
    for (const SortKey& k : def_.sort)
      sort += (sort.empty() ? "" : ", ") + k.field + (k.descending ? " descending" : "");
    std::string groups;
    for (const GroupDef& g : def_.groups)
      groups += (groups.empty() ? "" : ", then ") + g.field + PartText(g);
    std::string titles;
    for (const std::string& t : def_.titles) titles += (titles.empty() ? "" : " / ") + t;
    lines.push_back("Columns  " + (cols.empty() ? std::string("(none)") : cols));
    lines.push_back("Sort     " + (sort.empty() ? std::string("(file order)") : sort));
    lines.push_back("Groups   " + (groups.empty() ? std::string("(none)") : groups));
    lines.push_back("Select   " + (def_.where.empty() ? std::string("(every record)")
                                                      : CriteriaLine(def_.where)));
    lines.push_back("Titles   " + titles);
    lines.push_back("Page     " + std::to_string(def_.pageLength) + " lines, " +
                    std::to_string(def_.pageWidth) + " wide, margin " +
                    std::to_string(def_.leftMargin) + ", top " + std::to_string(def_.topMargin) +
                    ", bottom " + std::to_string(def_.bottomMargin));
    lines.push_back("Footer   " +
                    (def_.footers.empty() ? std::string("(none)") : def_.footers.front()) +
                    "   Asks " + QuestionsText());
    lines.push_back("Options  summary only " + YesNo(def_.summaryOnly) + ", double spaced " +
                    YesNo(def_.doubleSpaced) + ", totals " + YesNo(def_.grandTotals));
  }

  void Design(int item) override {
    switch (item) {
      case 1:
        EditColumns();
        break;
      case 2:
        EditSort();
        break;
      case 3:
        EditGroups();
        break;
      case 4:
        EditSelection();
        break;
      case 5:
        EditTitles();
        break;
      case 6:
        EditPage();
        break;
      case 7:
        EditOptions();
        break;
      case 8:
        EditQuestions();
        break;
      default:
        break;
    }
  }

 private:
  // The page width a report of these columns gets: as wide as its lines,
  // at least 80 columns.
  int FittedWidth() const { return std::clamp(NaturalWidth(def_, *c_.source), 80, kMaxPageWidth); }

  void EditColumns() {
    // A page width that followed the columns (a new report's) keeps
    // following them as columns are added, removed or widened.
    int fitted = FittedWidth();
    for (;;) {
      if (def_.pageWidth == fitted) def_.pageWidth = FittedWidth();
      fitted = FittedWidth();
      Draw();
      std::vector<std::string> items;
      for (const ColumnDef& col : def_.columns) {
        const SourceField* f = Field(col.field);
        const int width = col.width > 0 ? col.width : (f ? f->width : 0);
        items.push_back(Fit(col.field, 24) +
                        Fit(col.heading.empty() ? (f ? f->label : col.field) : col.heading, 18) +
                        Fit(std::to_string(width), 5) + StatsText(col.stats));
      }
      items.push_back("(add a column)");
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, columnChoice_, 3, 2, state)) return;
      const auto i = static_cast<std::size_t>(columnChoice_ - 1);
      if (i == def_.columns.size()) {
        const std::string f = PickField(false);
        if (!f.empty()) def_.columns.push_back({f, "", 0, 0, 0});
        continue;
      }
      EditColumn(i);
    }
  }

  void EditColumn(std::size_t i) {
    Draw();
    int action = 1;
    VertMenuState state;
    ColumnDef& col = def_.columns[i];
    if (!PickFrom(pc_, c_.colours,
                  {"Heading...", "Width...", "Totals...", "Shows...",
                   std::string("Repeated Value: ") + (col.suppress ? "Blank" : "Shown"),
                   "Move Left", "Move Right", "Remove"},
                  action, 4, 30, state))
      return;
    // The entries after Totals keep their old numbers below.
    if (action == 4) {
      EditShows(col);
      return;
    }
    if (action == 5) {
      col.suppress = !col.suppress;
      return;
    }
    if (action > 5) action -= 2;
    switch (action) {
      case 1: {
        std::string heading = col.heading;
        AskLine(pc_, "Heading (empty: the field's label):", heading, 30);
        col.heading = heading;
        break;
      }
      case 2:
        AskNumber(pc_, "Width (0: the field's):", col.width, 0, kMaxPageWidth);
        break;
      case 3:
        EditStats(col);
        break;
      case 4:
        if (i > 0) std::swap(def_.columns[i], def_.columns[i - 1]), --columnChoice_;
        break;
      case 5:
        if (i + 1 < def_.columns.size())
          std::swap(def_.columns[i], def_.columns[i + 1]), ++columnChoice_;
        break;
      case 6:
        def_.columns.erase(def_.columns.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      default:
        break;
    }
  }

  // What a column shows: the value, its percent of the group's or the grand
  // sum, or the running sum. Only numbers have sums; a computed column is
  // let through and the preview says when its expression is a text.
  void EditShows(ColumnDef& col) {
    const SourceField* f = Field(col.field);
    if (col.expression.empty() && !(f && f->numeric)) {
      Complain(pc_, col.field + " is not a number: it shows its value.");
      return;
    }
    const ColumnKind kinds[] = {ColumnKind::kValue, ColumnKind::kPercentGroup,
                                ColumnKind::kPercentTotal, ColumnKind::kRunning,
                                ColumnKind::kRunningGroup};
    int choice = 1;
    for (std::size_t k = 0; k < std::size(kinds); ++k)
      if (kinds[k] == col.kind) choice = static_cast<int>(k) + 1;
    Draw();
    VertMenuState state;
    if (!PickFrom(pc_, c_.colours,
                  {"The Value", "Percent of the Group", "Percent of the Total", "Running Total",
                   "Running Total in the Group"},
                  choice, 5, 34, state))
      return;
    col.kind = kinds[static_cast<std::size_t>(choice - 1)];
  }

  static std::string ShowsText(const ColumnDef& col) {
    switch (col.kind) {
      case ColumnKind::kPercentGroup:
        return "% of group";
      case ColumnKind::kPercentTotal:
        return "% of total";
      case ColumnKind::kRunning:
        return "running";
      case ColumnKind::kRunningGroup:
        return "running in group";
      default:
        return col.suppress ? "repeats blank" : "";
    }
  }

  static std::string PartText(const GroupDef& g) {
    switch (g.part) {
      case GroupPart::kMonth:
        return " by month";
      case GroupPart::kQuarter:
        return " by quarter";
      case GroupPart::kYear:
        return " by year";
      case GroupPart::kFirst:
        return " first " + std::to_string(g.first);
      default:
        return "";
    }
  }

  // What part of its field a group is by: a date's month, quarter or year,
  // a text's first letters; any field its whole value.
  void EditPart(GroupDef& g) {
    const SourceField* f = Field(g.field);
    if (!f) return;
    std::vector<std::string> items = {"The Whole Value"};
    std::vector<GroupPart> parts = {GroupPart::kWhole};
    if (f->type == ftype::kDate) {
      items.insert(items.end(), {"Month", "Quarter", "Year"});
      parts.insert(parts.end(), {GroupPart::kMonth, GroupPart::kQuarter, GroupPart::kYear});
    } else if (!f->numeric) {
      items.push_back("First Letters...");
      parts.push_back(GroupPart::kFirst);
    }
    if (parts.size() == 1) {
      Complain(pc_, g.field + " groups by its whole value only.");
      return;
    }
    int choice = 1;
    for (std::size_t k = 0; k < parts.size(); ++k)
      if (parts[k] == g.part) choice = static_cast<int>(k) + 1;
    Draw();
    VertMenuState state;
    if (!PickFrom(pc_, c_.colours, items, choice, 5, 34, state)) return;
    const GroupPart part = parts[static_cast<std::size_t>(choice - 1)];
    if (part == GroupPart::kFirst) {
      int first = g.first > 0 ? g.first : 1;
      if (!AskNumber(pc_, "Letters (1: an A-Z list):", first, 1, std::max(1, f->width))) return;
      g.first = first;
    } else {
      g.first = 0;
    }
    g.part = part;
  }

  // Summaries of a column in the group footers and grand totals: numbers
  // take all five, other fields only the count.
  void EditStats(ColumnDef& col) {
    const SourceField* f = Field(col.field);
    // A field that is not found counts as not numeric and is offered the count only.
    const bool numeric = f && f->numeric;
    const std::pair<unsigned, const char*> all[] = {{kStatSum, "Sum"},
                                                    {kStatAverage, "Average"},
                                                    {kStatMinimum, "Minimum"},
                                                    {kStatMaximum, "Maximum"},
                                                    {kStatCount, "Count"}};
    int choice = 1;
    for (;;) {
      // The choice counts rows of this shortened list, not of `all`: for a text field, row 1 is
      // Count.
      std::vector<std::pair<unsigned, const char*>> offered;
      for (const auto& s : all)
        if (numeric || s.first == kStatCount) offered.push_back(s);
      std::vector<std::string> items;
      for (const auto& [bit, name] : offered)
        items.push_back(std::string((col.stats & bit) ? "[x] " : "[ ] ") + name);
      Draw();
      Status(pc_, "Enter turns a total on or off; Esc when done.");
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, choice, 4, 30, state)) return;
      // Exclusive-or flips this one bit and leaves the other totals alone.
      col.stats ^= offered[static_cast<std::size_t>(choice - 1)].first;
    }
  }

  void EditGroups() {
    for (;;) {
      Draw();
      std::vector<std::string> items;
      for (const GroupDef& g : def_.groups)
        items.push_back(Fit(g.field + PartText(g), 24) +
                        (g.ejectAfter ? "new page after each" : ""));
      if (def_.groups.size() < static_cast<std::size_t>(kMaxGroups))
        items.push_back("(add a group)");
      int choice = 1;
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, choice, 3, 4, state)) return;
      const auto i = static_cast<std::size_t>(choice - 1);
      if (i == def_.groups.size()) {
        const std::string f = PickField(false);
        if (!f.empty()) def_.groups.push_back({f, "", "", false, 0});
        continue;
      }
      Draw();
      int action = 1;
      VertMenuState actions;
      if (!PickFrom(
              pc_, c_.colours,
              {"Header...", "Footer...",
               "New Page After Each: " + YesNo(!def_.groups[i].ejectAfter), "By...", "Remove"},
              action, 4, 30, actions))
        continue;
      GroupDef& g = def_.groups[i];
      if (action == 4) {
        EditPart(g);
        continue;
      }
      if (action == 5) action = 4;
      if (action == 1)
        AskLine(pc_, "Header ({Field} for a value; empty: the usual):", g.header, 28);
      if (action == 2) AskLine(pc_, "Footer (empty: Total and the value):", g.footer, 30);
      if (action == 3) g.ejectAfter = !g.ejectAfter;
      if (action == 4) def_.groups.erase(def_.groups.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  // Esc at a line leaves it and the lines after it as they were.
  void EditTitles() {
    for (std::size_t i = 0; i < 2; ++i) {
      std::string t = i < def_.titles.size() ? def_.titles[i] : std::string();
      if (!AskLine(pc_, i == 0 ? "Title line 1:" : "Title line 2:", t, 60)) return;
      if (i < def_.titles.size()) {
        def_.titles[i] = t;
      } else if (!t.empty()) {
        def_.titles.push_back(t);
      }
    }
    while (!def_.titles.empty() && def_.titles.back().empty()) def_.titles.pop_back();
    // The first footer line; further ones (from the file) are kept.
    std::string footer = def_.footers.empty() ? std::string() : def_.footers.front();
    if (!AskLine(pc_, "Page footer ({page} {pages} {date}):", footer, 44)) return;
    if (!def_.footers.empty()) {
      def_.footers.front() = footer;
      if (footer.empty()) def_.footers.erase(def_.footers.begin());
    } else if (!footer.empty()) {
      def_.footers.push_back(footer);
    }
  }

  void EditPage() {
    // Esc (or a number out of range) leaves this and the questions after it.
    AskNumber(pc_, "Lines per page (0: no page breaks):", def_.pageLength, 0, 999) &&
        AskNumber(pc_, "Page width:", def_.pageWidth, 20, kMaxPageWidth) &&
        AskNumber(pc_, "Left margin:", def_.leftMargin, 0, 60) &&
        AskNumber(pc_, "Blank lines at the top:", def_.topMargin, 0, 99) &&
        AskNumber(pc_, "Lines free at the foot:", def_.bottomMargin, 0, 99);
  }

  void EditOptions() {
    int choice = 1;
    for (;;) {
      // Pointers into `def_`, so that one toggle serves all the options. The names below must stay
      // in the same order, as a row's position picks the flag.
      bool* flags[] = {&def_.summaryOnly, &def_.doubleSpaced,   &def_.grandTotals,
                       &def_.pageHeading, &def_.columnHeadings, &def_.countRecords,
                       &def_.ejectBefore, &def_.ejectAfter};
      const char* names[] = {"Summary only",    "Double spacing",  "Grand totals",
                             "Page heading",    "Column headings", "Count records",
                             "New page before", "New page after"};
      std::vector<std::string> items;
      for (std::size_t i = 0; i < std::size(flags); ++i)
        items.push_back(std::string(*flags[i] ? "[x] " : "[ ] ") + names[i]);
      Draw();
      Status(pc_, "Enter turns an option on or off; Esc when done.");
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, choice, 3, 4, state)) return;
      bool* flag = flags[static_cast<std::size_t>(choice - 1)];
      *flag = !*flag;
    }
  }

  // The highlighted row, counted from 1. It is a member because EditColumn changes it when a
  // column moves, and so it also survives closing the list.
  int columnChoice_ = 1;
};

class LabelDesigner : public Designer<LabelDef> {
 public:
  LabelDesigner(Context& c, LabelDef def, std::string name)
      : Designer(c, std::move(def), std::move(name), true) {
    SetMenu({"Lines...", "Label Size...", "Sort...", "Selection...", "Questions...", "Sheet..."});
  }

 protected:
  void Summary(std::vector<std::string>& lines) override {
    for (std::size_t i = 0; i < def_.lines.size() && i < 4; ++i)
      lines.push_back("Line " + std::to_string(i + 1) + "   " + def_.lines[i].text);
    if (def_.lines.size() > 4)
      lines.push_back("         ... " + std::to_string(def_.lines.size()) + " lines");
    std::string sort;
    for (const SortKey& k : def_.sort)
      sort += (sort.empty() ? "" : ", ") + k.field + (k.descending ? " descending" : "");
    if (!def_.sheet.empty()) {
      const SheetLayout sheet = LayOutSheet(def_);
      lines.push_back("Sheet    " + def_.sheet + " at " + std::to_string(def_.cpi) +
                      " cpi: " + std::to_string(sheet.width) + " x " +
                      std::to_string(sheet.height) + ", " + std::to_string(sheet.across) +
                      " across, " + std::to_string(sheet.down) + " down");
    } else {
      lines.push_back("Size     " + std::to_string(def_.width) + " x " +
                      std::to_string(def_.height) + ", " + std::to_string(def_.across) +
                      " across, margin " + std::to_string(def_.leftMargin));
    }
    lines.push_back((def_.sheet.empty()
                         ? "Between  " + std::to_string(def_.spacesBetween) + " spaces, " +
                               std::to_string(def_.linesBetween) + " lines; "
                         : std::string("         ")) +
                    "blank lines closed up " + YesNo(def_.closeUp));
    lines.push_back("Sort     " + (sort.empty() ? std::string("(file order)") : sort));
    lines.push_back("Select   " + (def_.where.empty() ? std::string("(every record)")
                                                      : CriteriaLine(def_.where)));
    lines.push_back("Asks     " + QuestionsText());
  }

  void Design(int item) override {
    switch (item) {
      case 1:
        EditLines();
        break;
      case 2:
        EditSize();
        break;
      case 3:
        EditSort();
        break;
      case 4:
        EditSelection();
        break;
      case 5:
        EditQuestions();
        break;
      case 6:
        EditSheet();
        break;
      default:
        break;
    }
  }

 private:
  // A named label sheet (which sets the labels' size and places) or none.
  void EditSheet() {
    static constexpr const char* kSheets[] = {"3x10", "2x10", "2x7", "4x20"};
    std::vector<std::string> items = {"(none: the size and layout as set)"};
    std::vector<std::pair<std::string, int>> choices = {{"", 10}};
    int choice = 1;
    for (const char* name : kSheets)
      for (const int cpi : {10, 12}) {
        const LabelSheet* sheet = FindLabelSheet(name);
        if (!sheet) continue;
        items.push_back(Fit(name, 6) + std::to_string(sheet->across) + " across, " +
                        std::to_string(sheet->down) + " down, " + std::to_string(cpi) +
                        " characters an inch");
        choices.emplace_back(name, cpi);
        if (def_.sheet == name && def_.cpi == cpi) choice = static_cast<int>(items.size());
      }
    Draw();
    VertMenuState state;
    if (!PickFrom(pc_, c_.colours, items, choice, 3, 4, state)) return;
    const auto& [sheet, cpi] = choices[static_cast<std::size_t>(choice - 1)];
    def_.sheet = sheet;
    def_.cpi = cpi;
  }

  void EditLines() {
    // Lives as long as the list is open, so the highlight stays on the line just edited.
    int choice = 1;
    for (;;) {
      Draw();
      std::vector<std::string> items;
      for (const LabelLine& l : def_.lines) items.push_back(Fit(l.text, 50));
      items.push_back("(add a line)");
      VertMenuState state;
      if (!PickFrom(pc_, c_.colours, items, choice, 3, 2, state)) return;
      const auto i = static_cast<std::size_t>(choice - 1);
      if (i == def_.lines.size()) {
        const std::string f = PickField(false);
        // A new line starts as one field in braces, such as "{City}"; literal text is added with
        // Change Text.
        if (!f.empty()) def_.lines.push_back({"{" + f + "}", 0});
        continue;
      }
      Draw();
      int action = 1;
      VertMenuState actions;
      if (!PickFrom(pc_, c_.colours, {"Change Text...", "Add a Field", "Move Up", "Remove"}, action,
                    4, 30, actions))
        continue;
      LabelLine& l = def_.lines[i];
      if (action == 1) {
        std::string t = l.text;
        AskText(pc_, "Line ({Field} for a value):", t, 50);
        // An empty answer is ignored, so a line is taken away with Remove and not by clearing its
        // text.
        if (!t.empty()) l.text = t;
      } else if (action == 2) {
        const std::string f = PickField(false);
        // Adds to the end with a blank between: "{City}" with State becomes "{City} {State}". An
        // empty line gets no leading blank.
        if (!f.empty()) l.text += (l.text.empty() ? "{" : " {") + f + "}";
      } else if (action == 3 && i > 0) {
        // The highlight follows the line up. For the first line neither this branch nor the next
        // applies, and nothing happens.
        std::swap(def_.lines[i], def_.lines[i - 1]);
        --choice;
      } else if (action == 4) {
        def_.lines.erase(def_.lines.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

  void EditSize() {
    if (!def_.sheet.empty()) {
      Complain(pc_, "The " + def_.sheet + " sheet sets the size (Sheet... to set none).");
      return;
    }
    // Esc (or a number out of range) leaves this and the questions after it.
    if (!(AskNumber(pc_, "Label width:", def_.width, 1, kMaxPageWidth) &&
          AskNumber(pc_, "Label height (lines):", def_.height, 1, 99) &&
          AskNumber(pc_, "Labels across:", def_.across, 1, 9) &&
          AskNumber(pc_, "Spaces between:", def_.spacesBetween, 0, 40) &&
          AskNumber(pc_, "Lines between:", def_.linesBetween, 0, 20) &&
          AskNumber(pc_, "Left margin:", def_.leftMargin, 0, 60)))
      return;
    def_.closeUp = AskYesNo(pc_, "Close up blank lines?", def_.closeUp).value_or(def_.closeUp);
  }
};

}  // namespace

// `def` is the designer's own copy, so the caller's definition does not change; edits come back
// through the saved file and the returned name.
std::string DesignReport(Context& c, ReportDef def, const std::string& name) {
  ReportDesigner d(c, std::move(def), name);
  return d.Run();
}

// Works as DesignReport does, with "" returned when nothing was saved.
std::string DesignLabels(Context& c, LabelDef def, const std::string& name) {
  LabelDesigner d(c, std::move(def), name);
  return d.Run();
}

}  // namespace vwk::report
