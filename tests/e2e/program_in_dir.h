// A program run in a folder of its own, as a user starts it there: the
// harness's settings cleared, standard input empty, its output in files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace vwk::test {

// Runs a program in `dir`: its wait status (and a test failure when it did
// not end within a minute); output in `tag`.out and `tag`.err and, with
// keys, its screens in `tag`.screen.
inline int RunIn(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 const std::string& tag, const std::string& keys = "") {
  if (!keys.empty()) std::ofstream(dir / (tag + ".keys"), std::ios::binary) << keys;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const char* v : {"VWK_PRINTER", "VWK_SYNC", "VWK_ROWS", "VWK_CLOCK"}) unsetenv(v);
    if (!keys.empty()) {
      setenv("VWK_KEYS", (dir / (tag + ".keys")).c_str(), 1);
      setenv("VWK_SCREEN", (dir / (tag + ".screen")).c_str(), 1);
      setenv("VWK_NOMOUSE", "1", 1);
      setenv("VWK_QUIET", "1", 1);
    }
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open((dir / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open((dir / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::optional<int> ws = WaitWithin(pid, 60);
  if (!ws) ADD_FAILURE() << tag << " did not end within a minute";
  return ws.value_or(-1);
}

}  // namespace vwk::test
