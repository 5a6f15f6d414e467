// The names of temporary files: a new version of a file is written under
// "<name>.$<pid>-<n>" beside it (pid: the writing program's process, n: a
// count of its own), then renamed over it. Never an 8.3 name, so no DOS
// listing shows one; recognisable, so that a temporary whose program has
// ended (killed mid-write) can be told from one still being written and
// removed by whoever finds it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vwk::temporary {

// "<base>.$<pid>-<n>".
std::string Name(std::string_view base, long pid, unsigned n);

struct Temporary {
  std::string base;  // the name of the file it stands for
  long pid = 0;      // the program writing it
};
// Whose temporary the entry `name` (a name in a folder, no path) is, when it
// is one. Also recognised: ".<base>.tmp<pid>" and ".<base>.tmp<pid>-<n>",
// the names earlier versions of the report program used. A number too large
// for a process id makes no temporary's name.
std::optional<Temporary> Owner(std::string_view name);

// Whether no process of that number runs now (a process of another user
// counts as running, and so does a number no process id can be).
bool ProcessGone(long pid);

}  // namespace vwk::temporary
