/*
 * Reads a terminal type's description through the terminfo library and turns it into plain strings
 * and flags. ReadTerminalCaps selects the type, copies out what it needs and puts the former
 * selection back, so callers hold no pointer into the library. TerminalRefusal then judges the
 * result, and TerminfoKeyTable pairs key capabilities with PC key strings.
 */
#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

namespace vwk {

namespace {

std::string Str(const char* cap) {
  char* s = tigetstr(cap);
  // tigetstr gives a null pointer for an absent capability and -1 for a name that is not a string
  // capability; both become an empty string.
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// Where tputs() puts the bytes of the string being prepared.
std::string* g_sink = nullptr;
// tputs takes a plain function without a context argument, so the target travels in g_sink, which
// is set only around that call.
int ToSink(int c) {
  g_sink->push_back(static_cast<char>(c));
  return c;
}

// A string capability as the terminal is to receive it: padding ("$<5>")
// turned into pad characters or dropped, as the current terminal's speed and
// flow control ask.
std::string Output(const char* cap) {
  const std::string raw = Str(cap);
  if (raw.empty()) return raw;
  std::string out;
  g_sink = &out;
  tputs(raw.c_str(), 1, ToSink);
  g_sink = nullptr;
  return out;
}

std::string X(int scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

}  // namespace

const std::vector<TerminfoKey>& TerminfoKeyTable() {
  static const std::vector<TerminfoKey> table = {
      {"kcuu1", X(72)}, {"kcud1", X(80)},  {"kcub1", X(75)},  {"kcuf1", X(77)},  {"khome", X(71)},
      {"kend", X(79)},  {"kpp", X(73)},    {"knp", X(81)},    {"kich1", X(82)},  {"kdch1", X(83)},
      {"kcbt", X(15)},  {"kf1", X(59)},    {"kf2", X(60)},    {"kf3", X(61)},    {"kf4", X(62)},
      {"kf5", X(63)},   {"kf6", X(64)},    {"kf7", X(65)},    {"kf8", X(66)},    {"kf9", X(67)},
      {"kf10", X(68)},  {"kLFT5", X(115)}, {"kRIT5", X(116)}, {"kHOM5", X(119)}, {"kEND5", X(117)},
  };
  return table;
}

std::string TerminalRefusal(const char* term, const TerminalCaps& caps) {
  const std::string hint = " (set TERM to the terminal's type, for example xterm-256color)";
  if (term == nullptr || *term == '\0')
    return "TERM is not set: the terminal's type is unknown" + hint;
  const std::string name = "TERM=" + std::string(term);
  if (!caps.known) return name + ": terminal type not known to terminfo" + hint;
  if (!caps.cursorAddress)
    return name + ": this terminal cannot move the cursor, which a full-screen program needs" +
           hint;
  return {};
}

TerminalCaps ReadTerminalCaps(const char* term, int fd) {
  TerminalCaps caps;
  TERMINAL* saved = cur_term;
  int err = 0;
  if (setupterm(term, fd, &err) != OK) {
    // A failed lookup may still have changed the current terminal, so the caller's is put back.
    if (cur_term != saved) set_curterm(saved);
    return caps;
  }
  TERMINAL* mine = cur_term;
  caps.known = true;
  caps.cursorAddress = !Str("cup").empty();
  caps.enterCa = Output("smcup");
  caps.exitCa = Output("rmcup");
  caps.keypadOn = Output("smkx");
  caps.keypadOff = Output("rmkx");
  caps.cursorNormal = Output("cnorm");
  caps.clear = Output("clear");
  caps.colours = tigetnum("colors");
  caps.mouse = !Str("kmous").empty();
  caps.cursorShape = !Str("Ss").empty();
  for (const TerminfoKey& k : TerminfoKeyTable()) {
    std::string s = Str(k.cap);
    if (!s.empty()) caps.keys[k.cap] = std::move(s);
  }
  for (int n = 11; n <= 22; ++n) {
    const std::string cap = "kf" + std::to_string(n);
    std::string s = Str(cap.c_str());
    if (!s.empty()) caps.keys[cap] = std::move(s);
  }
  if (mine != saved) {
    // The old selection returns before the new one is freed, so cur_term is not left pointing at
    // freed memory. When both are the same, nothing is freed.
    set_curterm(saved);
    del_curterm(mine);
  }
  return caps;
}

}  // namespace vwk
