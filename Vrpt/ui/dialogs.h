// The small pieces every screen of the report program uses: the status row,
// a prompted text on row 25, a yes/no question there, and a pick-list of
// strings opened at a chosen place (from the toolkit).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/pick_from.h"

namespace vwk::report {

inline constexpr int kStatusAttr = 0x70;
// The alert of refused input and failed searches.
inline constexpr const char* kAlert = "L64O3AFA";

// Writes text on row 25 from column 2, blank-filled to 78 columns.
void Status(Pc& pc, std::string_view text, int attr = kStatusAttr);
// The status text with the alert.
void Complain(Pc& pc, std::string_view text);

// Asks for a text on row 25 in the field editor, the value offered first.
// false after Esc, which leaves the value as it was; an answer may be
// empty (the field cleared with Alt+C or blanks).
bool AskLine(Pc& pc, std::string_view prompt, std::string& value, int width);
// AskLine, false also for an empty answer.
bool AskText(Pc& pc, std::string_view prompt, std::string& value, int width);

// Asks a yes/no question on row 25: the answer, nothing after Esc.
std::optional<bool> AskYesNo(Pc& pc, std::string_view question, bool yesFirst);
// true only for Yes.
bool AskYes(Pc& pc, std::string_view question, bool yesFirst);

// Text cut or blank-padded to width.
std::string Fit(std::string_view text, std::size_t width);

}  // namespace vwk::report
