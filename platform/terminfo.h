// What terminfo says about a terminal type: the strings to enter and leave
// full-screen mode, the colour count, mouse and cursor-shape support, and the
// key sequences. Kept apart because the terminfo header defines many short
// macros.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vwk {

struct TerminalCaps {
  bool known = false;          // the type was found
  bool cursorAddress = false;  // cup: the cursor can be put anywhere
  // The strings below are ready to send: padding already interpreted.
  std::string enterCa, exitCa;      // alternate screen (smcup / rmcup)
  std::string keypadOn, keypadOff;  // smkx / rmkx
  std::string cursorNormal;         // cnorm
  std::string clear;                // clear
  int colours = 0;                  // colors (-1/0 when none)
  bool mouse = false;               // kmous
  bool cursorShape = false;         // Ss (DECSCUSR)
  // Key capability -> its bytes, for the capabilities of TerminfoKeyTable()
  // and kf11..kf22.
  std::map<std::string, std::string> keys;
};

// Reads the description of a terminal type (nullptr: $TERM). fd is the
// terminal (or -1). The current terminfo selection is left as it was.
TerminalCaps ReadTerminalCaps(const char* term, int fd);

// Why a full-screen program cannot run on this terminal type (TERM unset,
// not known to terminfo, or without cursor addressing), naming the type; ""
// when it can.
std::string TerminalRefusal(const char* term, const TerminalCaps& caps);

struct TerminfoKey {
  const char* cap;
  std::string key;  // PC key string
};
// The key capabilities whose sequences the decoder learns, with their keys.
const std::vector<TerminfoKey>& TerminfoKeyTable();

}  // namespace vwk
