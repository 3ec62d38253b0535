/*
 * Compares the name the kit keeps with the one read back from the kernel, on the main thread and
 * on a worker.
 */
#include "base/threading/platform_thread.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

std::string KernelName(PlatformThreadId id) {
  std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(PlatformThreadTest, MainThreadKeepsTheProcessNameInTheKernel) {
  ASSERT_EQ(PlatformThread::CurrentId(), getpid()) << "gtest runs tests on the main thread";
  // Read before SetName, to have the value that must not change.
  std::string process_name = KernelName(getpid());
  PlatformThread::SetName("MainThread");
  EXPECT_EQ(PlatformThread::GetName(), "MainThread");
  EXPECT_EQ(KernelName(getpid()), process_name);
}

TEST(PlatformThreadTest, NamesAreKeptWholeAndPerThread) {
  std::string inside;
  std::string kernel;
  std::thread worker([&] {
    PlatformThread::SetName("Broadcast_IOThread");
    inside = PlatformThread::GetName();
    // Read while the worker still runs, because its entry under /proc/self/task goes away when it
    // ends.
    kernel = KernelName(PlatformThread::CurrentId());
  });
  worker.join();
  EXPECT_EQ(inside, "Broadcast_IOThread");
  // The 18 characters are cut to 15.
  EXPECT_EQ(kernel, "Broadcast_IOThr");
  EXPECT_NE(PlatformThread::GetName(), "Broadcast_IOThread");
}

}  // namespace
}  // namespace base
