#include "Vform/model/document.h"

#include <algorithm>

namespace vwk::designer {

namespace {

bool SameField(const FieldSpec& a, const FieldSpec& b) {
  return a.name == b.name && a.row == b.row && a.first == b.first && a.last == b.last &&
         a.type == b.type && a.decimals == b.decimals && a.indexName == b.indexName &&
         a.linkForm == b.linkForm && a.linkField == b.linkField && a.toggle[0] == b.toggle[0] &&
         a.toggle[1] == b.toggle[1] && a.noEntry == b.noEntry && a.width == b.width;
}

bool Overlap(const FieldSpec& a, const FieldSpec& b) {
  return a.row == b.row && a.first <= b.last && b.first <= a.last;
}

}  // namespace

bool Document::operator==(const Document& o) const {
  if (!(canvas == o.canvas) || fields.size() != o.fields.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!SameField(fields[i], o.fields[i])) return false;
  return true;
}

int FieldAt(const Document& doc, int row, int col) {
  for (std::size_t i = 0; i < doc.fields.size(); ++i) {
    const FieldSpec& f = doc.fields[i];
    if (f.row == row && col >= f.first && col <= f.last) return static_cast<int>(i);
  }
  return -1;
}

std::vector<int> FieldsInside(const Document& doc, const Rect& r) {
  std::vector<int> out;
  for (std::size_t i = 0; i < doc.fields.size(); ++i) {
    const FieldSpec& f = doc.fields[i];
    if (r.contains(f.row, f.first) && r.contains(f.row, f.last)) out.push_back(static_cast<int>(i));
  }
  return out;
}

void TypeChar(Document& doc, int row, int col, std::uint8_t ch, bool insert) {
  if (!Canvas::inside(row, col)) return;
  Canvas& c = doc.canvas;
  if (insert) {
    for (int x = kColumns; x > col; --x) c.setCh(row, x, c.ch(row, x - 1));
  }
  c.setCh(row, col, ch);
}

void DeleteChar(Document& doc, int row, int col) {
  if (!Canvas::inside(row, col)) return;
  Canvas& c = doc.canvas;
  for (int x = col; x < kColumns; ++x) c.setCh(row, x, c.ch(row, x + 1));
  c.setCh(row, kColumns, ' ');
}

std::optional<std::string> InsertRow(Document& doc, int row) {
  if (row < 1 || row > kRows) return "no such row";
  for (int x = 1; x <= kColumns; ++x)
    if (doc.canvas.ch(kRows, x) != ' ')
      return "the last row holds text, which would be pushed off the screen";
  for (const FieldSpec& f : doc.fields)
    if (f.row >= row && f.row + 1 > kRows - 1)
      return "field " + f.name + " would be pushed onto the status row";
  Canvas& c = doc.canvas;
  for (int r = kRows; r > row; --r)
    for (int x = 1; x <= kColumns; ++x) c.setCell(r, x, c.cell(r - 1, x));
  for (int x = 1; x <= kColumns; ++x) c.setCh(row, x, ' ');
  for (FieldSpec& f : doc.fields)
    if (f.row >= row) ++f.row;
  return std::nullopt;
}

std::optional<std::string> DeleteRow(Document& doc, int row) {
  if (row < 1 || row > kRows) return "no such row";
  for (const FieldSpec& f : doc.fields)
    if (f.row == row) return "field " + f.name + " lies on this row: remove or move it first";
  Canvas& c = doc.canvas;
  for (int r = row; r < kRows; ++r)
    for (int x = 1; x <= kColumns; ++x) c.setCell(r, x, c.cell(r + 1, x));
  for (int x = 1; x <= kColumns; ++x) c.setCh(kRows, x, ' ');
  for (FieldSpec& f : doc.fields)
    if (f.row > row) --f.row;
  return std::nullopt;
}

bool MoveInEntryOrder(Document& doc, int from, int to) {
  const int n = static_cast<int>(doc.fields.size());
  if (from < 0 || from >= n || to < 0 || to >= n) return false;
  const auto at = [&](int i) { return doc.fields.begin() + i; };
  if (from < to) {
    std::rotate(at(from), at(from + 1), at(to + 1));
  } else {
    std::rotate(at(to), at(from), at(from + 1));
  }
  return true;
}

void ColourBlock(Document& doc, const Rect& r, int foreground, int background, bool blink) {
  const int a = (foreground & 15) | ((background & 7) << 4) | (blink ? 0x80 : 0);
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col)
      if (Canvas::inside(row, col)) doc.canvas.setAttr(row, col, static_cast<std::uint8_t>(a));
}

void ClearBlock(Document& doc, const Rect& r) {
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col)
      if (Canvas::inside(row, col)) doc.canvas.setCh(row, col, ' ');
}

namespace {

// The cells of a rectangle, row by row.
std::vector<std::uint16_t> Take(const Canvas& c, const Rect& r) {
  std::vector<std::uint16_t> cells;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col)
      cells.push_back(Canvas::inside(row, col) ? c.cell(row, col) : 0);
  return cells;
}

void Put(Canvas& c, const Rect& r, const std::vector<std::uint16_t>& cells, int row, int col) {
  std::size_t i = 0;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x, ++i)
      if (Canvas::inside(row + y, col + x)) c.setCell(row + y, col + x, cells[i]);
}

}  // namespace

std::string UnusedFieldName(const Document& doc, const std::string& name) {
  const auto taken = [&](const std::string& n) {
    return std::any_of(doc.fields.begin(), doc.fields.end(),
                       [&](const FieldSpec& f) { return forms::Upper(f.name) == forms::Upper(n); });
  };
  // A copy of a copy counts on from the original's number, not Name_2_2.
  std::string base = name;
  if (const auto u = base.rfind('_');
      u != std::string::npos && u + 1 < base.size() &&
      std::all_of(base.begin() + static_cast<long>(u) + 1, base.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    base.resize(u);
  for (int n = 2;; ++n) {
    const std::string candidate = base + "_" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

std::optional<std::string> CopyBlock(Document& doc, const Rect& r, int row, int col) {
  const int dr = row - r.top, dc = col - r.left;
  std::vector<FieldSpec> fields = doc.fields;
  Document names = doc;
  for (int i : FieldsInside(doc, r)) {
    FieldSpec f = doc.fields[static_cast<std::size_t>(i)];
    f.row += dr;
    f.first += dc;
    f.last += dc;
    if (f.row < 1 || f.row > kRows - 1 || f.first < 1 || f.last > kColumns)
      return "the copy of field " + f.name + " would leave the rows fields may take (1 to 24)";
    for (const FieldSpec& other : fields)
      if (Overlap(f, other))
        return "the copy of field " + f.name + " would overlap field " + other.name;
    f.name = UnusedFieldName(names, f.name);
    f.indexName.clear();
    f.was.clear();  // a copy is a new field, never a rename of an old one
    f.line = 0;
    names.fields.push_back(f);
    fields.push_back(std::move(f));
  }
  Put(doc.canvas, r, Take(doc.canvas, r), row, col);
  doc.fields = std::move(fields);
  return std::nullopt;
}

std::optional<std::string> MoveBlock(Document& doc, const Rect& r, int row, int col) {
  const int dr = row - r.top, dc = col - r.left;
  const std::vector<int> inside = FieldsInside(doc, r);
  std::vector<FieldSpec> moved = doc.fields;
  for (int i : inside) {
    FieldSpec& f = moved[static_cast<std::size_t>(i)];
    f.row += dr;
    f.first += dc;
    f.last += dc;
    if (f.row < 1 || f.row > kRows - 1 || f.first < 1 || f.last > kColumns)
      return "field " + f.name + " would leave the rows fields may take (1 to 24)";
  }
  for (std::size_t a = 0; a < moved.size(); ++a)
    for (std::size_t b = a + 1; b < moved.size(); ++b)
      if (Overlap(moved[a], moved[b]))
        return "field " + moved[a].name + " would overlap field " + moved[b].name;
  const std::vector<std::uint16_t> cells = Take(doc.canvas, r);
  ClearBlock(doc, r);
  Put(doc.canvas, r, cells, row, col);
  doc.fields = std::move(moved);
  return std::nullopt;
}

}  // namespace vwk::designer
