// The form on the screen and one record in it. The screen is the edit buffer
// of the record: values are written into the field areas of the form image
// and read back from there when the record is saved.
#pragma once

#include "VWK-DB/engine/form_engine.h"

namespace vwk {

// Draws the form's image from the application's screen library; false when
// the application has no image of that name.
bool ShowForm(FormEngine& e);

// Draws the key legend "FUNKEY" of the program's screen library.
void ShowKeyLegend(FormEngine& e);

// Reads record `record` of form slot `slot` and shows field `field` of the
// current form, or all its fields when field is 0. A deleted record changes
// nothing. With one field, LINKCOPY, LINKREF and CHOICE fields show the
// linked record just read into their data slot.
void ShowRecord(FormEngine& e, int record, int field, int slot);

// Draws the form for a new record: CurrentRecord = RecordCount + 1, CHOICE
// fields hold 0, and DATE fields whose image shows "?" get today's date.
void ShowBlankRecord(FormEngine& e);

}  // namespace vwk
