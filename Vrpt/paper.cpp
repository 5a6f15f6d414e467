// Sheets of paper: the margins a PDF leaves, and the common address-label
// sheets laid out in columns and lines of the sheet.
#include <charconv>
#include <cmath>

#include "Vrpt/definition.h"
#include "Vrpt/definition_words.h"

namespace vwk::report {

namespace {

// Letter sheets of 8.5 by 11 inches; labels in rows without a gap between.
constexpr LabelSheet kSheets[] = {
    {"3x10", 3, 10, 2.625, 1.0, 0.1875, 0.5, 2.75},
    {"2x10", 2, 10, 4.0, 1.0, 0.15625, 0.5, 4.1875},
    {"2x7", 2, 7, 4.0, 4.0 / 3.0, 0.15625, 5.0 / 6.0, 4.1875},
    {"4x20", 4, 20, 1.75, 0.5, 0.28125, 0.5, 2.0625},
};

constexpr int kLinesPerInch = 6;
constexpr double kSheetInches = 11.0;

}  // namespace

bool MarginPoints(std::string_view text, double& points) {
  std::string_view number = text;
  double scale = 72.0;  // inches without a unit
  for (const auto& [unit, perUnit] :
       {std::pair<std::string_view, double>{"in", 72.0}, {"mm", 72.0 / 25.4}, {"pt", 1.0}}) {
    if (number.size() > unit.size() && number.ends_with(unit)) {
      number.remove_suffix(unit.size());
      scale = perUnit;
      break;
    }
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) return false;
  points = v * scale;
  return points >= 0 && points <= 3 * 72.0;
}

const LabelSheet* FindLabelSheet(std::string_view name) {
  const std::string n = Lower(name);
  for (const auto& s : kSheets)
    if (s.name == n) return &s;
  return nullptr;
}

SheetLayout LayOutSheet(const LabelDef& def) {
  SheetLayout out;
  if (const LabelSheet* s = def.sheet.empty() ? nullptr : FindLabelSheet(def.sheet)) {
    // Each label starts at the column nearest its edge, so that small
    // differences do not add up across the sheet.
    const double cpi = def.cpi;
    out.width = static_cast<int>(std::floor(s->width * cpi + 1e-9));
    out.height = static_cast<int>(std::lround(s->height * kLinesPerInch));
    out.across = s->across;
    out.down = s->down;
    out.topLines = static_cast<int>(std::lround(s->top * kLinesPerInch));
    for (int i = 0; i < s->across; ++i)
      out.starts.push_back(static_cast<int>(std::lround((s->left + i * s->pitch) * cpi)));
    out.pageLength = static_cast<int>(kSheetInches * kLinesPerInch);
    return out;
  }
  out.width = def.width;
  out.height = def.height;
  out.across = def.across;
  out.down = def.down;
  out.topLines = def.topLines;
  for (int i = 0; i < def.across; ++i)
    out.starts.push_back(def.leftMargin + i * (def.width + def.spacesBetween));
  out.pageLength =
      def.down > 0 ? def.topLines + def.down * def.height + (def.down - 1) * def.linesBetween : 0;
  return out;
}

}  // namespace vwk::report
