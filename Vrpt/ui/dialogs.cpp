/*
 * Row 25 is both message line and prompt line here: the two questions blank it, let the toolkit
 * read an answer from column 2, then blank it again, so a caller's own status text must be written
 * after the answer. The pick-list copies plain strings into the equal-width, 1-based list that
 * VERTMENU takes.
 */
#include "Vrpt/ui/dialogs.h"

#include <algorithm>

#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"
#include "toolkit/prompts.h"

namespace vwk::report {

std::string Fit(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

void Status(Pc& pc, std::string_view text, int attr) {
  LOCATE(pc, 25, 1);
  PRINTATR(pc, " " + Fit(text, 78) + " ", attr);
}

void Complain(Pc& pc, std::string_view text) {
  Status(pc, text);
  PLAY(pc, kAlert);
}

bool AskText(Pc& pc, std::string_view prompt, std::string& value, int width) {
  Status(pc, "");
  LOCATE(pc, 25, 2);
  INPUTLN(pc, prompt, value, width);
  Status(pc, "");
  return !value.empty();
}

bool AskYes(Pc& pc, std::string_view question, bool yesFirst) {
  Status(pc, "");
  LOCATE(pc, 25, 2);
  int answer = yesFirst ? 1 : 0;
  YESNO(pc, question, answer);
  Status(pc, "");
  return answer == 1;
}

bool PickFrom(Pc& pc, const ColourSet& colours, const std::vector<std::string>& items, int& choice,
              int row, int col, VertMenuState& state) {
  if (items.empty()) return false;
  std::size_t width = 1;
  for (const std::string& item : items) width = std::max(width, item.size());
  // The width is capped by the columns right of col: at col 3 an item gets at most 80 - 5 - 2 =
  // 73.
  width = std::min<std::size_t>(width, static_cast<std::size_t>(80 - 5 - (col - 1)));
  // Element 0 is not shown; the list ends at its last non-empty element.
  std::vector<std::string> list(1);
  for (const std::string& item : items) list.push_back(Fit(item, width));
  LOCATE(pc, row, col);
  int bottom = 24;
  int mode = menu_mode::kModal;
  std::string key;
  VERTMENU(pc, list, choice, static_cast<int>(width), bottom, key, mode, colours, state);
  // choice may hold a valid item even after Esc, so the key decides first; the range test lets
  // callers use choice - 1 as an index.
  return key != "\x1b" && choice >= 1 && choice <= static_cast<int>(items.size());
}

}  // namespace vwk::report
