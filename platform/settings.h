// Settings of a program's timing read from the environment, for the waits
// that tests shorten (a test then waits milliseconds where a user waits the
// default). Each reading sees the environment as it is now.
#pragma once

#include <chrono>

namespace vwk {

// The setting `name` as a whole number of milliseconds (digits only, at most
// a day); `fallback` when it is unset or anything else.
std::chrono::milliseconds MillisecondsSetting(const char* name, std::chrono::milliseconds fallback);

}  // namespace vwk
