// Turns the active page of a cell grid into terminal bytes. It keeps what the
// terminal shows and sends only the cells that differ: the cursor is moved
// only when the next changed cell is not the next one written, colours are
// sent only when the attribute differs from the one in effect, characters go
// out as UTF-8 (code page 437 glyphs). A frame is one byte string for one
// write.
//
// Attribute byte -> SGR: foreground bits 0-3, background bits 4-6, blink bit
// 7. The PC orders blue=1, green=2, red=4 and ANSI red=1, green=2, blue=4, so
// bits 0 and 2 are swapped. Foregrounds 8-15 are SGR 90-97, or bold 30-37 on
// an 8-colour terminal; backgrounds are SGR 40-47; blink is SGR 5. Without
// colour (a monochrome terminal, or NO_COLOR) no colour number is sent: the
// attribute becomes reverse where the background is lighter than the
// foreground, bold where the foreground is bright, and underline for
// foreground 1 on black, so the picture is the terminal's own black, white and
// grey with its highlights kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cell_grid.h"
#include "platform/screen_view.h"

namespace vwk {

struct PresenterOptions {
  int colours = 16;         // 0 (monochrome), 8, or 16 and more
  bool cursorShape = true;  // the terminal takes DECSCUSR (CSI n SP q)
};

class Presenter {
 public:
  explicit Presenter(PresenterOptions options = {});

  // Terminal size in cells; cells beyond it are not drawn. A terminal shorter
  // than the grid shows a view of it (screen_view.h).
  void setSize(int rows, int columns);
  // The next frame repaints everything (after a resize, a child program, a
  // suspend, or anything else that may have changed the terminal).
  void invalidate();

  // Appends the bytes that make the terminal show the grid's active page and
  // cursor. Appends nothing when nothing changed.
  void render(const CellGrid& grid, std::string& out);

  // A key or click was taken: the view follows changes made after it.
  void inputTaken() { view_.inputTaken(); }
  // Grid row (0-based) shown on a terminal row.
  int gridRow(int terminalRow) const { return view_.gridRow(terminalRow); }

  // SGR sequence that sets an attribute from scratch ("\x1b[0;...m").
  std::string sgr(std::uint8_t attr) const;
  // ANSI colour number (0-7) of a PC colour (0-7).
  static int AnsiColour(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

 private:
  struct Pen {
    int fg = -1;  // SGR number, -1 = unknown
    int bg = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
    bool known = false;
  };
  Pen penFor(std::uint8_t attr) const;
  void setPen(const Pen& pen, std::string& out);
  void moveTo(int row, int col, std::string& out);
  void putCell(std::uint8_t ch, std::uint8_t attr, std::string& out);

  PresenterOptions options_;
  ScreenView view_;
  int rows_ = 25, columns_ = 80;
  // What the terminal shows, by terminal row: (attr << 8) | char; kUnknown
  // forces a write.
  static constexpr std::uint32_t kUnknown = 0xffffffffu;
  std::vector<std::uint32_t> shown_;
  int shownRows_ = 0;
  bool cleared_ = false;  // the next frame starts with a clear screen
  Pen pen_;
  int curRow_ = -1, curCol_ = -1;  // terminal cursor, -1 = unknown
  int cursorVisible_ = -1;         // -1 unknown, 0 hidden, 1 shown
  int cursorBlock_ = -1;
};

}  // namespace vwk
