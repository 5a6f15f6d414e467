/*
 * Builds the engine's lasting state, empties its criteria and unshown values on request, and
 * writes the status line. The engine keeps references to the given DbState and its pc, so that
 * state has to outlive it.
 */
#include "VWK-DB/engine/form_engine.h"

#include "services/devices.h"
#include "services/screen.h"

namespace vwk {

namespace {

ExitKeys FieldExitKeys() {
  using namespace scan;
  return MakeExitKeys(32, 126,
                      {{13, kShiftTab},
                       {27, kUp},
                       {9, kDown},
                       {0, kF1},
                       {0, kF2},
                       {0, kShiftF2},
                       {0, kF3},
                       {0, kF4},
                       {0, kShiftF3},
                       {0, kShiftF4},
                       {0, kF5},
                       {0, kF6},
                       {0, kF7},
                       {0, kF8},
                       {0, kF9},
                       {0, kCtrlHome},
                       {0, kCtrlEnd},
                       {0, kClick}});
}

}  // namespace

// The per-field vectors get MaxFields + 1 elements so that a field number from 1 to MaxFields is
// an index without subtracting 1; the Clear methods keep that size.
FormEngine::FormEngine(DbState& state)
    : db(state),
      pc(state.pc),
      FieldKeys(FieldExitKeys()),
      QueryText(MaxFields + 1),
      QueryRange(MaxFields + 1),
      LookupText(MaxFields + 1),
      LookupRange(MaxFields + 1),
      Unshown(MaxFields + 1),
      SaveArea(kScreenSaveCells) {}

void FormEngine::ClearQuery() {
  QueryText.assign(MaxFields + 1, {});
  QueryRange.assign(MaxFields + 1, {});
}

void FormEngine::ClearLookup() {
  LookupText.assign(MaxFields + 1, {});
  LookupRange.assign(MaxFields + 1, {});
}

void FormEngine::ClearUnshown() {
  Unshown.assign(MaxFields + 1, std::nullopt);
}

void StatusLine(FormEngine& e, std::string_view text) {
  // PRINTATR writes at the cursor, so the position is set first; the caller's cursor position is
  // lost.
  LOCATE(e.pc, 25, 2);
  PRINTATR(e.pc, text, 112);
}

}  // namespace vwk
