#include "escrow/support.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "escrow/escrow_state.h"
#include "escrow/print_template.h"
#include "platform/cp437.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"

namespace vwk::escrow {

namespace {

constexpr char kEnter[] = "\r";
constexpr char kEscape[] = "\x1b";

// Blanks row 25 from column 14 up to the last character of the question
// (column 64), so that answering "N" leaves the row blank.
void BlankQuestion(Pc& pc) {
  LOCATE(pc, 25, 14);
  PRINT(pc, std::string(51, ' '), false);
}

}  // namespace

void TellJournalSetAside(Pc& pc, const std::string& notice) {
  if (notice.empty()) return;
  std::string text = notice + ".  Press a key.";
  text.resize(78, ' ');
  BEEP(pc);
  LOCATE(pc, 25, 2);
  PRINT(pc, text, false);
  WaitKey(pc);
  LOCATE(pc, 25, 2);
  PRINT(pc, std::string(78, ' '), false);
}

std::string ReadKeyOrClick(Pc& pc, bool rightWins, bool middleEscapes) {
  std::string key = INKEY(pc);
  const bool left = MOUSEPRS(pc, 1).count > 0;
  bool right = MOUSEPRS(pc, 2).count > 0;
  // Folded into the right button before the precedence test, so a middle click also obeys
  // rightWins. A click replaces a key read in the same call.
  if (middleEscapes && MOUSEPRS(pc, 3).count > 0) right = true;
  if (rightWins) {
    if (left) key = kEnter;
    if (right) key = kEscape;
  } else {
    if (right) key = kEscape;
    if (left) key = kEnter;
  }
  return key;
}

std::string GETKEY(Pc& pc, int noExit) {
  std::string key;
  for (;;) {
    key = ReadKeyOrClick(pc, true, false);
    if (!key.empty()) break;
    WaitForInput(pc);
  }
  if (noExit != 0) return key;
  if (key != kEscape) return UpperAscii(key);
  AskToExit(pc);
  return {};
}

void AskToExit(Pc& pc) {
  BlankQuestion(pc);
  LOCATE(pc, 25, 15);
  PRINT(pc, "Are you sure you want to exit this program (Y-N) ?", false);
  for (;;) {
    const std::string answer = UpperAscii(WaitKey(pc));
    if (answer == "N") {
      BlankQuestion(pc);
      return;
    }
    if (answer == "Y") {
      COLOR(pc, 7, 0);
      VIEWPRINT(pc);
      CLS(pc);
      CloseAll(pc);
      throw ProgramEnd(0);
    }
  }
}

std::string CtrlCAsksToExit(Pc& pc) {
  // The question goes on row 25 wherever the key came; the cells and the
  // cursor it covers come back after "N".
  const CursorPos cursor = pc.screen.cursor();
  std::uint8_t* row25 = pc.screen.page(pc.screen.activePage()) + 24 * CellGrid::kRowBytes;
  // A copy is needed because row25 points into the live page that AskToExit writes on.
  const std::vector<std::uint8_t> kept(row25, row25 + CellGrid::kRowBytes);
  AskToExit(pc);
  std::copy(kept.begin(), kept.end(), row25);
  pc.screen.cursor() = cursor;
  return {};
}

std::string FILTER(Pc& pc, std::string_view prompt) {
  PRINT(pc, prompt, false);
  // Measured after the prompt is printed: at column 70 the field is 8 wide, at column 30 the limit
  // of 10 applies.
  const int width = std::min(78 - POS(pc), 10);
  const Colours colours = GETCOLOR(pc);
  const int attr = MAKEATTR(colours.foreground, colours.background);
  std::string text;
  int exitCode = kAccepted;
  MTEXTIN(pc, text, width, 0, 0, exitCode, attr);
  if (exitCode == kCancelled) return kEscape;
  // "1O.l5" becomes "10.15". A minus is dropped and repeated points are kept, so the result need
  // not be a valid number.
  std::string out;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      out += c;
    } else if (c == 'l') {
      out += '1';
    } else if (c == 'O') {
      out += '0';
    }
  }
  return out;
}

Colours GETCOLOR(Pc& pc) {
  // The colour PRINT would use for a blank is the console's current colour.
  return {pc.console.foreground, pc.console.background};
}

double RNDAMT(double value) {
  return RoundToDecimals(value, 2);
}

void CNTRLINE(Pc& pc, std::string& text, int row) {
  if (text.empty() || row < 1) return;
  if (text.size() >= 80) text.resize(79);
  // A text of 79 characters starts at column 2 and ends at column 80.
  LOCATE(pc, row, 41 - static_cast<int>(text.size()) / 2);
  PRINT(pc, text, false);
}

void CNTRLINE(Pc& pc, std::string_view text, int row) {
  // The other overload may shorten its argument, so it gets a copy.
  std::string copy(text);
  CNTRLINE(pc, copy, row);
}

}  // namespace vwk::escrow
