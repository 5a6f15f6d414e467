#include "VWK-DB/engine/value_format.h"

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/files/field_table.h"
#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

bool ShowNumber(FormEngine& e, int type, int k, double v) {
  const FieldDescription d = DescribeField(e.db, k);
  // Both end columns belong to the area: 10 to 17 is 8 wide.
  const int width = d.lastColumn - d.firstColumn + 1;
  const int decimals = FieldWord(e.db, 1, k, fword::kDecimals);
  const NumberLayout layout = NumberTemplate(type, width, decimals, v);
  if (!layout.fits) {
    if (layout.alert) PLAY(e.pc, kAlert);
    return false;
  }
  // The colours of the field's first cell (with its blink bit).
  const int attr = e.pc.screen.attrAt(0, d.row - 1, d.firstColumn - 1);
  LOCATE(e.pc, d.row, d.firstColumn);
  PRINTATR(e.pc, FormatWithTemplate(layout.pattern, v), attr);
  LOCATE(e.pc, d.row, d.firstColumn);
  return true;
}

void WriteInField(FormEngine& e, int k, int offset, std::string_view text) {
  const FieldDescription d = DescribeField(e.db, k);
  const int width = d.lastColumn - d.firstColumn + 1;
  if (offset < 0 || offset >= width) return;
  if (static_cast<int>(text.size()) > width - offset)
    text = text.substr(0, static_cast<std::size_t>(width - offset));
  LOCATE(e.pc, d.row, d.firstColumn + offset);
  PRINTATR(e.pc, text, kKeepAttr);
  LOCATE(e.pc, d.row, d.firstColumn);
}

void ShowValue(FormEngine& e, int k, int type, std::string_view stored) {
  const FieldDescription d = DescribeField(e.db, k);
  const int width = d.lastColumn - d.firstColumn + 1;
  auto& unshown = OfField(e.Unshown, k);
  unshown.reset();
  CURSOR(e.pc, false);
  LOCATE(e.pc, d.row, d.firstColumn);
  if (ftype::IsNumber(type)) {
    if (!ShowNumber(e, type, k, StoredNumber(type, stored))) {
      WriteInField(e, k, 0, std::string(static_cast<std::size_t>(width), '*'));
      unshown = FitStored(std::string(stored), d.width);
    }
    return;
  }
  for (const auto& piece : DisplayPieces(type, stored, width))
    WriteInField(e, k, piece.offset, piece.text);
}

std::optional<std::string> CaptureValue(FormEngine& e, int k) {
  const FieldDescription d = DescribeField(e.db, k);
  if (d.type == ftype::kChoice) return std::nullopt;
  if (const auto& kept = OfField(e.Unshown, k)) return *kept;
  std::string value;
  if (ftype::IsNumber(d.type))
    value = CaptureNumber(d.type, NUMTEXT(e.pc, d.row, d.firstColumn, d.lastColumn));
  else
    value = CaptureText(d.type, FIELDTXT(e.pc, d.row, d.firstColumn, d.lastColumn));
  return FitStored(std::move(value), d.width);
}

}  // namespace vwk
