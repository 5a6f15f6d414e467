#include "VWK-DB/control/error_handler.h"

#include <cctype>
#include <string_view>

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

// The message on row 25 from column 2, with the detail after it where the
// row has room; column 80 is blanked in the message's colours so that no
// character of the screen before stays beside it.
void ShowMessage(Pc& pc, const std::string& message, std::string_view detail, int attr) {
  const std::string text = WithDetail(message, detail);
  LOCATE(pc, 25, 2);
  if (attr == kKeepAttr) {
    PRINT(pc, text.substr(0, 78), false);
    attr = pc.screen.attrAt(0, 24, 78);
  } else {
    PRINTATR(pc, text.substr(0, 78), attr);
  }
  LOCATE(pc, 25, 80);
  PRINTATR(pc, " ", attr);
}

// A message of the first five, in the current colours.
void ShowPlain(Pc& pc, const char* text, std::string_view detail, int cursorCol) {
  ShowMessage(pc, text, detail, kKeepAttr);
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

std::string ErrorDetail(const DosError& e) {
  std::string_view what = e.what();
  const std::string text = std::string(ErrorText(e.number())) + ": ";
  if (what.substr(0, text.size()) != text) return {};
  what.remove_prefix(text.size());
  // "<name>: <reason>" as the host layer gives it, or a bare name (a host
  // path or a DOS name), which gets the error's own text as its reason.
  std::string_view name = what;
  std::string reason;
  if (const auto colon = what.find(": "); colon != std::string_view::npos) {
    name = what.substr(0, colon);
    reason = std::string(what.substr(colon + 2));
  } else {
    reason = ErrorText(e.number());
    if (!reason.empty()) {
      reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    }
  }
  if (const auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) {
    name.remove_prefix(cut + 1);
  }
  if (name.empty() || name == "handle") return {};
  return std::string(name) + ": " + reason;
}

std::string WithDetail(std::string_view message, std::string_view detail) {
  std::string text(message);
  text.resize(78, ' ');
  std::size_t end = message.find_last_not_of(' ');
  end = end == std::string_view::npos ? 0 : end + 1;
  if (detail.empty()) return text;
  const std::size_t at = end + 2;  // two blanks after the message
  auto fits = [&](std::string_view d) { return at + d.size() <= 78; };
  std::string_view shown = detail;
  if (!fits(shown)) shown = detail.substr(0, detail.find(": "));  // the name alone
  if (!fits(shown)) return text;
  text.replace(at, shown.size(), shown);
  return text;
}

bool AskAbortRetry(Session& s, int number, std::string_view detail) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  PLAY(pc, "L64O3AFA");
  const char* text = number == err::kDiskNotReady       ? kNotReady
                     : number == err::kSharingViolation ? kInUse
                                                        : kDiskFull;
  ShowPlain(pc, text, detail, number == err::kDiskNotReady ? 50 : 3);
  return WaitAbortRetry(pc) == 'R';
}

Next HandleError(Session& s, int number, std::string_view detail) {
  DbState& db = s.db;
  Pc& pc = db.pc;
  PLAY(pc, "L64O3AFA");
  switch (number) {
    case err::kBadFileNameOrNumber:
    case err::kFileNotFound:
    case err::kBadFileName:
      ShowPlain(pc, kBadFile, detail, 3);
      return Next::kApplicationDialog;
    case err::kDiskFull:
    case err::kDiskNotReady:
      ShowPlain(pc, number == err::kDiskNotReady ? kNotReady : kDiskFull, detail,
                number == err::kDiskNotReady ? 50 : 3);
      WaitAbortRetry(pc);
      return Next::kMainMenu;
    case err::kOutOfMemory:
      db.LookupList.resize(1, 1);
      ShowPlain(pc, kNoMemory, {}, 3);
      WaitKey(pc);
      return Next::kMainMenu;
    case err::kPathNotFound:
      ShowPlain(pc, kBadPath, detail, 3);
      return Next::kDirectoryPrompt;
    default:
      CloseAll(pc);
      db.FormOpen = 0;
      ShowMessage(pc, ErrorMessage(number), detail, 0x70);
      // The host's reason does not fit after the message: the whole detail
      // stands on row 24 above it (the main menu draws the screen anew).
      if (WithDetail(ErrorMessage(number), detail).find(detail) == std::string::npos) {
        std::string line(detail.substr(0, 78));
        line.resize(78, ' ');
        LOCATE(pc, 24, 2);
        PRINTATR(pc, line, 0x70);
      }
      LOCATE(pc, 25, 59);
      WaitKey(pc);
      return Next::kMainMenu;
  }
}

}  // namespace vwk
