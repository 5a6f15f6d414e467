// The run time's print-at-cursor output: cursor position, colours, a
// scrolling text window, and one-line input with echo.
#include <algorithm>
#include <cstring>

#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

namespace {

// Writes text straight into the active page's cells, each a character byte followed by an
// attribute byte. PRINT and the echo of LINEINPUT go through PutChar, and line ends go through
// NewLine, which scrolls the text window once the cursor can go no lower in it. They share the
// cursor in pc.screen and the colours, window limits and wrapRow in pc.console. Code that moves
// the cursor must also reset wrapRow, or a stale wrap may be carried out.
constexpr int kLastCol = CellGrid::kColumns - 1;

// 0-based first and last rows of the text window.
int WindowTop(const Pc& pc) {
  return std::clamp(pc.console.viewTop, 1, pc.screen.rows()) - 1;
}
int WindowBottom(const Pc& pc) {
  const int rows = pc.screen.rows();
  // Zero or less means "down to the last row", the value VIEWPRINT without limits stores.
  const int bottom = pc.console.viewBottom <= 0 ? rows : std::min(pc.console.viewBottom, rows);
  // The bottom never lies above the top, so the window has at least one row.
  return std::max(bottom - 1, WindowTop(pc));
}

int CurrentAttr(const Pc& pc) {
  return MAKEATTR(pc.console.foreground, pc.console.background);
}

void BlankRow(Pc& pc, int row) {
  std::uint8_t* cells = pc.screen.page(pc.screen.activePage()) + row * CellGrid::kRowBytes;
  const auto attr = static_cast<std::uint8_t>(CurrentAttr(pc));
  for (int c = 0; c < CellGrid::kColumns; ++c) {
    cells[2 * c] = ' ';
    cells[2 * c + 1] = attr;
  }
}

// Moves the window's rows up by one and blanks its last row.
void ScrollWindow(Pc& pc) {
  const int top = WindowTop(pc);
  const int bottom = WindowBottom(pc);
  std::uint8_t* page = pc.screen.page(pc.screen.activePage());
  // A window of one row has nothing to move and is only blanked.
  if (bottom > top) {
    std::memmove(page + top * CellGrid::kRowBytes, page + (top + 1) * CellGrid::kRowBytes,
                 static_cast<std::size_t>(bottom - top) * CellGrid::kRowBytes);
  }
  BlankRow(pc, bottom);
}

// The cursor sits on the last column of a row that PRINT filled.
bool WrapPending(Pc& pc) {
  const CursorPos& cur = pc.screen.cursor();
  return pc.console.wrapRow >= 0 && pc.console.wrapRow == cur.row && cur.col == kLastCol;
}

void NewLine(Pc& pc) {
  CursorPos& cur = pc.screen.cursor();
  pc.console.wrapRow = -1;
  cur.col = 0;
  // A cursor below the window also ends up here: with rows 1 to 24 as the window and the cursor on
  // row 25, the window scrolls and the cursor goes to row 24.
  if (cur.row < WindowBottom(pc)) {
    ++cur.row;
  } else {
    ScrollWindow(pc);
    cur.row = WindowBottom(pc);
  }
}

void PutChar(Pc& pc, char c) {
  // The wrap waits for the next character, so filling the window's last row does not scroll it by
  // itself.
  if (WrapPending(pc)) NewLine(pc);
  CursorPos& cur = pc.screen.cursor();
  // The cell address is computed from the cursor, so it must lie inside the page first.
  cur.row = std::clamp(cur.row, 0, pc.screen.rows() - 1);
  cur.col = std::clamp(cur.col, 0, kLastCol);
  std::uint8_t* cell =
      pc.screen.page(pc.screen.activePage()) + cur.row * CellGrid::kRowBytes + cur.col * 2;
  cell[0] = static_cast<std::uint8_t>(c);
  cell[1] = static_cast<std::uint8_t>(CurrentAttr(pc));
  if (cur.col < kLastCol) {
    ++cur.col;
  } else {
    pc.console.wrapRow = cur.row;
  }
}

}  // namespace

// Takes 1-based positions and clamps them to the screen, not to the text window.
void LOCATE(Pc& pc, int row, int col) {
  CursorPos& cur = pc.screen.cursor();
  cur.row = std::clamp(row, 1, pc.screen.rows()) - 1;
  cur.col = std::clamp(col, 1, CellGrid::kColumns) - 1;
  pc.console.wrapRow = -1;
}

int CSRLIN(Pc& pc) {
  return pc.screen.cursor().row + 1;
}

int POS(Pc& pc) {
  return pc.screen.cursor().col + 1;
}

void COLOR(Pc& pc, int foreground, int background) {
  // Out-of-range colours wrap round: foreground 33 becomes 1, background 9 becomes 1.
  pc.console.foreground = foreground & 31;
  pc.console.background = background & 7;
}

void CLS(Pc& pc) {
  const int top = WindowTop(pc);
  const int bottom = WindowBottom(pc);
  for (int r = top; r <= bottom; ++r) BlankRow(pc, r);
  pc.screen.cursor() = CursorPos{top, 0};
  pc.console.wrapRow = -1;
}

void VIEWPRINT(Pc& pc, int top, int bottom) {
  // Limits that do not fit are ignored and the old window stays; the cursor is not moved in either
  // case.
  if (top < 1 || bottom < top || bottom > pc.screen.rows()) return;
  pc.console.viewTop = top;
  pc.console.viewBottom = bottom;
}

void VIEWPRINT(Pc& pc) {
  pc.console.viewTop = 1;
  pc.console.viewBottom = 0;
}

void PRINT(Pc& pc, std::string_view text, bool newline) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      NewLine(pc);
      // CR LF within one text counts as a single line end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      PutChar(pc, c);
    }
  }
  if (newline) NewLine(pc);
}

void CURSOR(Pc& pc, bool visible) {
  pc.screen.setCursorVisible(visible);
}

void CURSOR(Pc& pc, bool visible, int start, int stop) {
  pc.screen.setCursorVisible(visible);
  pc.screen.setCursorShape(start, stop);
}

std::string LINEINPUT(Pc& pc, int maxLength) {
  // Pasted text is typed into the line (a file name, say).
  struct TakePaste {
    Pc& pc;
    bool before;
    ~TakePaste() { pc.acceptPaste = before; }
  } takePaste{pc, pc.acceptPaste};
  pc.acceptPaste = true;
  std::string text;
  for (;;) {
    const std::string key = WaitKey(pc);
    if (key.size() != 1) continue;  // extended keys
    const auto code = static_cast<unsigned char>(key[0]);
    if (code == 13) {
      NewLine(pc);
      return text;
    }
    if (code == 8) {
      // Nothing typed is left, so whatever stands before the input is not erased.
      if (text.empty()) continue;
      text.pop_back();
      CursorPos& cur = pc.screen.cursor();
      // With a wrap pending the cursor still stands on the character to erase, so it must not step
      // back.
      if (WrapPending(pc)) {
        pc.console.wrapRow = -1;
      } else if (cur.col > 0) {
        --cur.col;
      } else if (cur.row > 0) {
        --cur.row;
        cur.col = kLastCol;
      }
      // PutChar moves the cursor on, so its place is kept and put back after the blank is written.
      const CursorPos at = cur;
      PutChar(pc, ' ');
      cur = at;
      // A blank in the last column sets wrapRow again; left set, it would send the next character
      // to the following row.
      pc.console.wrapRow = -1;
      continue;
    }
    // At maxLength further characters are dropped, while Enter and backspace still work.
    if (code >= 32 && code <= 254 && static_cast<int>(text.size()) < maxLength) {
      text.push_back(key[0]);
      PutChar(pc, key[0]);
    }
  }
}

}  // namespace vwk
