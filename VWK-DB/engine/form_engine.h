// The state of the form engine: the editing loop's position and modes, the
// query and lookup criteria, and what the screen does not show of the record.
// One FormEngine lives beside the DbState for the whole run (the criteria and
// modes survive leaving a form for the menu); every engine routine takes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VWK-DB/files/db_state.h"
#include "toolkit/field_editor.h"
#include "toolkit/prompts.h"

namespace vwk {

// EditMode and BaseMode values.
namespace emode {
inline constexpr int kNormal = 0, kQueryEntry = 1, kQueryResults = 2, kLookupReady = 3,
                     kLookupActive = 4;
}  // namespace emode

inline constexpr const char* kAlert = "L64O3AFA";
inline constexpr const char* kSavedTone = "L44O6B";

struct FormEngine {
  explicit FormEngine(DbState& state);

  DbState& db;
  Pc& pc;

  // ---- the editing loop ----
  int CurrentField = 1;
  int FormChanged = 0;
  int FieldChanged = 0;
  int EditMode = emode::kNormal;
  int BaseMode = emode::kNormal;
  int FormExitKey = 0;
  // The key that ended the last field, as EDITFLD gives it.
  std::string KeyText;
  int KeyCode = 1;
  // The field exit-key table (rows 0..19); row 0 is set by each entry rule.
  ExitKeys FieldKeys;

  // ---- criteria (index = field number 1..MaxFields) ----
  std::vector<std::string> QueryText;
  std::vector<std::array<double, 2>> QueryRange;
  std::vector<std::string> LookupText;
  std::vector<std::array<double, 2>> LookupRange;
  // The lookup of a linked field: the field where it started, the direction,
  // the record of the linked data file and that file's record count.
  int LookupField = 0;
  int LookupDirection = 1;
  int LookupPosition = 1;
  int LookupCount = 0;

  // Number fields whose stored value did not fit the area when the record
  // was shown (the area shows "*"): the stored bytes that a save keeps until
  // the user types into the field.
  std::vector<std::optional<std::string>> Unshown;

  // Screen save area for pop-ups and messages (SAVESCRN / RESTROWS).
  std::vector<std::int16_t> SaveArea;

  // F1: the application help of the form (set by the control layer).
  std::function<void()> ApplicationHelp;

  void ClearQuery();
  void ClearLookup();
  void ClearUnshown();
};

// Writes a status line at row 25, column 2 with attribute 112.
void StatusLine(FormEngine& e, std::string_view text);

}  // namespace vwk
