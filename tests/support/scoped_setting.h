// A setting (environment variable) for the length of one scope; the value it
// had before, or its absence, comes back at the end.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vwk::test {

class ScopedSetting {
 public:
  ScopedSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedSetting() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Readers and saves give up after this long in the tests that wait for a
// refusal, instead of the users' two seconds.
inline constexpr const char* kShortLevelWaitMs = "50";

}  // namespace vwk::test
