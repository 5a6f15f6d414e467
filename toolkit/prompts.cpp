/*
 * Asks a yes/no question on the cursor row, and copies the top of page 0 to an array and back by
 * rows. YESNO keeps hold of control until a deciding key arrives and reports it through answer.
 * SAVESCRN has to fill the array before RESTROWS can put rows back from it, since both use the
 * same layout of 80 words per row.
 */
#include "toolkit/prompts.h"

#include <algorithm>
#include <string>

#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

namespace {
constexpr int kPromptAttr = 3;
constexpr int kButtonAttr = 112;
}  // namespace

void YESNO(Pc& pc, std::string_view question, int& answer) {
  const int row = CSRLIN(pc);
  const int col = POS(pc);
  PRINTATR(pc, question, kPromptAttr);
  // Counted from the question's length, so question and buttons must fit on the cursor row.
  const int buttons = col + static_cast<int>(question.size());
  CURSOR(pc, false);
  LOCATE(pc, row, buttons);
  PRINTATR(pc, "( Yes   No )", kPromptAttr);
  // Offsets into "( Yes   No )": with buttons = 20, Yes covers columns 22 to 24 and No, with the
  // blank after it, 28 to 30.
  const int yesCol = buttons + 2;
  const int noCol = buttons + 8;
  bool onYes = answer != 0;

  for (;;) {
    const int hot = onYes ? yesCol : noCol;
    PAINTBOX(pc, row, hot, row, hot + 2, kButtonAttr);
    const std::string key = WaitKey(pc);
    if (key == "Y" || key == "y") {
      answer = 1;
      break;
    }
    if (key == "N" || key == "n") {
      answer = 0;
      break;
    }
    if (key == "\r") {
      answer = onYes ? 1 : 0;
      break;
    }
    // Reached by Esc and by keys that do not decide. Esc therefore leaves neither word
    // highlighted, while Y, N and Enter leave the bar where it was.
    PAINTBOX(pc, row, hot, row, hot + 2, kPromptAttr);
    if (key == "\x1b") {
      answer = 2;
      break;
    }
    const int code = ScanCode(key);
    if (code == scan::kLeft || code == scan::kRight) onYes = !onYes;
  }
  CURSOR(pc, true);
}

void SAVESCRN(Pc& pc, std::span<std::int16_t> save) {
  // A shorter array receives only as many cells as it holds.
  const int count = std::min<int>(kScreenSaveCells, static_cast<int>(save.size()));
  SCRTOBUF(pc, 0, save, 0, count, false);
}

void RESTROWS(Pc& pc, int first, int last, std::span<const std::int16_t> save) {
  first = std::max(first, 1);
  last = std::min(last, kScreenSaveCells / CellGrid::kColumns);
  if (first > last) return;
  // Row 3 begins at word 160. The same row is given to BUFTOSCR as a byte offset, hence the
  // different factor.
  const auto index = static_cast<std::size_t>((first - 1) * CellGrid::kColumns);
  if (index >= save.size()) return;
  const int count =
      std::min<int>((last - first + 1) * CellGrid::kColumns, static_cast<int>(save.size() - index));
  BUFTOSCR(pc, save, index, (first - 1) * CellGrid::kRowBytes, count, false);
}

}  // namespace vwk
