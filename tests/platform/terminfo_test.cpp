/*
 * Checks what ReadTerminalCaps yields for a vt100 and which terminals TerminalRefusal turns away.
 * In the second test the capabilities are read first and then handed, with the same terminal name,
 * to TerminalRefusal, whose empty result means accepted. Both tests lean on the terminfo
 * descriptions installed on the machine.
 */
#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include <string>

namespace vwk {
namespace {

// Strings read from terminfo are ready to send: no "$<n>" padding text left.
TEST(Terminfo, PaddingIsInterpretedNotSent) {
  const TerminalCaps vt100 = ReadTerminalCaps("vt100", -1);
  if (!vt100.known) GTEST_SKIP() << "no vt100 description installed";
  // vt100: clear=\E[H\E[J$<50>, smkx/rmkx without padding.
  EXPECT_EQ(vt100.clear.rfind("\x1b[H\x1b[J", 0), 0u) << vt100.clear;
  for (const std::string* s : {&vt100.clear, &vt100.enterCa, &vt100.exitCa, &vt100.keypadOn,
                               &vt100.keypadOff, &vt100.cursorNormal})
    EXPECT_EQ(s->find("$<"), std::string::npos) << *s;
  EXPECT_EQ(vt100.keypadOn, "\x1b[?1h\x1b=");
  EXPECT_TRUE(vt100.cursorAddress);
}

// A full-screen program refuses a terminal it cannot drive, naming TERM.
TEST(Terminfo, RefusesTerminalsWithoutCursorAddressing) {
  struct Case {
    const char* term;
    const char* says;  // "" = accepted
  };
  const Case cases[] = {
      {nullptr, "TERM is not set"},
      {"", "TERM is not set"},
      {"dumb", "TERM=dumb: this terminal cannot move the cursor"},
      {"vwk-no-such-terminal", "TERM=vwk-no-such-terminal: terminal type not known"},
      {"vt100", ""},
      {"xterm-256color", ""},
  };
  for (const Case& c : cases) {
    const std::string term = c.term ? c.term : "(unset)";
    // A null or empty name never goes to ReadTerminalCaps; default capabilities take their place,
    // and the refusal has to say that TERM is not set.
    const TerminalCaps caps = (c.term && *c.term) ? ReadTerminalCaps(c.term, -1) : TerminalCaps{};
    // Accepted cases need an installed description, so its absence is reported as such and not as
    // a wrong refusal.
    if (*c.says == '\0' && !caps.known) {
      ADD_FAILURE() << term << ": no description installed";
      continue;
    }
    const std::string refusal = TerminalRefusal(c.term, caps);
    if (*c.says == '\0') {
      EXPECT_EQ(refusal, "") << term;
    } else {
      EXPECT_EQ(refusal.rfind(c.says, 0), 0u) << term << ": " << refusal;
      EXPECT_NE(refusal.find("set TERM"), std::string::npos) << refusal;
    }
  }
}

}  // namespace
}  // namespace vwk
