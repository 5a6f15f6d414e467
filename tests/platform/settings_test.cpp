#include "platform/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_setting.h"

namespace vwk {
namespace {

using std::chrono::milliseconds;

// Whole milliseconds only: anything else, or nothing, leaves the default,
// so a typo never turns a two-second wait into none.
TEST(Settings, MillisecondsOrTheDefault) {
  const struct {
    const char* value;  // nullptr: unset
    long long want;
  } cases[] = {
      {nullptr, 2000},    {"50", 50},           {"0", 0},
      {"", 2000},         {"12x", 2000},        {"-5", 2000},
      {" 50", 2000},      {"1.5", 2000},        {"86400000", 86400000},
      {"86400001", 2000}, {"9999999999", 2000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value == nullptr) {
      ::unsetenv("VWK_TEST_WAIT_MS");
      EXPECT_EQ(MillisecondsSetting("VWK_TEST_WAIT_MS", milliseconds{2000}).count(), c.want);
      continue;
    }
    const test::ScopedSetting s("VWK_TEST_WAIT_MS", c.value);
    EXPECT_EQ(MillisecondsSetting("VWK_TEST_WAIT_MS", milliseconds{2000}).count(), c.want);
  }
}

}  // namespace
}  // namespace vwk
