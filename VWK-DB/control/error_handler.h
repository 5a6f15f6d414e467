// The forms database's one error handler: an alert, a message on row 25, and
// where the program goes on (retry, main menu, directory prompt, application
// dialog).
#pragma once

#include <string>
#include <string_view>

#include "VWK-DB/control/program_flow.h"
#include "VWK-DB/control/session.h"
#include "platform/error.h"

namespace vwk {

// The row-25 message for an error number (78 characters, or the system
// error text for numbers without a message of their own).
std::string ErrorMessage(int number);

// Answers an error that reached a resumption point: sounds the alert, shows
// the message, waits where the message asks for a key, and tells where to
// go on. 61 and 71 ask "Abort or Retry?"; here both answers lead to the main
// menu because the failed operation is no longer running (writes retry in
// place through AskRetry).
// `detail` (see ErrorDetail) follows the message where the row has room.
Next HandleError(Session& s, int number, std::string_view detail = {});

// What the host said about a failure, for the user: "<file name>: <reason>"
// (the last component of the name only), or "" when it names no file.
std::string ErrorDetail(const DosError& e);

// A row-25 message (78 characters) with the detail two blanks after its
// text when it fits, else the file name alone when that fits, else nothing.
std::string WithDetail(std::string_view message, std::string_view detail);

// The question of 61, 71 and 32 for a write that can be repeated, with the
// detail (the file) after it where the row has room: true = Retry.
bool AskAbortRetry(Session& s, int number, std::string_view detail = {});

}  // namespace vwk
