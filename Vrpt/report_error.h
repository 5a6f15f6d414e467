// What every failure of the report program is thrown as: a definition
// fault as "FILE:line: message", others naming the file concerned.
#pragma once

#include <stdexcept>
#include <string>

namespace vwk::report {

struct ReportError : std::runtime_error {
  explicit ReportError(const std::string& text) : std::runtime_error(text), message(text) {}
  std::string message;
  // The fault is in what the command line gave (a --where criterion), not
  // in a file: the program's misuse status.
  bool commandLine = false;
};

// A fault of a definition item at `line` of `path`; line 0 is an item given
// on the command line, an empty path a definition made in memory.
[[noreturn]] inline void Fail(const std::string& path, int line, const std::string& message) {
  const std::string where = path.empty() ? std::string("(definition)") : path;
  throw ReportError{where + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                    message};
}

}  // namespace vwk::report
