#include "Vform/model/canvas.h"

#include <algorithm>

namespace vwk::designer {

Rect Rect::Span(int r1, int c1, int r2, int c2) {
  return {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

Canvas::Canvas() {
  cells_.fill(static_cast<std::uint16_t>((kBlankAttr << 8) | ' '));
}

std::string Canvas::rowText(int row) const {
  std::string s(kColumns, ' ');
  for (int c = 1; c <= kColumns; ++c)
    s[static_cast<std::size_t>(c - 1)] = static_cast<char>(ch(row, c));
  return s;
}

Canvas Canvas::FromImage(int offset, const std::vector<std::uint16_t>& data) {
  Canvas canvas;
  if (offset < 0 || offset % 2 != 0) return canvas;
  const std::size_t first = static_cast<std::size_t>(offset / 2);
  for (std::size_t i = 0; i < data.size() && first + i < static_cast<std::size_t>(kCells); ++i)
    canvas.cells_[first + i] = data[i];
  return canvas;
}

}  // namespace vwk::designer
