// Screen libraries: word arrays with a directory of 11-word entries (start,
// cell count, screen byte offset, 8 name characters) and stored cell images.
// Every entry and image is checked against the array before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/pc.h"

namespace vwk {

// Shows the screen of that name on page 0. name becomes upper case without
// surrounding blanks. true (-1) when shown, false (0) when not found.
bool SHOWSCRN(Pc& pc, std::string& name, std::span<const std::int16_t> library);

// Index (1..n) of the first usable screen whose name equals name exactly, or 0.
int FINDSCRN(std::string_view name, std::span<const std::int16_t> library);

// names[i] (i = 1..n) becomes the 8-character name of screen i, blank-padded.
void SCRNAMES(std::span<std::string> names, std::span<const std::int16_t> library);

}  // namespace vwk
