// Yes/no question at the cursor, and saving the screen to put rows back.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "services/pc.h"

namespace vwk {

// Cells kept by SAVESCRN: the top 80 x 25 cells of page 0.
inline constexpr int kScreenSaveCells = 2000;

// Writes the question and "( Yes   No )" at the cursor. answer on entry:
// non-zero highlights Yes first; on return 1 = Yes, 0 = No, 2 = Esc.
void YESNO(Pc& pc, std::string_view question, int& answer);

// Copies the top 2000 cells of page 0 into the array (at least 2000 words).
void SAVESCRN(Pc& pc, std::span<std::int16_t> save);
// Copies rows first..last (1..25) back from the array to page 0.
void RESTROWS(Pc& pc, int first, int last, std::span<const std::int16_t> save);

}  // namespace vwk
