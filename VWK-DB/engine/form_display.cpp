#include "VWK-DB/engine/form_display.h"

#include "VWK-DB/engine/number_format.h"
#include "VWK-DB/engine/value_codec.h"
#include "VWK-DB/engine/value_format.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/screen_library.h"

namespace vwk {

namespace {

// Reads record p of a linked slot when it exists; false otherwise.
bool ReadLinked(DbState& db, int slot, int p) {
  if (slot < 1 || slot > MaxFormSlots || p < 1 || p > CountRecords(db, slot)) return false;
  ReadDataRecord(db, slot, p);
  return true;
}

}  // namespace

bool ShowForm(FormEngine& e) {
  std::string name = e.db.FormName;
  return SHOWSCRN(e.pc, name, e.db.AppImage);
}

void ShowKeyLegend(FormEngine& e) {
  std::string name = "FUNKEY";
  SHOWSCRN(e.pc, name, e.db.ScreenLib);
}

void ShowRecord(FormEngine& e, int record, int field, int slot) {
  DbState& db = e.db;
  ReadDataRecord(db, slot, record);
  const std::string& status = db.FieldBuf(0, slot);
  if (!status.empty() && status[0] == kDeletedMark) return;
  const int n = FieldCount(db, 1);
  const int from = field == 0 ? 1 : field;
  const int to = field == 0 ? n : field;
  for (int k = from; k <= to; ++k) {
    const FieldDescription d = DescribeField(db, k);
    const int width = d.lastColumn - d.firstColumn + 1;
    const int s = d.dataSlot;
    const int link = d.linkedField;
    if (d.type == ftype::kChoice) {
      const int p = StoredInt16(db.FieldBuf(k, 1));
      std::string text;
      if (p >= 1 && (field != 0 || ReadLinked(db, s, p))) text = db.FieldBuf(link, s);
      text.resize(static_cast<std::size_t>(width), ' ');
      CURSOR(e.pc, false);
      WriteInField(e, k, 0, text);
      continue;
    }
    std::string value = db.FieldBuf(k, 1);
    if (d.linked && field != 0) {
      // Right after a lookup or a choice: the linked record just read.
      value = db.FieldBuf(link, s);
    } else if (d.linked && d.ownType == ftype::kLinkRef) {
      // The record number in the field's first two bytes; a number that is
      // no record of the linked file shows the record's own copy.
      if (ReadLinked(db, s, StoredInt16(db.FieldBuf(k, 1)))) value = db.FieldBuf(link, s);
    }
    ShowValue(e, k, d.type, value);
  }
}

void ShowBlankRecord(FormEngine& e) {
  DbState& db = e.db;
  ShowForm(e);
  db.CurrentRecord = db.RecordCount + 1;
  e.ClearUnshown();
  const int n = FieldCount(db, 1);
  for (int k = 1; k <= n; ++k) {
    const FieldDescription d = DescribeField(db, k);
    CURSOR(e.pc, false);
    LOCATE(e.pc, d.row, d.firstColumn);
    if (d.type == ftype::kChoice) {
      db.FieldBuf(k, 1) = FitStored(Int16Bytes(0), d.width);
    } else if (d.type == ftype::kDate &&
               e.pc.screen.charAt(0, d.row - 1, d.firstColumn - 1) == '?') {
      WriteInField(e, k, 0, DATETEXT(e.pc));
    }
  }
  // The form image covered row 25: the key legend goes back over it.
  ShowKeyLegend(e);
}

}  // namespace vwk
