// The small pieces every screen of the designer uses: the status row, a
// prompted text, a yes/no question, a pick-list opened at a place, and the
// help box of F1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/vert_menu.h"

namespace vwk::designer {

inline constexpr int kStatusAttr = 0x70;
// The alert of refused input.
inline constexpr const char* kAlert = "L64O3AFA";

// Text cut or blank-padded to width.
std::string Fit(std::string_view text, std::size_t width);
// Writes text on a row (25 unless given) from column 2, blank-filled.
void Status(Pc& pc, std::string_view text, int row = 25, int attr = kStatusAttr);
// The status text with the alert.
void Complain(Pc& pc, std::string_view text, int row = 25);
// Asks for a text on a row in the field editor, the value offered first:
// the trimmed answer (perhaps empty), nothing after Esc. The row is put back.
std::optional<std::string> AskLine(Pc& pc, std::string_view prompt, std::string_view value,
                                   int width, int row = 25);
// Asks for a text on a row in the field editor, the value offered first;
// false after Esc. The row is put back afterwards.
bool AskText(Pc& pc, std::string_view prompt, std::string& value, int width, int row = 25);
// Asks a yes/no question on the row; 1 Yes, 0 No, 2 Esc. The row is put back.
int AskYesNo(Pc& pc, std::string_view question, bool yesFirst, int row = 25);
// Offers items in a pick-list whose top frame is at (row, col); choice
// (1-based) is where the bar starts and, on Enter, the item chosen. false
// after Esc. F1 shows the help of `topic` and offers the list again.
bool PickFrom(Pc& pc, const ColourSet& colours, const std::vector<std::string>& items, int& choice,
              int row, int col, VertMenuState& state, std::string_view topic);

// The help of a screen in a box over it, until a key; the screen comes back.
void ShowHelp(Pc& pc, std::string_view topic);

}  // namespace vwk::designer
