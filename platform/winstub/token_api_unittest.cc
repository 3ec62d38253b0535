/*
 * Tests that enabling a privilege works from opening the token to closing it, that an unknown
 * privilege name is refused, and that the dialog calls answer at once.
 */
#include "platform/winstub/token_api.h"

#include "gtest/gtest.h"
#include "platform/winstub/dialog_api.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/sync_api.h"

namespace {

// The service enables a privilege and only logs when that fails; here it has to succeed.
TEST(TokenApiTest, EnablingAKnownPrivilegeSucceedsAndUnknownNamesFail) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeIncreaseBasePriorityPrivilege",
                                    &privileges.Privileges[0].Luid));
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // A leftover error is planted first, so the later ERROR_SUCCESS check proves that
  // AdjustTokenPrivileges sets the last error itself and does not merely return TRUE.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_TRUE(
      AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(token));

  LUID luid{};
  // The failing lookup must also set its own error, since the last one checked was ERROR_SUCCESS.
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeMadeUpPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

TEST(TokenApiTest, DialogsNeverBlockWithoutADialogProgram) {
  EXPECT_EQ(MessageBoxW(nullptr, u"wait for debug!", u"notice", MB_OK), IDOK);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  EXPECT_TRUE(InitCommonControlsEx(&controls));
  // Only the size changes between the two calls, so the refusal can come from nothing else.
  controls.dwSize = 0;
  EXPECT_FALSE(InitCommonControlsEx(&controls));
}

}  // namespace
