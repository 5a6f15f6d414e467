/*
 * Feeds a key decoder the byte sequences of one terminal type. The table's keys go in first; F11
 * and F12 follow only when the shift test says their strings are not shifted F1 and F2, with
 * built-in strings where terminfo names none.
 */
#include "platform/terminal_keys.h"

#include <string_view>

namespace vwk {

namespace {

std::string Ext(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

constexpr int kF11 = 133;  // PC enhanced-keyboard scan codes
constexpr int kF12 = 134;

}  // namespace

bool ShiftedFunctionKeysAreHigherKeys(const TerminalCaps& caps, const char* term) {
  if (caps.known) {
    const auto kf13 = caps.keys.find("kf13");
    return kf13 != caps.keys.end() && kf13->second == "\x1b[25~";
  }
  const std::string_view name = term ? term : "";
  return name.starts_with("rxvt") || name.starts_with("linux");
}

void LearnTerminalKeys(KeyDecoder& decoder, const TerminalCaps& caps, const char* term) {
  for (const TerminfoKey& k : TerminfoKeyTable()) {
    const auto it = caps.keys.find(k.cap);
    // A one-byte string could equally be an ordinary typed character, so only longer sequences are
    // learned.
    if (it != caps.keys.end() && it->second.size() > 1) decoder.addSequence(it->second, k.key);
  }
  if (ShiftedFunctionKeysAreHigherKeys(caps, term)) return;
  const auto learn = [&](const char* cap, const char* fallback, int scan) {
    const auto it = caps.keys.find(cap);
    decoder.addSequence(it != caps.keys.end() ? it->second : fallback, Ext(scan));
  };
  learn("kf11", "\x1b[23~", kF11);
  learn("kf12", "\x1b[24~", kF12);
}

}  // namespace vwk
