// A list of strings offered modally in the vertical pick-list, cut to what
// fits beside the column the list opens at.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "services/pc.h"
#include "toolkit/colour_set.h"
#include "toolkit/vert_menu.h"

namespace vwk {

// Characters shown per item when items open in a pick-list at column col:
// the longest item, but never more than the box and its shadow leave room
// for on the screen, and never less than one.
std::size_t PickWidth(const std::vector<std::string>& items, int col);

// Offers items in a pick-list whose top frame is at (row, col); choice
// (1-based) is where the bar starts and, on Enter, the item chosen. false
// after Esc. F1 calls onHelp, when given, and offers the list again.
bool PickFrom(Pc& pc, const ColourSet& colours, const std::vector<std::string>& items, int& choice,
              int row, int col, VertMenuState& state, const std::function<void()>& onHelp = {});

}  // namespace vwk
