#include "toolkit/pick_from.h"

#include <algorithm>

#include "services/devices.h"
#include "services/screen.h"
#include "toolkit/menu_bar.h"

namespace vwk {

std::size_t PickWidth(const std::vector<std::string>& items, int col) {
  std::size_t longest = 1;
  for (const std::string& item : items) longest = std::max(longest, item.size());
  return static_cast<std::size_t>(
      VertMenuWidth(static_cast<int>(std::min<std::size_t>(longest, 80)), col));
}

bool PickFrom(Pc& pc, const ColourSet& colours, const std::vector<std::string>& items, int& choice,
              int row, int col, VertMenuState& state, const std::function<void()>& onHelp) {
  if (items.empty()) return false;
  const std::size_t width = PickWidth(items, col);
  // Element 0 is not shown; the list ends at its last non-empty element.
  std::vector<std::string> list(1);
  for (const std::string& item : items) {
    std::string shown = item.substr(0, width);
    shown.resize(width, ' ');
    list.push_back(std::move(shown));
  }
  for (;;) {
    LOCATE(pc, row, col);
    int bottom = 24;
    int mode = menu_mode::kModal;
    std::string key;
    choice = std::clamp(choice, 1, static_cast<int>(items.size()));
    VERTMENU(pc, list, choice, static_cast<int>(width), bottom, key, mode, colours, state);
    if (onHelp && key == ExtendedKey(scan::kF1)) {
      onHelp();
      continue;
    }
    return key != "\x1b" && choice >= 1 && choice <= static_cast<int>(items.size());
  }
}

}  // namespace vwk
