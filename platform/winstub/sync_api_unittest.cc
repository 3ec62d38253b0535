/*
 * Checks named mutexes through the public handle calls, between processes and between threads. A
 * helper process opens and takes a mutex and reports each step as a line on its stdout, so reading
 * those lines also puts the two processes in step. Blocking is shown by short waits that must time
 * out, and hand-over by long ones that must succeed.
 */
#include "platform/winstub/sync_api.h"

#include <atomic>
#include <thread>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/test_helper/helper_process.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"

namespace winstub {
namespace {

constexpr char16_t kName[] = u"Local\\TovaniProcessSingletonStartup!";

class SyncApiTest : public ::testing::Test {
 protected:
  // Built before each test body and removed after it, so helpers started in the body inherit the
  // same runtime folder and see the same mutexes.
  ScopedTestFolders folders_;
};

TEST_F(SyncApiTest, TheNamedMutexIsExclusiveAcrossProcessesAndFreedByKill) {
  HelperProcess holder({"mutex", "Local\\TovaniProcessSingletonStartup!"});
  ASSERT_EQ(holder.ReadLine(), "existed 0");
  // The helper prints this only after its wait succeeded, so the mutex is surely held before we
  // open it.
  ASSERT_EQ(holder.ReadLine(), "owned");

  HANDLE mutex = CreateMutexW(nullptr, FALSE, kName);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);

  holder.Kill();  // never released: the kernel drops the lock with the process
  // Kill has already reaped the holder, and the wait reports WAIT_OBJECT_0, not WAIT_ABANDONED.
  EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);

  // Now we hold it, and a second process cannot take it.
  HelperProcess second({"mutex", "Local\\TovaniProcessSingletonStartup!"});
  EXPECT_EQ(second.ReadLine(), "existed 1");
  // Silence for 500 ms means the helper is still blocked in its wait; its "owned" line comes once
  // we release.
  EXPECT_EQ(second.ReadLine(500), "<timeout>");
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(second.ReadLine(), "owned");
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST_F(SyncApiTest, AMutexNoLongerOpenAnywhereIsNewAgain) {
  {
    HelperProcess holder({"mutex", "plain"});
    ASSERT_EQ(holder.ReadLine(), "existed 0");
    ASSERT_EQ(holder.ReadLine(), "owned");
  }  // killed: its handle is gone, its lock file stays
  // Takes ownership at once because the mutex counts as new, which is why the single ReleaseMutex
  // below succeeds.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"plain");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutexW(nullptr, FALSE, u"plain");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // "Local\" names the same per-user namespace as a plain name.
  HANDLE local = CreateMutexW(nullptr, FALSE, u"Local\\plain");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE h : {mutex, second, local})
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(SyncApiTest, TheOwnerMayTakeItAgainWhileOtherThreadsWait) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"recursive");
  ASSERT_NE(mutex, nullptr);
  HANDLE other_handle = CreateMutexW(nullptr, FALSE, u"recursive");
  ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(other_handle, 0), WAIT_OBJECT_0) << "same thread, same mutex";

  // Starting values that differ from the expected results, so the checks pass only if the thread
  // stored its own.
  std::atomic<DWORD> seen{1234};
  std::atomic<BOOL> released{TRUE};
  std::thread other([&] {
    seen = WaitForSingleObject(mutex, 30);
    released = ReleaseMutex(mutex);
  });
  other.join();
  EXPECT_EQ(seen.load(), WAIT_TIMEOUT);
  EXPECT_EQ(released.load(), FALSE) << "a thread that does not own it cannot release it";

  // Two waits, one through each handle, need two releases; the third finds no owner.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  std::thread taker([&] {
    seen = WaitForSingleObject(mutex, 10000);
    ReleaseMutex(mutex);
  });
  taker.join();
  EXPECT_EQ(seen.load(), WAIT_OBJECT_0);
  CloseHandle(other_handle);
  CloseHandle(mutex);
}

TEST_F(SyncApiTest, AClosedHandleIsInvalid) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(CloseHandle(mutex));
  EXPECT_FALSE(CloseHandle(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace winstub
