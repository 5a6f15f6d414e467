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

bool AskLine(Pc& pc, std::string_view prompt, std::string& value, int width) {
  Status(pc, "");
  // The line editor's own prompt, but Esc is told apart from a field
  // emptied on purpose: it leaves the value as it was.
  const int left = 2 + static_cast<int>(prompt.size()) + 1;
  const int right = left + width - 1;
  LOCATE(pc, 25, 2);
  PRINTATR(pc, std::string(prompt) + " ", kKeepAttr);
  std::string padded = value;
  padded.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  LOCATE(pc, 25, left);
  PRINTATR(pc, padded, 15);
  static const ExitKeys kTable = MakeExitKeys(32, 254, {{13, 0}, {27, 0}});
  std::string key;
  EDITFLD(pc, left, right, kTable, key);
  SetCursorShape(pc, false);
  const std::string text = FIELDTXT(pc, 25, left, right);
  Status(pc, "");
  if (key == "\x1b") return false;
  const auto first = text.find_first_not_of(' ');
  value = first == std::string::npos ? std::string()
                                     : text.substr(first, text.find_last_not_of(' ') - first + 1);
  return true;
}

bool AskText(Pc& pc, std::string_view prompt, std::string& value, int width) {
  return AskLine(pc, prompt, value, width) && !value.empty();
}

std::optional<bool> AskYesNo(Pc& pc, std::string_view question, bool yesFirst) {
  Status(pc, "");
  LOCATE(pc, 25, 2);
  int answer = yesFirst ? 1 : 0;
  YESNO(pc, question, answer);
  Status(pc, "");
  if (answer == 2) return std::nullopt;
  return answer == 1;
}

bool AskYes(Pc& pc, std::string_view question, bool yesFirst) {
  return AskYesNo(pc, question, yesFirst).value_or(false);
}

}  // namespace vwk::report
