#include "Vform/ui/dialogs.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "VWK-DB/view/forms_io.h"
#include "Vform/ui/help_texts.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"
#include "toolkit/pick_from.h"
#include "toolkit/prompts.h"

namespace vwk::designer {

namespace {

// The cells of a row, to put back after a question drawn over it.
struct SavedRow {
  SavedRow(Pc& pc, int row) : pc_(pc), row_(row) { SAVEBOX(pc_, row_, 1, row_, 80, cells_); }
  ~SavedRow() { RESTBOX(pc_, row_, 1, row_, 80, cells_); }
  SavedRow(const SavedRow&) = delete;
  SavedRow& operator=(const SavedRow&) = delete;

 private:
  Pc& pc_;
  int row_;
  std::array<std::int16_t, 80> cells_{};
};

}  // namespace

std::string Fit(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

void Status(Pc& pc, std::string_view text, int row, int attr) {
  LOCATE(pc, row, 1);
  PRINTATR(pc, " " + Fit(text, 79), attr);
}

void Complain(Pc& pc, std::string_view text, int row) {
  Status(pc, text, row);
  PLAY(pc, kAlert);
}

std::optional<std::string> AskLine(Pc& pc, std::string_view prompt, std::string_view value,
                                   int width, int row) {
  SavedRow keep(pc, row);
  Status(pc, "", row);
  width = std::clamp(width, 1, std::max(1, 76 - static_cast<int>(prompt.size())));
  const int left = 2 + static_cast<int>(prompt.size()) + 1;
  const int right = left + width - 1;
  LOCATE(pc, row, 2);
  PRINTATR(pc, std::string(prompt) + " ", kStatusAttr);
  LOCATE(pc, row, left);
  PRINTATR(pc, Fit(value, static_cast<std::size_t>(width)), 15);
  static const ExitKeys exits = MakeExitKeys(32, 254, {{13, 0}, {27, 0}});
  std::string keyText;
  do {
    keyText.clear();
    EDITFLD(pc, left, right, exits, keyText);
  } while (keyText != "\r" && keyText != "\x1b");
  SetCursorShape(pc, false);
  if (keyText == "\x1b") return std::nullopt;
  return forms::Trim(FIELDTXT(pc, row, left, right));
}

bool AskText(Pc& pc, std::string_view prompt, std::string& value, int width, int row) {
  const auto answer = AskLine(pc, prompt, value, width, row);
  if (!answer || answer->empty()) return false;
  value = *answer;
  return true;
}

int AskYesNo(Pc& pc, std::string_view question, bool yesFirst, int row) {
  SavedRow keep(pc, row);
  Status(pc, "", row);
  LOCATE(pc, row, 2);
  int answer = yesFirst ? 1 : 0;
  // The buttons come straight after the question's last character: two
  // blanks keep them apart, and the whole stays on the row.
  std::string text(question);
  if (!text.empty() && text.back() != ' ') text += "  ";
  if (text.size() > 67) text.resize(67);
  YESNO(pc, text, answer);
  return answer;
}

bool PickFrom(Pc& pc, const ColourSet& colours, const std::vector<std::string>& items, int& choice,
              int row, int col, VertMenuState& state, std::string_view topic) {
  return vwk::PickFrom(pc, colours, items, choice, row, col, state, [&] { ShowHelp(pc, topic); });
}

void ShowHelp(Pc& pc, std::string_view topic) {
  std::array<std::int16_t, kScreenSaveCells> save{};
  SAVESCRN(pc, save);
  const std::vector<std::string> lines = HelpText(topic);
  const int height = static_cast<int>(lines.size()) + 4;
  const int top = std::max(2, (25 - height) / 2 + 1);
  const int bottom = std::min(24, top + height - 1);
  const int attr = 0x1F;
  for (int r = top; r <= bottom; ++r) {
    LOCATE(pc, r, 3);
    std::string line;
    if (r == top || r == bottom) {
      line = std::string(1, static_cast<char>(r == top ? 201 : 200)) + std::string(74, '\xCD') +
             std::string(1, static_cast<char>(r == top ? 187 : 188));
    } else {
      const int i = r - top - 2;
      const std::string text =
          i >= 0 && i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : "";
      line = "\xBA " + Fit(text, 72) + " \xBA";
    }
    PRINTATR(pc, line, attr);
  }
  LOCATE(pc, top, 6);
  PRINTATR(pc, " Help ", 0x1E);
  LOCATE(pc, bottom, 48);
  PRINTATR(pc, " Press any key to go back ", 0x1E);
  CURSOR(pc, false);
  WaitKey(pc);
  RESTROWS(pc, 1, 25, save);
}

}  // namespace vwk::designer
