/*
 * Turns recorded keystrokes into a command and replaces the running process with the program it
 * names. CommandFromKeys yields text that can be passed to ExecHandOff, which splits it, looks up
 * the first word with FindHandOffProgram and calls execv. The lookup tries one given directory,
 * then falls back to FindInPath. No state is kept between calls, and a failed lookup is an empty
 * string, not an exception.
 */
#include "platform/handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vwk {

namespace {

// The regular-file test is needed because directories can pass the X_OK check too.
bool IsProgram(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string CommandFromKeys(const std::vector<std::string>& keys) {
  std::string command;
  for (const std::string& key : keys) {
    // Extended keys are longer than one character, so the size test ends the command at them.
    if (key.size() != 1 || key[0] == '\r') break;
    command += key;
  }
  return command;
}

std::string FindInPath(std::string_view name, std::string_view pathVariable) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  std::size_t start = 0;
  // With "/bin:/usr/bin" the entries start at 0 and 5; start then becomes 14, past the size of 13,
  // and the loop ends.
  while (start <= pathVariable.size()) {
    std::size_t end = pathVariable.find(':', start);
    if (end == std::string_view::npos) end = pathVariable.size();
    const std::string_view dir = pathVariable.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (IsProgram(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string FindHandOffProgram(std::string_view name, std::string_view ownDirectory,
                               std::string_view pathVariable) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  if (!ownDirectory.empty() && ownDirectory.front() == '/') {
    std::string candidate(ownDirectory);
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (IsProgram(candidate)) return candidate;
  }
  return FindInPath(name, pathVariable);
}

std::string OwnDirectory() {
  std::string buffer(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path off silently, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(n));
  const auto slash = buffer.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : buffer.substr(0, slash);
}

int ExecHandOff(const std::string& command, const std::vector<std::string>& arguments) {
  std::istringstream words(command);
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  if (args.empty()) return 0;
  args.insert(args.end(), arguments.begin(), arguments.end());
  const char* path = std::getenv("PATH");
  const std::string program = FindHandOffProgram(args[0], OwnDirectory(), path ? path : "");
  if (program.empty()) {
    std::fprintf(stderr, "%s: not found beside this program or in PATH\n", args[0].c_str());
    return 127;
  }
  // The pointers refer into args, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A successful execv discards buffered stdio output, so it is flushed first.
  std::fflush(nullptr);
  // A headless run's key script and screen dump are this program's: the
  // next one must neither replay the script nor write over the dump.
  unsetenv("VWK_KEYS");
  unsetenv("VWK_SCREEN");
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
  return 126;
}

}  // namespace vwk
