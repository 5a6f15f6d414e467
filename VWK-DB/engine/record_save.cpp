#include "VWK-DB/engine/record_save.h"

#include <optional>

#include "VWK-DB/engine/form_display.h"
#include "VWK-DB/engine/value_format.h"
#include "VWK-DB/files/data_file.h"
#include "VWK-DB/files/field_table.h"
#include "VWK-DB/files/index_file.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/screen_library.h"

namespace vwk {

void DiscardWaitingKeys(Pc& pc) {
  // Every event the device has ready is taken. Mouse events still move the
  // pointer and set the buttons, so none is left held, but their presses and
  // releases are not counted: a dropped click does not act later.
  MouseDriver& m = pc.mouse;
  const auto pressCount = m.pressCount, pressX = m.pressX, pressY = m.pressY;
  const auto releaseCount = m.releaseCount, releaseX = m.releaseX, releaseY = m.releaseY;
  constexpr int kMostEvents = 4096;  // a device that never runs dry still stops
  for (int taken = 0; taken < kMostEvents; ++taken) {
    std::optional<InputEvent> event = pc.device.poll();
    if (!event) break;
    if (event->kind == InputEvent::Kind::kMouse)
      MouseInput(pc, event->row, event->col, event->buttons);
  }
  m.pressCount = pressCount;
  m.pressX = pressX;
  m.pressY = pressY;
  m.releaseCount = releaseCount;
  m.releaseX = releaseX;
  m.releaseY = releaseY;
  pc.keyboardBuffer.clear();
  pc.typed.clear();
  pc.typedAlt.clear();
}

void ShowLimitScreen(FormEngine& e, const char* name) {
  DiscardWaitingKeys(e.pc);
  std::string screen = name;
  SHOWSCRN(e.pc, screen, e.db.ScreenLib);
  WaitKey(e.pc);
}

void WriteRecord(FormEngine& e, int record) {
  DbState& db = e.db;
  SAVESCRN(e.pc, e.SaveArea);
  PAINTBOX(e.pc, 1, 1, 24, 80, 0x70);
  PLAY(e.pc, kSavedTone);
  RESTROWS(e.pc, 1, 25, e.SaveArea);

  db.FieldBuf(0, 1).assign(1, ' ');
  const int n = FieldCount(db, 1);
  for (int i = 1; i <= n; ++i) {
    if (auto value = CaptureValue(e, i)) db.FieldBuf(i, 1) = std::move(*value);
    if (FieldWord(db, 1, i, fword::kIndexed) != 0) UpdateKey(db, i, record);
  }
  WithRetry(db, [&] { WriteDataRecord(db, 1, record); });
}

namespace {

// Appends the screen as record RecordCount + 1; the counters go back when
// the write fails.
void AppendRecord(FormEngine& e, bool moveCurrent) {
  DbState& db = e.db;
  const int count = db.RecordCount;
  const int current = db.CurrentRecord;
  db.RecordCount = count + 1;
  if (moveCurrent) db.CurrentRecord = db.RecordCount;
  try {
    WriteRecord(e, db.RecordCount);
  } catch (...) {
    db.RecordCount = count;
    db.CurrentRecord = current;
    throw;
  }
}

}  // namespace

int SaveRecord(FormEngine& e) {
  DbState& db = e.db;
  if (db.RecordCount < kMaxRecords && db.NewRecord != 0) {
    AppendRecord(e, true);
    if (db.RecordCount == db.IndexCapacity) {
      ShowLimitScreen(e, "500LIMIT");
      return 0;
    }
    ShowBlankRecord(e);
    db.NewRecord = 1;
    db.IndexDirty = 1;
    e.FormChanged = 0;
    return -1;
  }
  if (db.RecordCount >= kMaxRecords) {
    ShowLimitScreen(e, "32KLIMIT");
    return 0;
  }
  WriteRecord(e, db.CurrentRecord);
  db.IndexDirty = 1;
  e.FormChanged = 0;
  return -1;
}

// Shift+F2: the screen as a new record at the end; the shown record stays
// current. -1 to go on, 0 when the form must end.
int SaveCopy(FormEngine& e) {
  DbState& db = e.db;
  if (db.RecordCount >= kMaxRecords) {
    ShowLimitScreen(e, "32KLIMIT");
    return 0;
  }
  AppendRecord(e, false);
  if (db.RecordCount == db.IndexCapacity) return 0;
  db.IndexDirty = 1;
  e.FormChanged = 0;
  return -1;
}

}  // namespace vwk
