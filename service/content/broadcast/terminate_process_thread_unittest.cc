#include "service/content/broadcast/terminate_process_thread.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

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

// Deleting the watchdog before its delay drops the pending termination: the child outlives
// the delay by far and ends with a code of its own. Had the deletion left the termination in
// place, the child would end with code 0 and the watchdog's line after 100 ms.
TEST_F(TerminateProcessThreadDeathTest, DeletingTheWatchdogCancelsTheTermination) {
  EXPECT_EXIT(
      {
        auto watchdog = std::make_unique<TerminateProcessThread>(100 * 1000);
        if (!watchdog->IsRunning() || watchdog->thread_name() != "TerminateProcessThread")
          ::_exit(4);
        watchdog.reset();
        // A second one, deleted at once as well, shows the first left nothing behind.
        TerminateProcessThread(100 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::fprintf(stderr, "still alive\n");
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3), "still alive");
}

}  // namespace
}  // namespace content
