// Text screen primitives over the cell grid. Every cell is addressed by its
// byte offset inside a page, as in PC screen memory; a cell outside the page
// (or outside the caller's buffer) is skipped, so a bad coordinate never
// reaches memory that is not there.
#include "services/screen.h"

#include "services/devices.h"

namespace vwk {

namespace {

// One page of the grid as a bounded byte range.
class PageView {
 public:
  // A page number out of range gives a null pointer with size 0. holds() is then false for every
  // offset, so write, setAttr and setCell do nothing.
  PageView(Pc& pc, int page)
      : bytes_(page >= 0 && page < CellGrid::kPages ? pc.screen.page(page) : nullptr),
        size_(bytes_ ? pc.screen.pageSize() : 0) {}

  // Both bytes of the cell must fit: with a size of 4000, offset 3998 is the last one held and
  // 3999 is refused.
  bool holds(long long offset) const { return offset >= 0 && offset + 1 < size_; }
  // No cell at or after this offset (before it, going backward) is in the page.
  bool beyond(long long offset, bool backward = false) const {
    // Only the far side ends a loop. Going forward from offset -4, two cells are skipped and the
    // third lands at 0.
    return backward ? offset < 0 : offset + 1 >= size_;
  }

  void write(long long offset, std::uint8_t ch, int attr) {
    if (!holds(offset)) return;
    bytes_[offset] = ch;
    if (attr != kKeepAttr) bytes_[offset + 1] = static_cast<std::uint8_t>(attr);
  }
  void setAttr(long long offset, int attr) {
    if (holds(offset)) bytes_[offset + 1] = static_cast<std::uint8_t>(attr);
  }
  // charAt and cell do no range check of their own; callers ask holds() first.
  std::uint8_t charAt(long long offset) const { return bytes_[offset]; }
  std::int16_t cell(long long offset) const {
    // The character is the low byte, the attribute the high one: 'A' (0x41) in 0x1F gives 0x1F41.
    // Attributes from 0x80 up make the word negative, which is why setCell goes through an
    // unsigned type before taking it apart.
    return static_cast<std::int16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
  }
  void setCell(long long offset, std::int16_t cell) {
    if (!holds(offset)) return;
    const auto word = static_cast<std::uint16_t>(cell);
    bytes_[offset] = static_cast<std::uint8_t>(word & 0xFF);
    bytes_[offset + 1] = static_cast<std::uint8_t>(word >> 8);
  }

 private:
  std::uint8_t* bytes_;
  long long size_;
};

constexpr long long kRowBytes = CellGrid::kRowBytes;

// Cursor positions count from 0, while the row and col arguments CellOffset takes count from 1.
long long CursorOffset(const CursorPos& c) {
  return c.row * kRowBytes + c.col * 2LL;
}

long long CellOffset(int row, int col) {
  return (row - 1LL) * kRowBytes + (col - 1LL) * 2;
}

int NormaliseAttr(int attr) {
  // The keep marker passes unmasked so that write() still recognises it; any other value is cut to
  // one byte, 0x11F to 0x1F.
  return attr == kKeepAttr ? kKeepAttr : (attr & 0xFF);
}

// Writes text from a byte offset, continuing on the following rows.
void WriteText(PageView& view, long long offset, std::string_view text, int attr) {
  attr = NormaliseAttr(attr);
  for (char c : text) {
    if (view.beyond(offset)) break;
    view.write(offset, static_cast<std::uint8_t>(c), attr);
    offset += 2;
  }
}

// Row and column counts of a rectangle, modulo 256.
int Count256(int first, int last) {
  // A last just before first gives 0 cells, but one further back wraps round: 5 to 3 is -1, which
  // becomes 255. The result is never negative.
  return (last - first + 1) & 0xFF;
}

// Hides the mouse pointer while a primitive writes.
class PointerHidden {
 public:
  // MOUSEHID and MOUSESHO count levels, so a pointer that was already hidden stays hidden
  // afterwards: level 1 goes to 2 and back to 1. The destructor covers early exits too.
  explicit PointerHidden(Pc& pc) : pc_(pc) { MOUSEHID(pc_); }
  ~PointerHidden() { MOUSESHO(pc_); }
  PointerHidden(const PointerHidden&) = delete;
  PointerHidden& operator=(const PointerHidden&) = delete;

 private:
  Pc& pc_;
};

bool InBuffer(long long index, std::size_t size) {
  return index >= 0 && static_cast<unsigned long long>(index) < size;
}

bool BeyondBuffer(long long index, std::size_t size, bool backward) {
  // Going forward, a negative index becomes a huge unsigned one and counts as beyond, unlike a
  // negative offset in PageView::beyond.
  return backward ? index < 0 : static_cast<unsigned long long>(index) >= size;
}

// Calls fn(offset, index) for each cell of a box, row by row; index counts
// the cells from 0.
template <typename Fn>
void ForEachBoxCell(int top, int left, int bottom, int right, Fn fn) {
  const int rows = Count256(top, bottom);
  const int cols = Count256(left, right);
  std::size_t index = 0;
  for (int r = 0; r < rows; ++r) {
    const long long rowStart = CellOffset(top + r, left);
    // index advances even for cells fn skips, so a buffer keeps the box's layout: in a box 4
    // columns wide, the second cell of the second row is index 5.
    for (int c = 0; c < cols; ++c, ++index) fn(rowStart + 2LL * c, index);
  }
}

}  // namespace

int DISPTYPE(Pc& pc) {
  // The device is asked only while the type is 0; a type already stored is kept.
  if (pc.displayType == 0) pc.displayType = pc.device.colour() ? 3 : 1;
  return pc.displayType;
}

VideoInfo VIDINFO(Pc& pc) {
  VideoInfo info;
  const int type = DISPTYPE(pc);
  info.mode = (type == 1 || type == 2) ? 7 : 3;
  info.page = pc.screen.activePage();
  info.pageSize = pc.screen.pageSize();
  info.rows = pc.screen.rows();
  info.columns = pc.screen.columns();
  return info;
}

// Writes at the active page's cursor without moving it, so a second call overwrites the first.
void PRINTATR(Pc& pc, std::string_view text, int attr) {
  if (text.empty()) return;
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, pc.screen.activePage());
  WriteText(view, CursorOffset(pc.screen.cursor()), text, attr);
}

void PRINTPG(Pc& pc, std::string_view text, int attr, int page) {
  if (text.empty()) return;
  if (page == -1) page = pc.screen.activePage();
  if (page < 0 || page >= CellGrid::kPages) return;
  PageView view(pc, page);
  WriteText(view, CursorOffset(pc.screen.cursor(page)), text, attr);
}

void CLEAREOL(Pc& pc, int attr) {
  const CursorPos& cur = pc.screen.cursor();
  // The cursor's own cell is included: column 70 of 80 leaves 10 blanks. The exact count matters
  // because WriteText does not stop at the end of a row.
  const int count = pc.screen.columns() - cur.col;
  if (count <= 0) return;
  PageView view(pc, pc.screen.activePage());
  WriteText(view, CursorOffset(cur), std::string(static_cast<std::size_t>(count), ' '), attr);
}

void PAINTBOX(Pc& pc, int top, int left, int bottom, int right, int attr) {
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, pc.screen.activePage());
  ForEachBoxCell(top, left, bottom, right,
                 [&](long long offset, std::size_t) { view.setAttr(offset, attr & 0xFF); });
}

void SAVEBOX(Pc& pc, int top, int left, int bottom, int right, std::span<std::int16_t> buffer) {
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, pc.screen.activePage());
  ForEachBoxCell(top, left, bottom, right, [&](long long offset, std::size_t index) {
    // A cell off the page leaves its buffer element as it was. The buffer needs rows times columns
    // elements, 30 for a box of 3 by 10; what does not fit is dropped.
    if (index < buffer.size() && view.holds(offset)) buffer[index] = view.cell(offset);
  });
}

void RESTBOX(Pc& pc, int top, int left, int bottom, int right,
             std::span<const std::int16_t> buffer) {
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, pc.screen.activePage());
  // With the coordinates given to SAVEBOX, each index meets the same cell again.
  ForEachBoxCell(top, left, bottom, right, [&](long long offset, std::size_t index) {
    if (index < buffer.size()) view.setCell(offset, buffer[index]);
  });
}

namespace {

// The walk of a copy between the page and a buffer: cell i of `count` at
// screen offset screenOffset + 2i and buffer element index + i (minus,
// backward), up to the first that lies past the page or the buffer in the
// walk's direction; a cell before either end is passed over. Calls
// fn(offset, element) where both are there.
template <typename Fn>
void WalkCopy(const PageView& view, int screenOffset, std::size_t index, std::size_t size,
              int count, bool backward, Fn fn) {
  const long long step = backward ? -1 : 1;
  for (long long i = 0; i < count; ++i) {
    const long long offset = screenOffset + 2 * step * i;
    const long long at = static_cast<long long>(index) + step * i;
    if (view.beyond(offset, backward) || BeyondBuffer(at, size, backward)) break;
    if (view.holds(offset) && InBuffer(at, size)) fn(offset, static_cast<std::size_t>(at));
  }
}

}  // namespace

void SCRTOBUF(Pc& pc, int screenOffset, std::span<std::int16_t> buffer, std::size_t index,
              int count, bool backward) {
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, 0);
  WalkCopy(view, screenOffset, index, buffer.size(), count, backward,
           [&](long long offset, std::size_t at) { buffer[at] = view.cell(offset); });
}

void BUFTOSCR(Pc& pc, std::span<const std::int16_t> buffer, std::size_t index, int screenOffset,
              int count, bool backward) {
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, 0);
  WalkCopy(view, screenOffset, index, buffer.size(), count, backward,
           [&](long long offset, std::size_t at) { view.setCell(offset, buffer[at]); });
}

// Cells are copied one by one, so direction matters when the ranges overlap. Moving three cells
// from 0 to 2 needs backward with offsets 4 and 6; going forward, the first cell would be copied
// over the rest.
void SCRTOSCR(Pc& pc, int fromOffset, int toOffset, int count, bool backward) {
  DISPTYPE(pc);
  PointerHidden hidden(pc);
  PageView view(pc, 0);
  const long long step = backward ? -2 : 2;
  for (long long i = 0; i < count; ++i) {
    const long long from = fromOffset + step * i;
    const long long to = toOffset + step * i;
    if (view.beyond(from, backward) || view.beyond(to, backward)) break;
    if (view.holds(from)) view.setCell(to, view.cell(from));
  }
}

// The length of text on entry is the number of characters read from page 0. Characters whose cell
// is off the page keep their old value.
void READSCRN(Pc& pc, int row, int col, std::string& text) {
  if (text.empty()) return;
  PageView view(pc, 0);
  long long offset = CellOffset(row, col);
  for (char& c : text) {
    if (view.holds(offset)) c = static_cast<char>(view.charAt(offset));
    offset += 2;
  }
}

void PRINTWIN(Pc& pc, std::span<const std::string> lines, std::size_t first, int count,
              int firstChar, int width, int attr, int page) {
  if (page == -1) page = pc.screen.activePage();
  if (page < 0 || page >= CellGrid::kPages) return;
  attr = NormaliseAttr(attr);
  PageView view(pc, page);
  const CursorPos origin = pc.screen.cursor(page);
  // start and end are positions in the line counted from 0, end excluded. A firstChar below 1
  // makes start negative, and charAt supplies blanks there.
  const long long start = firstChar - 1LL;
  const long long end = start + width;
  for (int i = 0; i < count; ++i) {
    const std::size_t element = first + static_cast<std::size_t>(i);
    const std::string_view line =
        element < lines.size() ? std::string_view(lines[element]) : std::string_view();
    const auto length = static_cast<long long>(line.size());
    auto charAt = [&](long long p) -> std::uint8_t {
      return p >= 0 && p < length ? static_cast<std::uint8_t>(line[static_cast<std::size_t>(p)])
                                  : std::uint8_t{' '};
    };
    // Worked out afresh for each line, so every line begins in the cursor's column whatever the
    // one before it wrote.
    long long offset = (origin.row + i) * kRowBytes + origin.col * 2LL;
    if (view.beyond(offset)) break;
    long long p = start;
    // Text first, then blanks up to the width: "ABCDEF" with firstChar 3 and width 6 has start 2
    // and end 8, giving "CDEF" and two blanks. A line that ends before start is all blanks.
    if (start < length) {
      do {
        view.write(offset, charAt(p), attr);
        offset += 2;
        ++p;
      } while (p < length && p < end);
    }
    for (; p < end && !view.beyond(offset); ++p, offset += 2) view.write(offset, ' ', attr);
  }
}

SplitAttr SPLITATR(int attr) {
  SplitAttr s{};
  // Blink, bit 7, becomes 16 in the foreground: 0x9E splits into 14 + 16 = 30 on background 1.
  s.foreground = (attr & 15) + ((attr & 0x80) ? 16 : 0);
  s.background = (attr & 112) / 16;
  return s;
}

int MAKEATTR(int foreground, int background) {
  // The reverse of SPLITATR: 30 on 1 gives 14 + 128 + 16 = 0x9E. Higher bits of either colour are
  // dropped.
  return (foreground & 15) + ((foreground & 16) ? 128 : 0) + (background & 7) * 16;
}

}  // namespace vwk
