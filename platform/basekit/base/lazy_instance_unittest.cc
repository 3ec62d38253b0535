/*
 * Checks both kinds of lazy instance by counting constructor and destructor runs in two atomics
 * the tests share. An AtExitManager in an inner scope stands in for process exit: leaving the
 * scope runs the callbacks registered with it.
 */
#include "base/lazy_instance.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};

struct Registry {
  Registry() { g_constructed.fetch_add(1); }
  ~Registry() { g_destroyed.fetch_add(1); }
  int slots[2] = {0, 0};
};

LazyInstance<Registry> g_registry = LAZY_INSTANCE_INITIALIZER;
LazyInstance<Registry>::Leaky g_leaky_registry = LAZY_INSTANCE_INITIALIZER;

TEST(LazyInstanceTest, ThreadsAskingAtOnceGetOneInstanceDestroyedAtExit) {
  // The counters are global, so each test starts them from zero.
  g_constructed = 0;
  g_destroyed = 0;
  {
    AtExitManager exit_manager;
    std::vector<std::thread> threads;
    std::vector<Registry*> seen(8);
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&seen, i] { seen[i] = g_registry.Pointer(); });
    for (auto& thread : threads) thread.join();
    for (Registry* pointer : seen) EXPECT_EQ(pointer, seen[0]);
    EXPECT_EQ(g_constructed.load(), 1);
    EXPECT_EQ(g_destroyed.load(), 0);
  }
  EXPECT_EQ(g_destroyed.load(), 1);
  // Asked for again after its destruction, it is made anew.
  AtExitManager exit_manager;
  // OnExit put the state back to 0, so this call constructs a second Registry in the same storage.
  g_registry.Get().slots[0] = 1;
  EXPECT_EQ(g_constructed.load(), 2);
}

TEST(LazyInstanceTest, LeakyInstanceSurvivesTheAtExitManager) {
  g_constructed = 0;
  g_destroyed = 0;
  {
    AtExitManager exit_manager;
    g_leaky_registry.Get().slots[1] = 7;
  }
  EXPECT_EQ(g_destroyed.load(), 0);
  EXPECT_EQ(g_leaky_registry.Get().slots[1], 7);
  EXPECT_EQ(g_constructed.load(), 1);
}

}  // namespace
}  // namespace base
