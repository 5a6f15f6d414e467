#include "platform/temporary_names.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <limits>

namespace vwk::temporary {

namespace {

// A positive decimal number filling `digits` exactly.
std::optional<long> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Whether pid can be a process's id here. A larger number, cut down to one,
// would stand for another process (or, negative, a process group), and a
// file must never be taken for an ended program's on such a guess.
bool FitsPid(long pid) {
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max();
}

}  // namespace

std::string Name(std::string_view base, long pid, unsigned n) {
  return std::string(base) + ".$" + std::to_string(pid) + "-" + std::to_string(n);
}

std::optional<Temporary> Owner(std::string_view name) {
  const std::size_t mark = name.rfind(".$");
  if (mark != std::string_view::npos && mark > 0) {
    const std::string_view tail = name.substr(mark + 2);
    const std::size_t dash = tail.find('-');
    if (dash != std::string_view::npos && Number(tail.substr(dash + 1))) {
      if (const auto pid = Number(tail.substr(0, dash))) {
        if (!FitsPid(*pid)) return std::nullopt;
        return Temporary{std::string(name.substr(0, mark)), *pid};
      }
    }
  }
  const std::size_t tmp = name.rfind(".tmp");
  if (name.size() > 1 && name[0] == '.' && tmp != std::string_view::npos && tmp > 1) {
    std::string_view tail = name.substr(tmp + 4);
    if (const std::size_t dash = tail.find('-'); dash != std::string_view::npos) {
      if (!Number(tail.substr(dash + 1))) return std::nullopt;
      tail = tail.substr(0, dash);
    }
    if (const auto pid = Number(tail); pid && FitsPid(*pid))
      return Temporary{std::string(name.substr(1, tmp - 1)), *pid};
  }
  return std::nullopt;
}

bool ProcessGone(long pid) {
  if (!FitsPid(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace vwk::temporary
