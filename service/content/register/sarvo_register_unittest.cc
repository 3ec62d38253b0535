/*
 * Runs the policy in this process on module files placed in a fresh temporary folder per test. The
 * fixture module records each export called, with its path, in the file named by
 * WINSTUB_TEST_MODULE_LOG, and the tests compare that record.
 */
#include "service/content/register/sarvo_register.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace content {
namespace {

namespace fs = std::filesystem;

class SarvoRegisterTest : public ::testing::Test {
 protected:
  SarvoRegisterTest() {
    // An array, not a pointer to the literal, since mkdtemp writes the chosen name over the X's.
    char dir[] = "/tmp/sarvo-register-XXXXXX";
    folder_ = ::mkdtemp(dir) ? dir : "";
    ::setenv("WINSTUB_TEST_MODULE_LOG", (folder_ + "/calls").c_str(), 1);
  }
  ~SarvoRegisterTest() override {
    ::unsetenv("WINSTUB_TEST_MODULE_LOG");
    fs::remove_all(folder_);
  }
  std::string Calls() const {
    // If no export ran there is no such file; the stream then fails to open and the result is
    // empty.
    std::ifstream in(folder_ + "/calls");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
};

TEST_F(SarvoRegisterTest, TheModulesOwnExportsRunInThisProcess) {
  const std::string target = folder_ + "/sarvo.so";
  fs::copy_file(WINSTUB_TEST_MODULE, target);
  SarvoRegister policy;
  policy.Register(base::FilePath(target));
  policy.Unregister(base::FilePath(target));
  EXPECT_EQ(Calls(), "InstallPlugin " + target + "\nUnInstallPlugin " + target + "\n");
}

TEST_F(SarvoRegisterTest, AModuleThatDoesNotLoadIsLoggedOnRegistrationOnly) {
  const std::string corrupt = folder_ + "/sarvo.so";
  // The ELF magic followed mostly by 0xff bytes: the file exists but cannot be loaded, which gives
  // a different error than a missing file.
  std::ofstream(corrupt, std::ios::binary) << std::string("\x7f" "ELF\x02\x01\x01", 7)
                                           << std::string(100, '\xff');
  base::ScopedLogCapture log;
  SarvoRegister policy;
  policy.Register(base::FilePath(corrupt));
  policy.Unregister(base::FilePath(corrupt));
  policy.Register(base::FilePath(folder_ + "/missing.so"));
  const auto lines = log.lines();
  // Three calls fail to load their module, but the middle one, the unregistration, logs nothing.
  ASSERT_EQ(lines.size(), 2u);
  // 193 is ERROR_BAD_EXE_FORMAT; 126 below is ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(lines[0].text, "Load " + corrupt + " failed! LastError:193");
  EXPECT_EQ(lines[1].text, "Load " + folder_ + "/missing.so failed! LastError:126");
  EXPECT_EQ(Calls(), "");
}

}  // namespace
}  // namespace content
