/*
 * Covers the parts of the registration code that start no program: the choice of the shell verb
 * and the check for a missing file.
 */
#include "service/content/register/registration_programs.h"

#include "gtest/gtest.h"
#include "platform/winstub/win32.h"

namespace content {
namespace {

TEST(RegistrationProgramsTest, TheVerbFollowsTheWindowsVersion) {
  // Versions 5 and 6 stand on either side of the limit.
  EXPECT_EQ(std::u16string(ShellVerbFor(5)), u"open") << "Windows XP";
  EXPECT_EQ(std::u16string(ShellVerbFor(6)), u"runas") << "Vista and Windows 7";
  EXPECT_EQ(std::u16string(ShellVerbFor(10)), u"runas");
  EXPECT_EQ(std::u16string(ShellVerbFor(std::nullopt)), u"runas") << "this system";
}

TEST(RegistrationProgramsTest, AMissingFileStartsNothing) {
  // Clears the error first, so that the code read below must come from this call.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(RegisterComServer(base::FilePath("/nonexistent/quillet.so"), true));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace content
