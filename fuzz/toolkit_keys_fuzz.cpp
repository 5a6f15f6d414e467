// Key and mouse streams into the toolkit's interactive pieces: the field
// editor (any columns of any row, any exit table), the pick-list (any
// geometry, any items, modal and polled) and the menu bar (modal and
// polled), on 25- and 50-row screens.
#include "fuzz/fuzz_support.h"
#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/field_editor.h"
#include "toolkit/menu_bar.h"
#include "toolkit/vert_menu.h"

namespace {

using namespace vwk;

void FieldEditor(Pc& pc, test::FakeDevice& device, FuzzedDataProvider& in) {
  const int row = in.ConsumeIntegralInRange<int>(1, pc.screen.rows());
  const int left = in.ConsumeIntegralInRange<int>(1, 80);
  // Drawing the right edge from left upward, and the cursor column between the two, keeps the
  // field at least one column wide with the cursor inside it.
  const int right = in.ConsumeIntegralInRange<int>(left, 80);
  const int col = in.ConsumeIntegralInRange<int>(left, right);
  const int lowest = in.ConsumeIntegralInRange<int>(0, 255);
  const int highest = in.ConsumeIntegralInRange<int>(0, 255);
  pc.insertMode = in.ConsumeBool();
  // The two bounds are drawn independently, so lowest may lie above highest and the exit table has
  // to cope with an inverted range.
  ExitKeys keys = MakeExitKeys(lowest, highest, {{13, 0}, {27, 0}, {0, 72}, {0, 80}, {9, 0}});
  fuzz::QueueKeys(device, in, 400);
  LOCATE(pc, row, col);
  std::string keyText;
  // Each round edits the same field again with whatever keys the last exit left in the queue. The
  // count of 200 ends the run even if a call returns without taking an event.
  for (int guard = 0; guard < 200 && !device.events.empty(); ++guard) {
    const EditResult r = EDITFLD(pc, left, right, keys, keyText);
    if (r.changed != 0 && r.changed != 1) abort();
    FIELDTXT(pc, row, left, right);
    NUMTEXT(pc, row, left, right);
  }
}

void PickList(Pc& pc, test::FakeDevice& device, FuzzedDataProvider& in) {
  const int count = in.ConsumeIntegralInRange<int>(0, 60);
  // Entries are numbered from 1, so slot 0 and the last slot stay empty: 3 items make 5 slots,
  // with text in 1 to 3.
  std::vector<std::string> items(static_cast<std::size_t>(count) + 2);
  for (int i = 1; i <= count; ++i)
    items[static_cast<std::size_t>(i)] = in.ConsumeRandomLengthString(30);
  // Choice may start up to two places outside the list at either end, and width and bottom may
  // also be unusable, so the list must correct or refuse them itself.
  int choice = in.ConsumeIntegralInRange<int>(-2, count + 2);
  const int width = in.ConsumeIntegralInRange<int>(0, 90);
  int bottom = in.ConsumeIntegralInRange<int>(-1, 60);
  const int row = in.ConsumeIntegralInRange<int>(1, pc.screen.rows());
  const int col = in.ConsumeIntegralInRange<int>(1, 80);
  const bool polled = in.ConsumeBool();
  fuzz::QueueKeys(device, in, 400);
  MOUSERST(pc);
  LOCATE(pc, row, col);
  ColourSet colours = ColourDisplaySet(3);
  colours.ScreenRows = pc.screen.rows();
  VertMenuState state;
  std::string key;
  int mode = polled ? menu_mode::kOpen : menu_mode::kModal;
  VERTMENU(pc, items, choice, width, bottom, key, mode, colours, state);
  // Polling goes on only while VERTMENU leaves mode at kPoll. Since mode starts as kOpen, the
  // opening call must itself have switched it for this loop to run at all.
  for (int guard = 0; polled && mode == menu_mode::kPoll && guard < 600; ++guard) {
    // With no events left, the fake clock is moved on by hand so that behaviour depending on
    // elapsed time still gets exercised.
    if (device.events.empty()) device.advance(0.3);
    VERTMENU(pc, items, choice, width, bottom, key, mode, colours, state);
    // An empty queue does not end polling at once: idle rounds continue until guard passes 450,
    // and the loop bound of 600 covers a queue that never drains.
    if (device.events.empty() && guard > 450) break;
  }
  // A list abandoned in the middle of polling is still open and gets an explicit close; one that
  // has already closed must not be closed twice.
  if (state.open) {
    mode = menu_mode::kClose;
    VERTMENU(pc, items, choice, width, bottom, key, mode, colours, state);
  }
}

void MenuBar(Pc& pc, test::FakeDevice& device, FuzzedDataProvider& in) {
  const int menus = in.ConsumeIntegralInRange<int>(1, 6);
  const int rows = in.ConsumeIntegralInRange<int>(1, 12);
  Array2D<std::string> text(rows, menus);
  Array2D<std::int16_t> off(rows, menus);
  // Both loops include their upper bound because the array sizes are highest subscripts counted
  // from 0: 12 rows by 6 menus fills 13 by 7 cells, row 0 and menu 0 included.
  for (int m = 0; m <= menus; ++m) {
    for (int r = 0; r <= rows; ++r) {
      text(r, m) = in.ConsumeRandomLengthString(24);
      off(r, m) = in.ConsumeBool() ? -1 : 0;
    }
  }
  int menu = in.ConsumeIntegralInRange<int>(-1, menus + 1);
  int item = in.ConsumeIntegralInRange<int>(-1, rows + 1);
  const bool polled = in.ConsumeBool();
  fuzz::QueueKeys(device, in, 400);
  MOUSERST(pc);
  ColourSet colours = ColourDisplaySet(3);
  MenuBarState state;
  std::string key;
  int mode = polled ? menu_mode::kOpen : menu_mode::kModal;
  MENUBAR(pc, text, off, menu, item, key, mode, colours, state);
  // Unlike the pick-list loop, mode is set back to kPoll before each call, so polling continues
  // after a choice or a cancel until the queue is empty or 500 rounds have passed.
  for (int guard = 0; polled && guard < 500 && !device.events.empty(); ++guard) {
    mode = menu_mode::kPoll;
    MENUBAR(pc, text, off, menu, item, key, mode, colours, state);
  }
  // The close is sent after modal and polled runs alike, without asking the state, so closing a
  // bar that is no longer open has to be harmless.
  mode = menu_mode::kClose;
  MENUBAR(pc, text, off, menu, item, key, mode, colours, state);
  // MENUKEY starts with no codes and a rebuild request, and looks up whatever key the last MENUBAR
  // call left behind.
  bool rebuild = true;
  std::string codes;
  MENUKEY(key, text, rebuild, codes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int which = in.ConsumeIntegralInRange<int>(0, 2);
  const int rows = in.ConsumeBool() ? 50 : 25;
  test::FakeDevice device;
  device.rows = rows;
  device.idleLimit = 8;
  HostFiles files;
  Pc pc(device, files, rows);
  try {
    // One input drives one piece only. Running out of keys or a DosError is a normal end; any
    // other exception escapes and counts as a failure.
    if (which == 0) FieldEditor(pc, device, in);
    if (which == 1) PickList(pc, device, in);
    if (which == 2) MenuBar(pc, device, in);
  } catch (const InputClosed&) {
  } catch (const DosError&) {
  }
  return 0;
}
