#include "platform/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace vwk {
namespace {

void Put(CellGrid& g, int row, int col, const std::string& text, std::uint8_t attr) {
  std::uint8_t* p = g.page(g.activePage()) + row * CellGrid::kRowBytes + col * 2;
  for (char c : text) {
    *p++ = static_cast<std::uint8_t>(c);
    *p++ = attr;
  }
}

// A minimal terminal that understands what the presenter sends: cursor
// position, cursor forward, SGR, clear, cursor modes and UTF-8 text.
struct VirtualTerminal {
  struct Cell {
    std::string glyph = " ";
    int fg = 39, bg = 49;
    bool bold = false, blink = false;
  };
  int rows, cols;
  std::vector<Cell> cells;
  int row = 0, col = 0;
  int fg = 39, bg = 49;
  bool bold = false, blink = false;
  bool cursorShown = true;
  int cursorStyle = 0;

  VirtualTerminal(int r, int c) : rows(r), cols(c), cells(static_cast<std::size_t>(r * c)) {}

  Cell& at(int r, int c) { return cells[static_cast<std::size_t>(r * cols + c)]; }

  void feed(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\x1b') {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[');
        std::size_t j = i + 2;
        std::string params;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' ||
                                s[j] == '?' || s[j] == ' '))
          params += s[j++];
        ASSERT_LT(j, s.size());
        apply(params, s[j]);
        i = j + 1;
        continue;
      }
      std::size_t len = 1;
      const unsigned char b = static_cast<unsigned char>(s[i]);
      if (b >= 0xf0)
        len = 4;
      else if (b >= 0xe0)
        len = 3;
      else if (b >= 0xc0)
        len = 2;
      ASSERT_GE(b, 0x20) << "raw control byte in output";
      ASSERT_LT(row, rows);
      ASSERT_LT(col, cols) << "write past the last column";
      Cell& c = at(row, col);
      c.glyph = s.substr(i, len);
      c.fg = fg;
      c.bg = bg;
      c.bold = bold;
      c.blink = blink;
      ++col;
      i += len;
    }
  }

  std::vector<int> numbers(const std::string& p) {
    std::vector<int> v;
    int n = 0;
    bool any = false;
    for (char ch : p) {
      if (ch == ';') {
        v.push_back(any ? n : 0);
        n = 0;
        any = false;
      } else if (std::isdigit(static_cast<unsigned char>(ch))) {
        n = n * 10 + (ch - '0');
        any = true;
      }
    }
    v.push_back(any ? n : 0);
    return v;
  }

  void apply(const std::string& p, char final) {
    if (final == 'H') {
      std::vector<int> v = numbers(p);
      row = std::max(1, v[0]) - 1;
      col = v.size() > 1 ? std::max(1, v[1]) - 1 : 0;
    } else if (final == 'C') {
      col += std::max(1, numbers(p)[0]);
    } else if (final == 'J') {
      for (Cell& c : cells) c = Cell{};
    } else if (final == 'm') {
      for (int n : numbers(p)) {
        if (n == 0) {
          fg = 39, bg = 49, bold = blink = false;
        } else if (n == 1)
          bold = true;
        else if (n == 22)
          bold = false;
        else if (n == 5)
          blink = true;
        else if (n == 25)
          blink = false;
        else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
          fg = n;
        else if (n >= 40 && n <= 47)
          bg = n;
        else
          ADD_FAILURE() << "unexpected SGR " << n;
      }
    } else if (final == 'h' || final == 'l') {
      ASSERT_EQ(p, "?25");
      cursorShown = final == 'h';
    } else if (final == 'q') {
      cursorStyle = numbers(p)[0];
    } else {
      ADD_FAILURE() << "unexpected sequence final " << final;
    }
  }

  // The terminal shows exactly the grid's active page (16-colour mapping):
  // on each terminal row the grid row of view (all rows when empty).
  void expectShows(const CellGrid& g, const std::vector<int>& view = {}) {
    const int shown = view.empty() ? std::min(rows, g.rows()) : static_cast<int>(view.size());
    ASSERT_LE(shown, rows);
    for (int r = 0; r < shown; ++r) {
      const int gr = view.empty() ? r : view[static_cast<std::size_t>(r)];
      for (int c = 0; c < cols; ++c) {
        const std::uint8_t ch = g.charAt(g.activePage(), gr, c);
        const std::uint8_t attr = g.attrAt(g.activePage(), gr, c);
        std::string glyph;
        const char32_t u = Cp437ToUnicode(ch);
        AppendUtf8(glyph, u == 0 ? U' ' : u);
        const Cell& cell = at(r, c);
        ASSERT_EQ(cell.glyph, glyph) << r << "," << c;
        const int fgc = attr & 15;
        const int want = (fgc >= 8 ? 90 : 30) + Presenter::AnsiColour(fgc & 7);
        ASSERT_EQ(cell.fg, want) << r << "," << c;
        ASSERT_EQ(cell.bg, 40 + Presenter::AnsiColour((attr >> 4) & 7)) << r << "," << c;
        ASSERT_EQ(cell.blink, (attr & 0x80) != 0) << r << "," << c;
      }
    }
  }
};

// A form-like screen: title bar, framed box, labels and fields.
void DrawForm(CellGrid& g) {
  Put(g, 0, 0, std::string(80, ' '), 0x70);
  Put(g, 0, 2, "File  Edit  Search  Quit", 0x70);
  Put(g, 2, 1, "\xc9" + std::string(76, '\xcd') + "\xbb", 0x1f);
  for (int r = 3; r < 22; ++r) {
    Put(g, r, 1, "\xba" + std::string(76, ' ') + "\xba", 0x1f);
    Put(g, r, 4, "Label " + std::to_string(r) + ":", 0x1e);
    Put(g, r, 20, std::string(30, '\xb0'), 0x70);
  }
  Put(g, 22, 1, "\xc8" + std::string(76, '\xcd') + "\xbc", 0x1f);
  Put(g, 24, 1, "F1 Help  F2 Save  Esc Leave", 0x4f);
}

TEST(Presenter, MapsAttributesToSgr) {
  struct Case {
    int colours;
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {16, 0x07, "\x1b[0;37;40m"},
      {16, 0x01, "\x1b[0;34;40m"},
      {16, 0x02, "\x1b[0;32;40m"},
      {16, 0x03, "\x1b[0;36;40m"},
      {16, 0x04, "\x1b[0;31;40m"},
      {16, 0x05, "\x1b[0;35;40m"},
      {16, 0x06, "\x1b[0;33;40m"},
      {16, 0x1e, "\x1b[0;93;44m"},
      {16, 0x4f, "\x1b[0;97;41m"},
      {16, 0x70, "\x1b[0;30;47m"},
      {16, 0x9e, "\x1b[0;5;93;44m"},
      {16, 0x08, "\x1b[0;90;40m"},
      {16, 0x63, "\x1b[0;36;43m"},
      {256, 0x0c, "\x1b[0;91;40m"},
      {8, 0x1e, "\x1b[0;1;33;44m"},
      {8, 0x07, "\x1b[0;37;40m"},
      {8, 0xf9, "\x1b[0;1;5;34;47m"},
      {0, 0x07, "\x1b[0m"},
      {0, 0x70, "\x1b[0;7m"},
      {0, 0x01, "\x1b[0;4m"},
      {0, 0x0f, "\x1b[0;1m"},
      {0, 0x87, "\x1b[0;5m"},
      // Painted colours without colour: reverse where the background is the
      // lighter, so bars and fields stay apart from the text around them.
      {0, 0x1e, "\x1b[0;1m"},
      {0, 0x17, "\x1b[0m"},
      {0, 0x30, "\x1b[0;7m"},
      {0, 0x31, "\x1b[0;7m"},
      {0, 0x38, "\x1b[0;1;7m"},
      {0, 0x3f, "\x1b[0;1m"},
      {0, 0x4f, "\x1b[0;1m"},
      {0, 0x50, "\x1b[0;7m"},
      {0, 0x71, "\x1b[0;7m"},
      {0, 0x02, "\x1b[0m"},
  };
  for (const Case& c : cases) {
    Presenter p(PresenterOptions{c.colours, true});
    EXPECT_EQ(p.sgr(c.attr), c.sgr) << c.colours << " colours, attr " << int{c.attr};
  }
}

TEST(Presenter, ShowsCodePage437AsUnicode) {
  CellGrid g;
  g.setCursorVisible(false);
  Put(g, 0, 0, std::string("\xc9\xcd\xbb\x01\x04\x10\x1e\x7f\xdb\xb0", 10), 0x07);
  Put(g, 0, 10, std::string(1, '\0'), 0x07);
  Presenter p;
  std::string out;
  p.render(g, out);
  EXPECT_NE(out.find("╔═╗☺♦►▲⌂█░"), std::string::npos);
  VirtualTerminal vt(25, 80);
  vt.feed(out);
  EXPECT_EQ(vt.at(0, 10).glyph, " ");
  vt.expectShows(g);
}

TEST(Presenter, OneTypedCharacterIsAShortUpdate) {
  CellGrid g;
  DrawForm(g);
  g.cursor() = {5, 20};
  Presenter p;
  std::string full;
  p.render(g, full);
  EXPECT_GT(full.size(), 2000u);
  EXPECT_LT(full.size(), 8000u) << "a full form is a few kilobytes";

  std::string none;
  p.render(g, none);
  EXPECT_EQ(none, "") << "nothing changed, nothing sent";

  // Typing 'x' into the field: the cell changes and the cursor moves on.
  Put(g, 5, 20, "x", 0x70);
  g.cursor() = {5, 21};
  std::string one;
  p.render(g, one);
  EXPECT_FALSE(one.empty());
  EXPECT_LT(one.size(), 40u) << one;
  EXPECT_NE(one.find('x'), std::string::npos);

  // A cell changed elsewhere: the cursor comes back to the field.
  Put(g, 24, 70, "!", 0x4f);
  std::string two;
  p.render(g, two);
  EXPECT_LT(two.size(), 40u);
  EXPECT_NE(two.find("\x1b[6;22H"), std::string::npos) << "cursor returned to the field";

  VirtualTerminal vt(25, 80);
  vt.feed(full + one + two);
  vt.expectShows(g);
}

TEST(Presenter, SendsColoursOnlyWhenTheAttributeChanges) {
  CellGrid g;
  g.setCursorVisible(false);
  Put(g, 3, 0, std::string(80, 'a'), 0x1e);
  Presenter p;
  std::string first;
  p.render(g, first);
  std::string changed;
  Put(g, 3, 0, std::string(40, 'b'), 0x1e);
  p.render(g, changed);
  EXPECT_EQ(changed, "\x1b[4H\x1b[93;44m" + std::string(40, 'b')) << "one SGR for the run";

  // Only the foreground differs: only the foreground is sent.
  Put(g, 3, 0, "c", 0x1a);
  std::string fgOnly;
  p.render(g, fgOnly);
  EXPECT_EQ(fgOnly, "\x1b[4H\x1b[92mc");
}

TEST(Presenter, MovesTheCursorOnlyWhenNotAdjacent) {
  CellGrid g;
  g.setCursorVisible(false);
  Presenter p;
  std::string out;
  p.render(g, out);
  out.clear();
  Put(g, 2, 10, "a", 0x07);
  Put(g, 2, 11, "b", 0x07);  // adjacent: no move
  Put(g, 2, 13, "c", 0x07);  // one unchanged blank between: rewritten
  Put(g, 2, 30, "d", 0x07);  // far on the same row: cursor forward
  Put(g, 7, 0, "e", 0x07);   // another row: cursor position
  p.render(g, out);
  EXPECT_EQ(out, "\x1b[3;11Hab c\x1b[16Cd\x1b[8He");
}

TEST(Presenter, CursorVisibilityAndShape) {
  CellGrid g;
  Presenter p;
  std::string out;
  g.cursor() = {4, 9};
  g.setCursorShape(6, 7);  // underline
  p.render(g, out);
  EXPECT_NE(out.find("\x1b[4 q"), std::string::npos);
  EXPECT_NE(out.find("\x1b[5;10H\x1b[?25h"), std::string::npos);

  out.clear();
  g.setCursorShape(0, 7);  // block (insert)
  p.render(g, out);
  EXPECT_EQ(out, "\x1b[2 q");

  out.clear();
  g.setCursorVisible(false);
  p.render(g, out);
  EXPECT_EQ(out, "\x1b[?25l");
  out.clear();
  p.render(g, out);
  EXPECT_EQ(out, "");

  Presenter noShape(PresenterOptions{16, false});
  out.clear();
  g.setCursorVisible(true);
  noShape.render(g, out);
  EXPECT_EQ(out.find(" q"), std::string::npos);
}

TEST(Presenter, InvalidateRepaintsAndSizeClips) {
  CellGrid g;
  DrawForm(g);
  Presenter p;
  std::string a, b;
  p.render(g, a);
  p.invalidate();
  p.render(g, b);
  EXPECT_EQ(a, b) << "a repaint sends the same full frame";

  Presenter small;
  small.setSize(10, 40);
  std::string out;
  small.render(g, out);
  VirtualTerminal vt(10, 40);
  vt.feed(out);  // asserts that nothing is written beyond 10 x 40
  EXPECT_EQ(vt.at(1, 1).glyph, "╔") << "the empty row 2 left out";
}

// All grid rows but those listed, in order.
std::vector<int> RowsWithout(std::initializer_list<int> leftOut, int gridRows = 25) {
  std::vector<int> rows;
  for (int r = 0; r < gridRows; ++r)
    if (std::find(leftOut.begin(), leftOut.end(), r) == leftOut.end()) rows.push_back(r);
  return rows;
}

// A 24-row terminal shows the 25-row grid without a row that carries
// nothing: the bar, the key legend and the cursor's row stay in view, and the
// picture holds still while a field is typed into and a question is asked.
TEST(Presenter, LeavesOutAnEmptyRowOnATerminalOneRowShort) {
  CellGrid g;
  DrawForm(g);
  g.cursor() = {5, 21};
  Presenter p;
  p.setSize(24, 80);
  VirtualTerminal vt(24, 80);
  std::string out;
  p.render(g, out);
  vt.feed(out);
  const std::vector<int> view = RowsWithout({23});
  vt.expectShows(g, view);
  EXPECT_EQ(vt.row, 5) << "cursor on grid row 6 is terminal row 6";
  EXPECT_EQ(vt.col, 21);
  EXPECT_EQ(p.gridRow(23), 24) << "the last terminal row is the key legend";

  p.inputTaken();
  Put(g, 5, 21, "x", 0x70);
  g.cursor() = {5, 22};
  out.clear();
  p.render(g, out);
  vt.feed(out);
  vt.expectShows(g, view);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(out.size(), 20u) << "typing sends the character, not a moved picture";

  // The delete question on row 25 with the cursor after it.
  p.inputTaken();
  Put(g, 24, 1, "DELETE this Record!  Are you sure? (Y/N)", 0x70);
  g.cursor() = {24, 57};
  out.clear();
  p.render(g, out);
  vt.feed(out);
  vt.expectShows(g, view);
  EXPECT_EQ(vt.row, 23);
  EXPECT_EQ(vt.col, 57);

  // A pull-down over the empty row brings it back; the bottom frame row
  // carries something and stays.
  p.inputTaken();
  Put(g, 23, 30, "Menu item", 0x70);
  g.cursor() = {3, 4};
  out.clear();
  p.render(g, out);
  vt.feed(out);
  vt.expectShows(g, RowsWithout({1}));
}

// A screen without empty rows falls back to a window: rows 2-25 while row 25
// holds something new or the cursor is there, rows 1-24 while the rows above
// change.
TEST(Presenter, FallsBackToAWindowWithoutEmptyRows) {
  CellGrid g;
  for (int r = 0; r < 25; ++r) Put(g, r, 0, "Row " + std::to_string(r + 1), 0x07);
  g.cursor() = {5, 21};
  Presenter p;
  p.setSize(24, 80);
  VirtualTerminal vt(24, 80);
  std::string out;
  p.render(g, out);
  vt.feed(out);
  vt.expectShows(g, RowsWithout({0}));
  p.inputTaken();
  Put(g, 5, 21, "x", 0x70);
  out.clear();
  p.render(g, out);
  vt.feed(out);
  vt.expectShows(g, RowsWithout({24}));
  EXPECT_EQ(vt.row, 5);
}

TEST(Presenter, RandomFramesStayInStep) {
  CellGrid g;
  Presenter p;
  VirtualTerminal vt(25, 80);
  std::mt19937 rng(1234);
  std::string out;
  p.render(g, out);
  vt.feed(out);
  for (int frame = 0; frame < 50; ++frame) {
    const int changes = static_cast<int>(rng() % 200);
    for (int i = 0; i < changes; ++i) {
      const int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
      Put(g, r, c, std::string(1, static_cast<char>(rng() % 256)),
          static_cast<std::uint8_t>(rng() % 256));
    }
    g.cursor() = {static_cast<int>(rng() % 25), static_cast<int>(rng() % 80)};
    out.clear();
    p.render(g, out);
    vt.feed(out);
    ASSERT_NO_FATAL_FAILURE(vt.expectShows(g)) << "frame " << frame;
    ASSERT_EQ(vt.row, g.cursor().row);
    ASSERT_EQ(vt.col, g.cursor().col);
  }
}

// On short terminals too, whatever the frames do: the terminal shows the
// grid rows of the view chosen, rows 1 and 25 among them while enough rows
// are empty, and the cursor where its grid row is shown.
TEST(Presenter, RandomFramesOnShortTerminalsStayInStep) {
  for (const int rows : {24, 23}) {
    CellGrid g;
    Presenter p;
    p.setSize(rows, 80);
    VirtualTerminal vt(rows, 80);
    std::mt19937 rng(static_cast<unsigned>(rows));
    std::string out;
    for (int frame = 0; frame < 200; ++frame) {
      const int changes = static_cast<int>(rng() % 40);
      for (int i = 0; i < changes; ++i) {
        const int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
        Put(g, r, c, std::string(1 + rng() % 20, static_cast<char>('A' + rng() % 26)),
            static_cast<std::uint8_t>(rng() % 256));
      }
      // Blank rows come and go, so the view keeps changing.
      for (int i = static_cast<int>(rng() % 3); i > 0; --i)
        Put(g, static_cast<int>(rng() % 25), 0, std::string(80, ' '), 0x07);
      g.cursor() = {static_cast<int>(rng() % 25), static_cast<int>(rng() % 80)};
      g.setCursorVisible(rng() % 4 != 0);
      if (rng() % 3 == 0) p.inputTaken();
      out.clear();
      p.render(g, out);
      ASSERT_NO_FATAL_FAILURE(vt.feed(out)) << "frame " << frame;
      std::vector<int> view;
      for (int t = 0; t < rows; ++t) view.push_back(p.gridRow(t));
      ASSERT_TRUE(std::is_sorted(view.begin(), view.end())) << "frame " << frame;
      ASSERT_NO_FATAL_FAILURE(vt.expectShows(g, view)) << rows << " rows, frame " << frame;
      const auto at = std::find(view.begin(), view.end(), g.cursor().row);
      if (g.cursorVisible()) {
        ASSERT_NE(at, view.end()) << "the cursor's row, frame " << frame;
        ASSERT_EQ(vt.row, static_cast<int>(at - view.begin())) << "frame " << frame;
        ASSERT_EQ(vt.col, g.cursor().col) << "frame " << frame;
      }
    }
  }
}

TEST(Presenter, ShowsTheActivePage) {
  CellGrid g;
  Put(g, 0, 0, "zero", 0x07);
  g.setActivePage(1);
  Put(g, 0, 0, "one!", 0x07);
  Presenter p;
  std::string out;
  p.render(g, out);
  EXPECT_NE(out.find("one!"), std::string::npos);
  EXPECT_EQ(out.find("zero"), std::string::npos);
}

}  // namespace
}  // namespace vwk
