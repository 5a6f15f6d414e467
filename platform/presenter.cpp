/*
 * Redraws by difference: shown_, pen_, curRow_ and curCol_ mirror the terminal, and render
 * compares the grid with that mirror. For a cell that differs it calls moveTo, then putCell, which
 * calls setPen if the colours change; each brings its part of the mirror up to date as it appends
 * bytes. The mirror holds only if the bytes reach the terminal complete and in order. After
 * anything else has written there, invalidate must run before the next render, which then clears
 * the screen and starts afresh.
 */
#include "platform/presenter.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/cp437.h"

namespace vwk {

namespace {

// UTF-8 of each code page 437 code, built once.
const std::array<std::string, 256>& Glyphs() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int i = 0; i < 256; ++i) {
      const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(i));
      // Code 0 becomes a blank: putCell counts one column per glyph, and a NUL byte would not
      // advance the terminal's cursor.
      AppendUtf8(t[static_cast<std::size_t>(i)], u == 0 ? U' ' : u);
    }
    return t;
  }();
  return table;
}

// Takes digits from the low end into buf and copies them out backwards: 107 is stored as 7, 0, 1.
// The do-while gives 0 its one digit. n must not be negative.
void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

// Clears `first`, which setPen later reads to learn whether any parameter was written.
void AppendParam(std::string& out, bool& first, int n) {
  if (!first) out.push_back(';');
  first = false;
  AppendNumber(out, n);
}

// SGR 39 and 49 select the terminal's default foreground and background.
constexpr int kDefaultFg = 39, kDefaultBg = 49;

// How light a PC colour (0-15) looks, in thousandths: the luma of its RGB
// (two thirds of a component, plus a third for the bright ones).
int Lightness(int pc) {
  // Each component is cut to a whole number separately: colour 7 gives 199 + 391 + 76 = 666,
  // colour 8 gives 333 and colour 15 gives 999.
  const int part = 667;
  int luma = ((pc & 4) ? 299 : 0) * part / 1000 + ((pc & 2) ? 587 : 0) * part / 1000 +
             ((pc & 1) ? 114 : 0) * part / 1000;
  if (pc == 6) luma -= 587 * part / 2000;  // brown: half its green
  if (pc & 8) luma += 333;
  return luma;
}

}  // namespace

Presenter::Presenter(PresenterOptions options) : options_(options) {
  invalidate();
}

// An unchanged size costs no repaint. Negative sizes become 0, so render then draws no cells.
void Presenter::setSize(int rows, int columns) {
  if (rows == rows_ && columns == columns_) return;
  rows_ = std::max(0, rows);
  columns_ = std::max(0, columns);
  invalidate();
}

// The -1 and kUnknown values match no real state, so the next frame sends every visible cell and
// the cursor's visibility again.
void Presenter::invalidate() {
  std::fill(shown_.begin(), shown_.end(), kUnknown);
  cleared_ = true;
  pen_ = Pen{};
  curRow_ = curCol_ = -1;
  cursorVisible_ = -1;
  cursorBlock_ = -1;
}

// Pens are compared field by field, so two attributes that look alike on this terminal need no
// colour change. With 16 colours, 0x1E (foreground 14, background 1) becomes 93 on 44; with 8
// colours it becomes bold 33 on 44.
Presenter::Pen Presenter::penFor(std::uint8_t attr) const {
  Pen p;
  p.known = true;
  const int fg = attr & 15;
  const int bg = (attr >> 4) & 7;
  p.blink = (attr & 0x80) != 0;
  if (options_.colours <= 0) {
    // The terminal's own two colours: light on dark, dark on light where the
    // background is the lighter one, bright as bold.
    p.fg = kDefaultFg;
    p.bg = kDefaultBg;
    // Strictly lighter: 0x70 compares 666 with 0 and is reversed, while equal colours such as 0x00
    // stay normal.
    p.reverse = Lightness(bg) > Lightness(fg);
    p.bold = (fg & 8) != 0;
    p.underline = fg == 1 && bg == 0;
    return p;
  }
  const int ansiFg = AnsiColour(fg & 7);
  if (fg >= 8 && options_.colours >= 16) {
    p.fg = 90 + ansiFg;
  } else {
    p.fg = 30 + ansiFg;
    p.bold = fg >= 8;
  }
  p.bg = 40 + AnsiColour(bg);
  return p;
}

// Independent of pen_, which it neither reads nor updates. The leading 0 resets everything, so
// `first` starts false and default colours can be left out: 0x07 gives "\x1b[0;37;40m" with 16
// colours.
std::string Presenter::sgr(std::uint8_t attr) const {
  const Pen p = penFor(attr);
  std::string out = "\x1b[0";
  bool first = false;
  if (p.bold) AppendParam(out, first, 1);
  if (p.underline) AppendParam(out, first, 4);
  if (p.blink) AppendParam(out, first, 5);
  if (p.reverse) AppendParam(out, first, 7);
  if (p.fg != kDefaultFg) AppendParam(out, first, p.fg);
  if (p.bg != kDefaultBg) AppendParam(out, first, p.bg);
  out.push_back('m');
  return out;
}

// Sends only the fields that differ from pen_: going from 0x07 to 0x0F takes "\x1b[97m" with 16
// colours and "\x1b[1m" with 8.
void Presenter::setPen(const Pen& p, std::string& out) {
  out += "\x1b[";
  bool first = true;
  if (!pen_.known) {
    AppendParam(out, first, 0);
    // Parameter 0 has just put the terminal in this state, so the comparisons below start from it.
    pen_ = Pen{kDefaultFg, kDefaultBg, false, false, false, false, true};
  }
  if (p.bold != pen_.bold) AppendParam(out, first, p.bold ? 1 : 22);
  if (p.underline != pen_.underline) AppendParam(out, first, p.underline ? 4 : 24);
  if (p.blink != pen_.blink) AppendParam(out, first, p.blink ? 5 : 25);
  if (p.reverse != pen_.reverse) AppendParam(out, first, p.reverse ? 7 : 27);
  if (p.fg != pen_.fg) AppendParam(out, first, p.fg);
  if (p.bg != pen_.bg) AppendParam(out, first, p.bg);
  if (first) {
    out.resize(out.size() - 2);  // nothing differed
  } else {
    out.push_back('m');
  }
  pen_ = p;
}

// Picks a short way to the target: nothing when already there, a step to the right within the row,
// or an absolute position when the column is to the left, the row differs or the cursor is
// unknown.
void Presenter::moveTo(int row, int col, std::string& out) {
  if (row == curRow_ && col == curCol_) return;
  if (row == curRow_ && curCol_ >= 0 && col > curCol_) {
    const int gap = col - curCol_;
    // Rewriting a few unchanged cells in the current colours is shorter than
    // a cursor movement.
    const std::size_t base = static_cast<std::size_t>(row) * CellGrid::kColumns;
    std::string cells;
    bool ok = gap <= 3;
    const Pen current = pen_;
    for (int c = curCol_; ok && c < col; ++c) {
      const std::uint32_t v = shown_[base + static_cast<std::size_t>(c)];
      // A cell whose content is unknown cannot be rewritten without changing the picture.
      if (v == kUnknown) {
        ok = false;
        break;
      }
      const Pen p = penFor(static_cast<std::uint8_t>(v >> 8));
      ok = p.fg == current.fg && p.bg == current.bg && p.bold == current.bold &&
           p.blink == current.blink && p.reverse == current.reverse &&
           p.underline == current.underline && current.known;
      cells += Glyphs()[v & 0xff];
    }
    // The comparison is in UTF-8 bytes. For a gap of 1 the movement takes 3 bytes, so one ASCII
    // cell is rewritten, but a line-drawing glyph of 3 bytes is not.
    std::string forward = "\x1b[";
    if (gap > 1) AppendNumber(forward, gap);
    forward.push_back('C');
    out += (ok && cells.size() < forward.size()) ? cells : forward;
  } else {
    // Terminal positions count from 1 and a missing column means 1, so row 4, column 0 is
    // "\x1b[5H".
    out += "\x1b[";
    AppendNumber(out, row + 1);
    if (col > 0) {
      out.push_back(';');
      AppendNumber(out, col + 1);
    }
    out.push_back('H');
  }
  curRow_ = row;
  curCol_ = col;
}

// The cursor must already be on the cell; render calls moveTo first and records the cell in shown_
// afterwards.
void Presenter::putCell(std::uint8_t ch, std::uint8_t attr, std::string& out) {
  const Pen p = penFor(attr);
  if (!pen_.known || p.fg != pen_.fg || p.bg != pen_.bg || p.bold != pen_.bold ||
      p.blink != pen_.blink || p.reverse != pen_.reverse || p.underline != pen_.underline)
    setPen(p, out);
  out += Glyphs()[ch];
  ++curCol_;
  // After the last column the terminal's cursor position is unreliable
  // (pending wrap), so the next cell is addressed explicitly.
  if (curCol_ >= columns_) curRow_ = curCol_ = -1;
}

void Presenter::render(const CellGrid& grid, std::string& out) {
  const std::size_t cells = static_cast<std::size_t>(grid.rows()) * CellGrid::kColumns;
  // A grid with another number of rows makes the old contents useless; shown_ must have its new
  // size before cells are compared.
  if (shownRows_ != grid.rows() || shown_.size() != cells) {
    shown_.assign(cells, kUnknown);
    shownRows_ = grid.rows();
    invalidate();
  }
  if (cleared_) {
    // Colours are reset before the erase, since many terminals fill erased cells with the current
    // background.
    out += "\x1b[0m\x1b[H\x1b[2J";
    pen_ = Pen{kDefaultFg, kDefaultBg, false, false, false, false, true};
    curRow_ = curCol_ = 0;
    cleared_ = false;
  }
  const int cols = std::min(CellGrid::kColumns, columns_);
  const std::vector<int>& view = view_.update(grid, std::min(grid.rows(), rows_)).rows;
  const int rows = static_cast<int>(view.size());
  const std::uint8_t* page = grid.page(grid.activePage());
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* src =
        page + static_cast<std::size_t>(view[static_cast<std::size_t>(r)]) * CellGrid::kRowBytes;
    // shown_ goes by terminal row and src by grid row, so when the view moves, only cells that
    // look different are sent.
    std::uint32_t* shown = shown_.data() + static_cast<std::size_t>(r) * CellGrid::kColumns;
    for (int c = 0; c < cols; ++c) {
      const std::uint8_t ch = src[2 * c];
      const std::uint8_t attr = src[2 * c + 1];
      // Character 0x41 with attribute 0x07 gives 0x0741. Values stay below 0x10000 and cannot
      // equal kUnknown.
      const std::uint32_t v = (static_cast<std::uint32_t>(attr) << 8) | ch;
      if (shown[c] == v) continue;
      moveTo(r, c, out);
      putCell(ch, attr, out);
      shown[c] = v;
    }
  }

  // The cursor comes last because drawing cells moves it. Outside the drawn area it is hidden.
  const CursorPos cur = grid.cursor();
  const int curRow = view_.terminalRow(cur.row);
  const bool visible = grid.cursorVisible() && curRow >= 0 && cur.col >= 0 && cur.col < cols;
  if (visible) {
    const int block = grid.cursorIsBlock() ? 1 : 0;
    if (options_.cursorShape && block != cursorBlock_) {
      out += block ? "\x1b[2 q" : "\x1b[4 q";
      cursorBlock_ = block;
    }
    moveTo(curRow, cur.col, out);
    if (cursorVisible_ != 1) out += "\x1b[?25h";
    cursorVisible_ = 1;
  } else if (cursorVisible_ != 0) {
    out += "\x1b[?25l";
    cursorVisible_ = 0;
  }
}

}  // namespace vwk
