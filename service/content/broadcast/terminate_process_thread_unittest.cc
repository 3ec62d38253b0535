#include "service/content/broadcast/terminate_process_thread.h"

#include <unistd.h>

#include <memory>

#include "gtest/gtest.h"

namespace content {
namespace {

class TerminateProcessThreadDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A watchdog that is never deleted ends the process with exit code 0, with its line in the
// log. The child waits forever, so only the watchdog can end it.
TEST_F(TerminateProcessThreadDeathTest, AWatchdogLeftAloneEndsTheProcessWithCodeZero) {
  EXPECT_EXIT(
      {
        TerminateProcessThread watchdog(100 * 1000);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(0),
      "TerminateProcess Current Process! There is deadlock occurred!");
}

// Deleting the watchdog before its delay drops the pending termination: this process goes on.
TEST(TerminateProcessThreadTest, DeletingTheWatchdogCancelsTheTermination) {
  auto watchdog = std::make_unique<TerminateProcessThread>(3 * 1000 * 1000);
  EXPECT_TRUE(watchdog->IsRunning());
  EXPECT_EQ(watchdog->thread_name(), "TerminateProcessThread");
  watchdog.reset();
  // A second one, deleted at once as well, shows the first left nothing behind.
  TerminateProcessThread second(3 * 1000 * 1000);
  SUCCEED();
}

}  // namespace
}  // namespace content
