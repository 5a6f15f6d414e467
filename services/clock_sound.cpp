// Time of day, the monotonic clock for deadlines, the bell and music strings.
#include <cstdio>

#include "services/devices.h"

namespace vwk {

namespace {

// Formats the current date and time as text, and passes timer, bell and music calls straight on to
// pc.device. DATETEXT and TIMETEXT share this helper, which pads with zeros: 3, 7, 2024 with '-'
// and width 4 gives "03-07-2024".
std::string TwoDigitGroups(int a, int b, int c, char sep, int lastWidth) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%0*d", a % 100, sep, b % 100, sep, lastWidth,
                c % (lastWidth == 4 ? 10000 : 100));
  return text;
}

}  // namespace

double TIMER(Pc& pc) {
  return pc.device.localTime().secondsSinceMidnight;
}

double Monotonic(Pc& pc) {
  return pc.device.monotonic();
}

std::string DATETEXT(Pc& pc) {
  // All three fields come from one reading, so the text cannot mix two moments.
  const LocalTime t = pc.device.localTime();
  return TwoDigitGroups(t.month, t.day, t.year, '-', 4);
}

std::string TIMETEXT(Pc& pc) {
  const LocalTime t = pc.device.localTime();
  return TwoDigitGroups(t.hour, t.minute, t.second, ':', 2);
}

void BEEP(Pc& pc) {
  pc.device.bell();
}

void PLAY(Pc& pc, std::string_view music) {
  pc.device.play(music);
}

}  // namespace vwk
