#include "Vrpt/ui/pager.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "Vrpt/ui/dialogs.h"
#include "platform/cp437.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk::report {

namespace {

// The keys on row 25: labels have no CSV or HTML form.
std::string_view Legend(const PagerState& st) {
  return st.tables
             ? "PgUp PgDn Home End \x1b\x1a F Find N Next  T Text D PDF P Print C CSV H HTML  Esc"
             : "PgUp PgDn Home End \x1b\x1a  F Find  N Next   T Text  D PDF  P Print   Esc";
}

int Widest(const std::vector<std::string>& lines) {
  std::size_t w = 0;
  for (const std::string& l : lines) w = std::max(w, l.size());
  return static_cast<int>(w);
}

int LastTop(const std::vector<std::string>& lines, int rows) {
  return std::max(0, static_cast<int>(lines.size()) - rows);
}

// Lines shown at once: rows 2-24 of the grid on a terminal that shows all
// 25 rows. A shorter terminal leaves rows out of the view; the pager shows
// fewer lines and leaves the rows below them blank, so that the rows left
// out are those, never a line of the text, the title row or the legend.
int BodyRows(const Pc& pc) {
  const int shown = pc.device.visibleRows();
  return std::clamp(kPagerRows - std::max(0, 25 - shown), 1, kPagerRows);
}

void Draw(Pc& pc, const ColourSet& colours, std::string_view title,
          const std::vector<std::string>& lines, const PagerState& st, int rows) {
  const int n = static_cast<int>(lines.size());
  std::string where = n == 0 ? std::string("No lines")
                             : "Line " + std::to_string(st.top + 1) + " of " + std::to_string(n);
  if (st.left > 0) where += "  Column " + std::to_string(st.left + 1);
  std::string head = " " + std::string(title);
  const std::size_t room = 80 - where.size() - 1;
  head = Fit(head, room) + where + " ";
  LOCATE(pc, 1, 1);
  PRINTATR(pc, head, colours.MenuBarColour);
  for (int r = 0; r < kPagerRows; ++r) {
    const int i = st.top + r;
    std::string text;
    if (r < rows && i < n && st.left < static_cast<int>(lines[static_cast<std::size_t>(i)].size()))
      text = lines[static_cast<std::size_t>(i)].substr(static_cast<std::size_t>(st.left), 80);
    LOCATE(pc, r + 2, 1);
    PRINTATR(pc, Fit(text, 80), colours.TextColour);
    if (i == st.matchLine) {
      const int from = st.matchColumn - st.left;
      const int to = from + static_cast<int>(st.find.size()) - 1;
      if (to >= 0 && from < 80)
        PAINTBOX(pc, r + 2, std::max(from, 0) + 1, r + 2, std::min(to, 79) + 1,
                 colours.MenuHiliteColour);
    }
  }
}

// Brings the match into view: its line on the screen, its columns too.
void ShowMatch(PagerState& st, const std::vector<std::string>& lines, int widest, int rows) {
  if (st.matchLine < st.top || st.matchLine >= st.top + rows)
    st.top = std::min(st.matchLine, LastTop(lines, rows));
  const int end = st.matchColumn + static_cast<int>(st.find.size());
  if (st.matchColumn < st.left || end > st.left + 80) {
    st.left = std::max(0, std::min(st.matchColumn - 10, widest - 80));
    st.left = std::max(0, std::min(st.left, st.matchColumn));
  }
}

// The next key; "" when the mouse wheel turned instead (the lines have
// moved kWheelLines a notch).
std::string NextKey(Pc& pc, PagerState& st) {
  for (;;) {
    std::string key = INKEY(pc);
    if (!key.empty()) return key;
    // A key that is waiting goes before the wheel. The wheel returns at once so that the caller
    // redraws, and top may be out of range until then.
    if (const int notches = TakeWheel(pc); notches != 0) {
      st.top += notches * kWheelLines;
      return {};
    }
    WaitForInput(pc);
  }
}

}  // namespace

std::string PageBreakLine(int nextPage) {
  std::string rule(30, static_cast<char>(196));
  return rule + " Page " + std::to_string(nextPage) + " " + rule;
}

bool FindText(const std::vector<std::string>& lines, std::string_view text, int& line,
              int& column) {
  if (text.empty()) return false;
  for (int i = std::max(line, 0); i < static_cast<int>(lines.size()); ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i)];
    const auto hit =
        std::search(l.begin() + std::min<std::ptrdiff_t>(i == line ? std::max(column, 0) : 0,
                                                         static_cast<std::ptrdiff_t>(l.size())),
                    l.end(), text.begin(), text.end(),
                    [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
    if (hit != l.end()) {
      line = i;
      column = static_cast<int>(hit - l.begin());
      return true;
    }
  }
  return false;
}

namespace {

// Moves the lines shown for a cursor key; other keys leave them.
void Move(int sc, PagerState& st, const std::vector<std::string>& lines, int lastLeft, int rows) {
  switch (sc) {
    case scan::kUp:
      --st.top;
      break;
    case scan::kDown:
      st.top = std::min(st.top + 1, std::max(st.top, LastTop(lines, rows)));
      break;
    case scan::kPgUp:
      st.top -= rows;
      break;
    case scan::kPgDn:
      // A whole screenful on while lines are left below it: paging from the
      // top shows every line once, the last page with blank rows under it.
      if (st.top + rows < static_cast<int>(lines.size())) st.top += rows;
      break;
    case scan::kHome:
    case scan::kCtrlHome:
      st.top = 0;
      st.left = 0;
      break;
    case scan::kEnd:
    case scan::kCtrlEnd:
      st.top = LastTop(lines, rows);
      break;
    case scan::kLeft:
      st.left -= kSidewaysStep;
      break;
    case scan::kRight:
      st.left += kSidewaysStep;
      break;
    case scan::kCtrlLeft:
      st.left = 0;
      break;
    case scan::kCtrlRight:
      st.left = lastLeft;
      break;
    default:
      break;
  }
}

// The action a letter asks the caller for: the report to a file or the printer.
std::optional<PagerAction> ActionOf(char c) {
  switch (c) {
    case 'T':
      return PagerAction::kTextFile;
    case 'P':
      return PagerAction::kPrinter;
    case 'C':
      return PagerAction::kCsv;
    case 'H':
      return PagerAction::kHtml;
    case 'D':
      return PagerAction::kPdf;
    default:
      return std::nullopt;
  }
}

// Asks for a text and finds it from the top line shown.
void FindFirst(Pc& pc, PagerState& st, const std::vector<std::string>& lines, int widest,
               int rows) {
  std::string text = st.find;
  if (!AskText(pc, "Find:", text, 40)) {
    Status(pc, Legend(st));
    CURSOR(pc, false);
    return;
  }
  CURSOR(pc, false);
  st.find = text;
  int line = st.top, column = 0;
  if (FindText(lines, st.find, line, column)) {
    st.matchLine = line;
    st.matchColumn = column;
    ShowMatch(st, lines, widest, rows);
  } else {
    st.matchLine = st.matchColumn = -1;
    Complain(pc, "Not found: " + st.find);
  }
}

// Finds the text again after the match (from the top line shown when there
// is none).
void FindNext(Pc& pc, PagerState& st, const std::vector<std::string>& lines, int widest, int rows) {
  if (st.find.empty()) {
    Complain(pc, "Nothing to find yet: press F first");
    return;
  }
  int line = st.matchLine < 0 ? st.top : st.matchLine;
  int column = st.matchLine < 0 ? 0 : st.matchColumn + 1;
  if (FindText(lines, st.find, line, column)) {
    st.matchLine = line;
    st.matchColumn = column;
    ShowMatch(st, lines, widest, rows);
  } else {
    Complain(pc, "No further match for: " + st.find);
  }
}

}  // namespace

PagerAction RunPager(Pc& pc, const ColourSet& colours, std::string_view title,
                     const std::vector<std::string>& lines, PagerState& st) {
  const int widest = Widest(lines);
  const int lastLeft = std::max(0, widest - 80);
  CURSOR(pc, false);
  Status(pc, st.message.empty() ? Legend(st) : std::string_view(st.message));
  st.message.clear();
  for (;;) {
    const int rows = BodyRows(pc);  // again each time: the terminal may change size
    st.top = std::clamp(st.top, 0, std::max(0, static_cast<int>(lines.size()) - 1));
    st.left = std::clamp(st.left, 0, lastLeft);
    Draw(pc, colours, title, lines, st, rows);
    const int wheelFrom = st.top;
    const std::string key = NextKey(pc, st);
    if (key.empty()) {  // the wheel moved the lines, down no further than the last screenful
      st.top = std::min(st.top, std::max(wheelFrom, LastTop(lines, rows)));
      continue;
    }
    if (key == "\x1b") {
      CURSOR(pc, true);
      return PagerAction::kBack;
    }
    Status(pc, Legend(st));
    const int sc = ScanCode(key);
    const char c =
        key.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))) : 0;
    Move(sc, st, lines, lastLeft, rows);
    if (const auto action = ActionOf(c)) {
      CURSOR(pc, true);
      return *action;
    }
    if (c == 'F' || c == '/')
      FindFirst(pc, st, lines, widest, rows);
    else if (c == 'N' || sc == scan::kF3)
      FindNext(pc, st, lines, widest, rows);
  }
}

}  // namespace vwk::report
