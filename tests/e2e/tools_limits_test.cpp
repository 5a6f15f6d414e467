// vwkforms under a file size limit: the write that passes the limit fails
// as a write does (the program is not ended by the signal), and a pack
// stops with a message, the old files and nothing of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/harness.h"
#include "tests/tools/shop_fixture.h"

namespace vwk::test {
namespace {

class ToolLimits : public ShopDir {};

TEST_F(ToolLimits, APackBeyondTheFileSizeLimitFailsCleanly) {
  const std::string program = std::string(VWK_BINARY_DIR) + "/bin/vwkforms";
  ASSERT_TRUE(fs::exists(program)) << "vwkforms is built with the tests";
  const auto before = Snapshot();
  const std::string app = App(), out = Path("out"), err = Path("err");
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{100, 100};  // TOWNS.PK# fits (69 bytes), PEOPLE.PK# (230) does not
    setrlimit(RLIMIT_FSIZE, &limit);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    execl(program.c_str(), program.c_str(), "pack", app.c_str(), "TOWNS",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::optional<int> ws = WaitWithin(pid, 60);
  ASSERT_TRUE(ws.has_value()) << "vwkforms did not end within a minute";
  ASSERT_TRUE(WIFEXITED(*ws)) << "ended by signal " << WTERMSIG(*ws);
  EXPECT_EQ(WEXITSTATUS(*ws), 1);
  EXPECT_NE(ReadText("err").find("PEOPLE.PK#"), std::string::npos) << ReadText("err");
  EXPECT_EQ(Snapshot(), before);  // the old files, and no .PK# or .PK$ left
}

}  // namespace
}  // namespace vwk::test
