// Text screen primitives over the cell grid, and the print-at-cursor output
// of the run time (print, locate, clear, colours, a scrolling text window,
// one-line input). Coordinates are 1-based; attribute 255 keeps attributes.
// Cell buffers are arrays of 16-bit words, one cell each: character in the
// low byte, attribute in the high byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/pc.h"

namespace vwk {

inline constexpr int kKeepAttr = 255;

// Display type 1-7, cached after the first call: 3 on a colour terminal, 1 on
// a monochrome one.
int DISPTYPE(Pc& pc);

struct VideoInfo {
  int mode = 3;
  int page = 0;
  int pageSize = 4096;
  int rows = 25;
  int columns = 80;
};
VideoInfo VIDINFO(Pc& pc);

void PRINTATR(Pc& pc, std::string_view text, int attr);
void PRINTPG(Pc& pc, std::string_view text, int attr, int page);
void CLEAREOL(Pc& pc, int attr);
void PAINTBOX(Pc& pc, int top, int left, int bottom, int right, int attr);
void SAVEBOX(Pc& pc, int top, int left, int bottom, int right, std::span<std::int16_t> buffer);
void RESTBOX(Pc& pc, int top, int left, int bottom, int right,
             std::span<const std::int16_t> buffer);

// Copies count cells between page 0 (at a byte offset) and a buffer starting
// at element `index`. Backward copies run towards lower addresses from the
// given positions (which are then those of the last cells). Cells outside the
// screen memory or the buffer are skipped.
void SCRTOBUF(Pc& pc, int screenOffset, std::span<std::int16_t> buffer, std::size_t index,
              int count, bool backward);
void BUFTOSCR(Pc& pc, std::span<const std::int16_t> buffer, std::size_t index, int screenOffset,
              int count, bool backward);
// SCRTOBUF with the screen itself as the buffer: cells of page 0 move from one
// byte offset to another, one cell at a time in the given direction.
void SCRTOSCR(Pc& pc, int fromOffset, int toOffset, int count, bool backward);

// Overwrites text in place with the characters of page 0 from (row, col).
void READSCRN(Pc& pc, int row, int col, std::string& text);

// Shows `count` elements of `lines` (starting at element `first`) as screen
// rows from the cursor of the page, a slice from `firstChar` of `width`
// characters each, blank-padded.
void PRINTWIN(Pc& pc, std::span<const std::string> lines, std::size_t first, int count,
              int firstChar, int width, int attr, int page);

struct SplitAttr {
  int foreground;
  int background;
};
SplitAttr SPLITATR(int attr);
int MAKEATTR(int foreground, int background);

// ---- the run time's screen output ----
void LOCATE(Pc& pc, int row, int col);  // 1-based
int CSRLIN(Pc& pc);                     // cursor row, 1-based
int POS(Pc& pc);                        // cursor column, 1-based
void COLOR(Pc& pc, int foreground, int background);
// Clears the text window (the whole screen when none is set) in the current
// colours and puts the cursor at its top left.
void CLS(Pc& pc);
// Text window of rows top..bottom for printing and scrolling; no arguments
// resets it to the whole screen.
void VIEWPRINT(Pc& pc, int top, int bottom);
void VIEWPRINT(Pc& pc);
// Prints at the cursor in the current colours; wraps at column 80, scrolls
// the text window at its bottom; a newline ends the line.
void PRINT(Pc& pc, std::string_view text, bool newline = true);
// Hides or shows the cursor, and sets its scan lines.
void CURSOR(Pc& pc, bool visible);
void CURSOR(Pc& pc, bool visible, int start, int stop);
// One-line keyboard input with echo at the cursor, in the current colours:
// printable keys, Backspace, Enter ends. At most maxLength characters.
std::string LINEINPUT(Pc& pc, int maxLength = 255);

}  // namespace vwk
