#include "VWK-DB/control/error_handler.h"

#include <cctype>

#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"

namespace vwk {

namespace {

constexpr const char* kBadFile =
    "BAD FILE NAME or FILE NOT FOUND!  Select another file or escape.              ";
constexpr const char* kDiskFull =
    "DISK FULL or TOO MANY FILES!  Abort or Retry?  (A/R)                          ";
constexpr const char* kNoMemory =
    "This Application requires too much space for this computer                    ";
constexpr const char* kNotReady =
    "DISK DRIVE NOT READY!  Abort or Retry?  (A/R)                                 ";
// Not a message of the original program: another program has the form open.
constexpr const char* kInUse =
    "FILE IN USE by another program!  Abort or Retry?  (A/R)                       ";
constexpr const char* kBadPath =
    "BAD PATH NAME!                                                                ";

// A message of the first five, in the current colours from row 25, column 2.
void ShowPlain(Pc& pc, const char* text, int cursorCol) {
  LOCATE(pc, 25, 2);
  PRINT(pc, text, false);
  LOCATE(pc, 25, cursorCol);
}

int WaitAbortRetry(Pc& pc) {
  for (;;) {
    const std::string key = WaitKey(pc);
    if (key.size() != 1) continue;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (c == 'R' || c == 'A') return c;
  }
}

}  // namespace

std::string ErrorMessage(int number) {
  switch (number) {
    case err::kBadFileNameOrNumber:
    case err::kFileNotFound:
    case err::kBadFileName:
      return kBadFile;
    case err::kDiskFull:
      return kDiskFull;
    case err::kOutOfMemory:
      return kNoMemory;
    case err::kDiskNotReady:
      return kNotReady;
    case err::kPathNotFound:
      return kBadPath;
    default: {
      const std::string digits =
          number >= 0 ? " " + std::to_string(number) : std::to_string(number);
      return "A system Error Occurred, #" + digits +
             ".  Press a key to continue.                     ";
    }
  }
}

bool AskAbortRetry(Session& s, int number) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  PLAY(pc, "L64O3AFA");
  const char* text = number == err::kDiskNotReady       ? kNotReady
                     : number == err::kSharingViolation ? kInUse
                                                        : kDiskFull;
  ShowPlain(pc, text, number == err::kDiskNotReady ? 50 : 3);
  return WaitAbortRetry(pc) == 'R';
}

Next HandleError(Session& s, int number) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  PLAY(pc, "L64O3AFA");
  switch (number) {
    case err::kBadFileNameOrNumber:
    case err::kFileNotFound:
    case err::kBadFileName:
      ShowPlain(pc, kBadFile, 3);
      return Next::kApplicationDialog;
    case err::kDiskFull:
    case err::kDiskNotReady:
      ShowPlain(pc, number == err::kDiskNotReady ? kNotReady : kDiskFull,
                number == err::kDiskNotReady ? 50 : 3);
      WaitAbortRetry(pc);
      return Next::kMainMenu;
    case err::kOutOfMemory:
      db.LookupList.resize(1, 1);
      ShowPlain(pc, kNoMemory, 3);
      WaitKey(pc);
      return Next::kMainMenu;
    case err::kPathNotFound:
      ShowPlain(pc, kBadPath, 3);
      return Next::kDirectoryPrompt;
    default:
      CloseAll(pc);
      db.FormOpen = 0;
      LOCATE(pc, 25, 2);
      PRINTATR(pc, ErrorMessage(number), 0x70);
      LOCATE(pc, 25, 59);
      WaitKey(pc);
      return Next::kMainMenu;
  }
}

}  // namespace vwk
