/*
 * Checks the order in which exit callbacks run, that each runs once, and that registering without
 * a manager is logged. Callbacks append letters to a string, which records their order.
 */
#include "base/at_exit.h"

#include <string>

#include "base/bind.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

void Append(void* text) { *static_cast<std::string*>(text) += "c"; }

TEST(AtExitManagerTest, CallbacksRunLastRegisteredFirstWhenTheManagerGoes) {
  std::string order;
  {
    AtExitManager exit_manager;
    AtExitManager::RegisterTask(Bind([](std::string* out) { *out += "a"; }, &order));
    AtExitManager::RegisterTask(Bind(
        [](std::string* out) {
          *out += "b";
          // Registered while the callbacks run: it runs in the same pass.
          AtExitManager::RegisterCallback(&Append, out);
        },
        &order));
    EXPECT_EQ(order, "");
  }
  // "b" was registered last and runs first. It pushes Append, which is now on top and adds "c"
  // before "a" gets its turn.
  EXPECT_EQ(order, "bca");
}

TEST(AtExitManagerTest, ProcessCallbacksNowRunsThemOnce) {
  // Declared before the manager, so it outlives any callback the manager's destructor might run.
  std::string order;
  AtExitManager exit_manager;
  AtExitManager::RegisterCallback(&Append, &order);
  AtExitManager::ProcessCallbacksNow();
  AtExitManager::ProcessCallbacksNow();
  EXPECT_EQ(order, "c");
}

TEST(AtExitManagerTest, RegisteringWithoutAManagerIsReported) {
  ScopedLogCapture capture;
  std::string order;
  AtExitManager::RegisterCallback(&Append, &order);
  EXPECT_EQ(capture.Count("without an AtExitManager"), 1u);
  EXPECT_EQ(order, "");
}

}  // namespace
}  // namespace base
