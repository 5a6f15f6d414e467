#include "platform/settings.h"

#include <cstdlib>
#include <string_view>

namespace vwk {

std::chrono::milliseconds MillisecondsSetting(const char* name,
                                              std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const std::string_view s(text);
  constexpr long long kDay = 24LL * 60 * 60 * 1000;
  if (s.empty() || s.size() > 9) return fallback;
  long long ms = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return fallback;
    ms = ms * 10 + (c - '0');
  }
  return ms > kDay ? fallback : std::chrono::milliseconds(ms);
}

}  // namespace vwk
