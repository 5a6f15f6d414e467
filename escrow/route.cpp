#include "escrow/route.h"

#include <array>
#include <vector>

#include "platform/cp437.h"
#include "platform/error.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"

namespace vwk::escrow {

namespace {

// MM-DD-YY.RPT from today's date.
std::string DefaultReportName(Pc& pc) {
  const std::string date = DATETEXT(pc);  // MM-DD-YYYY
  return date.substr(0, 6) + date.substr(date.size() - 2) + ".RPT";
}

}  // namespace

int FreeChannel(const Pc& pc) {
  // Channel 0 is not tried, because 0 is the answer for "none free".
  for (int channel = 1; channel < Pc::kChannels; ++channel) {
    if (!IsOpen(pc, channel)) return channel;
  }
  return 0;
}

void ROUTE(Pc& pc, std::string& destination, int& channel, std::int64_t sizeNeeded,
           std::string& message, const ColourSet& display, VertMenuState& menu) {
  std::vector<std::int16_t> saved(80 * 25);
  SAVEBOX(pc, 1, 1, 25, 80, saved);
  channel = FreeChannel(pc);

  std::array<std::string, 5> items{"", "Exit this routine.", "Screen output.", "Disk file output.",
                                   ""};
  // A printer that is attached but not ready stays on the menu and says so
  // when chosen, rather than vanishing without a word.
  if (destination != "No Printer") items[4] = "Printer output.";

  int choice = 1;
  for (;;) {
    CLS(pc);
    LOCATE(pc, 12, 40 - static_cast<int>(message.size()) / 2);
    PRINTATR(pc, message, display.MenuHiliteColour);
    LOCATE(pc, 14, 38 - static_cast<int>(std::string_view("Disk file output.").size()) / 2);
    MOUSESHO(pc);
    int bottom = 20;
    int mode = 0;
    std::string key;
    VERTMENU(pc, items, choice, 18, bottom, key, mode, display, menu);
    MOUSEHID(pc);
    if (key == "\x1b") choice = 1;

    if (choice == 1) {
      destination = "EXIT";
      message = "EXIT";
      RESTBOX(pc, 1, 1, 25, 80, saved);
      return;
    }
    if (choice == 2) {
      message = "O.K.";
      destination = "CON";
      RESTBOX(pc, 1, 1, 25, 80, saved);
      return;
    }
    if (choice == 3) {
      const char letter = static_cast<char>(CURDRIVE(pc));
      if (sizeNeeded > FREESPC(pc, std::string(1, letter))) {
        message = std::string("  Not enough space on drive ") + letter + ": for file.  ";
        continue;
      }
      LOCATE(pc, 20, 18);
      CURSOR(pc, true);
      PRINT(pc, " File specification for the output file? ", false);
      destination = TrimBlanks(LINEINPUT(pc));
      if (destination.empty()) destination = DefaultReportName(pc);
      if (FEXISTS(pc, destination)) {
        message = "  " + destination + " allready existes.  ";
        continue;
      }
      if (!VALIDFN(destination)) {
        message = "  " + destination + " is Not a valid file name.  ";
        continue;
      }
      // Created new, never through an existing name: a dangling symbolic
      // link or a file made since the test above is refused the same way.
      try {
        OpenNewFile(pc, channel, destination);
      } catch (const DosError& e) {
        if (e.number() != err::kFileAlreadyExists) throw;
        message = "  " + destination + " allready existes.  ";
        continue;
      }
      message = "O.K.";
      RESTBOX(pc, 1, 1, 25, 80, saved);
      return;
    }
    if (choice == 4 && !items[4].empty()) {
      if (!PRNREADY(pc, 1)) {
        message = "  Printer not ready.  ";
        continue;
      }
      destination = "PRN";
      message = "O.K.";
      RESTBOX(pc, 1, 1, 25, 80, saved);
      return;
    }
  }
}

}  // namespace vwk::escrow
