// Planning a build's changes to forms that hold records, when the folder
// beside them cannot be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/host_files.h"
#include "services/pc.h"
#include "tests/support/fake_device.h"
#include "tests/tools/tools_support.h"
#include "tools/vwkforms/maintenance/form_changes.h"

namespace vwk::test {
namespace {

using BuildPlanTest = ToolDir;

// The old screen of a form is looked for in the libraries beside it; a
// folder that cannot be listed (here: no file descriptor left to list it
// with) stops the plan with an error naming the folder, not a plan made
// without the old field names.
TEST_F(BuildPlanTest, AFolderThatCannotBeListedIsAnErrorNamingIt) {
#ifdef VWK_SANITIZE
  GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own to check calls";
#endif
  const std::string a = Dir("a");
  auto r = Vwkforms({"build", SamplesDir() + "/contacts/CONTACTS.src", "-o", a});
  ASSERT_EQ(r.status, 0) << r.err;
  WriteText("a/CALLS.DAT", "");
  const Bytes frm = Read("a/CALLS.FRM");
  const std::map<std::string, Bytes> files = {{a + "/CALLS.FRM", frm}};
  FakeDevice device;
  HostFiles host;
  Pc pc{device, host};
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  std::string message;
  bool planned = false;
  try {
    forms::PlanBuildChanges(pc, files, {});
    planned = true;
  } catch (const forms::ToolError& e) {
    message = e.message;
  } catch (const DosError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_FALSE(planned);
  EXPECT_NE(message.find(a + ": the folder cannot be listed"), std::string::npos) << message;
}

}  // namespace
}  // namespace vwk::test
