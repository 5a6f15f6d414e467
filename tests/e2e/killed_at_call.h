// A program killed by strace at the n-th of some system calls: the words
// that go before its own command line.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace vwk::test {

// The leak checker of the sanitizer build cannot run under strace (it stops
// the program with an error at its end, so a run past the last call would
// never be seen to finish): it is turned off for the traced program.
inline std::string WithoutLeakCheck() {
  const char* now = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (now != nullptr ? std::string(now) + ":" : "") +
         "detect_leaks=0";
}

// `calls` is strace's list ("rename,renameat,renameat2"); `n` counts from 1.
inline std::vector<std::string> KilledAtCall(const std::string& calls, int n) {
  return {"/usr/bin/strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-E",
          WithoutLeakCheck(),
          "-e",
          "trace=" + calls,
          "-e",
          "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(n)};
}

// The whole command line: the strace words, then the program's.
inline std::vector<std::string> KilledAtCall(const std::string& calls, int n,
                                             const std::vector<std::string>& command) {
  std::vector<std::string> words = KilledAtCall(calls, n);
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

}  // namespace vwk::test
