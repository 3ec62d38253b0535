/*
 * Checks opening, waiting for and ending processes against real ones: a helper program, the test
 * process itself and a forked child under another uid. Together the tests cover the access mask,
 * the id checks and the owner check.
 */
#include "platform/winstub/process_api.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/test_helper/helper_process.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"

namespace winstub {
namespace {

TEST(ProcessApiTest, AnOpenedProcessIsTerminatedAndWaitedFor) {
  ScopedTestFolders folders;
  HelperProcess helper({"mutex", "any"});  // blocks until its stdin ends
  // Reading this line first makes sure the helper is up and blocked before it is opened.
  ASSERT_EQ(helper.ReadLine(), "existed 0");

  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(helper.pid()));
  ASSERT_NE(process, nullptr);
  // A zero timeout only polls, which shows that the helper is still running.
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(process, 0));
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  // Reaped only now, so the wait above succeeded on an ended but unreaped child.
  const int status = helper.Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(TerminateProcess(process, 0)) << "an ended process cannot be ended again";
  EXPECT_TRUE(CloseHandle(process));
}

TEST(ProcessApiTest, AccessIsCheckedAndMissingProcessesFail) {
  // Opened with SYNCHRONIZE alone; the missing PROCESS_TERMINATE right is what keeps the next call
  // from killing the test itself.
  HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  EXPECT_FALSE(TerminateProcess(self, 0)) << "opened without PROCESS_TERMINATE";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(self);

  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // This id passes the range check but lies above the largest pid Linux hands out, so the failure
  // comes from the process lookup.
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x3FFFFFFF), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ProcessApiTest, AProcessOfAnotherUserCannotBeOpened) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to start a process as another user";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(65534) == 0)
      ::pause();
    ::_exit(1);
  }
  // The child changes its uid at once; until it has, it still counts as ours.
  HANDLE process = nullptr;
  // Up to 1000 tries with a pause of 1 ms each give the child about a second to change its uid;
  // the loop ends at the first refusal.
  for (int i = 0; i < 1000; ++i) {
    process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(child));
    if (!process)
      break;
    CloseHandle(process);
    ::usleep(1000);
  }
  EXPECT_EQ(process, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace winstub
