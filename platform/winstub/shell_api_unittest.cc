/*
 * Runs ShellExecuteExW against a real helper program, which writes its arguments, open descriptors
 * and session state to a report file that the tests compare. The fixture gives each test a fresh
 * temporary folder and redirects warnings into a list. Start fills the request and checks the
 * result fields that hold for every call, so the tests themselves look only at what differs.
 */
#include "platform/winstub/shell_api.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/utf16.h"
#include "platform/winstub/warning_log.h"

namespace winstub {
namespace {

namespace fs = std::filesystem;

// Static because the sink lambda captures nothing; the fixture clears it so that one test's
// warnings do not reach the next.
std::vector<std::string>& Warnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

class ShellApiTest : public ::testing::Test {
 protected:
  ShellApiTest() {
    char dir[] = "/tmp/winstub-shell-XXXXXX";
    folder_ = ::mkdtemp(dir) ? dir : "";
    Warnings().clear();
    SetWarningSink([](const std::string& text) { Warnings().push_back(text); });
  }
  ~ShellApiTest() override {
    SetWarningSink(nullptr);
    fs::remove_all(folder_);
  }

  BOOL Start(const char16_t* verb, const std::u16string& file, const std::u16string& parameters,
             HANDLE* process = nullptr) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = process ? SEE_MASK_NOCLOSEPROCESS : SEE_MASK_DEFAULT;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    const BOOL started = ShellExecuteExW(&info);
    // Success stores 42, while the failure codes are 2, 5 and 31, so 32 separates the two and must
    // agree with the returned BOOL.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp) > 32, started != FALSE);
    if (process) *process = info.hProcess;
    else EXPECT_EQ(info.hProcess, nullptr);
    return started;
  }

  // The report the helper writes when it starts; empty when none came within ten seconds.
  std::string WaitForReport(const std::string& path) {
    // poll with no descriptors is just a 10 ms sleep, repeated up to 1000 times.
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) ::poll(nullptr, 0, 10);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
};

TEST_F(ShellApiTest, StartsTheProgramDetachedWithItsArgumentsAndNoInheritedDescriptors) {
  // A descriptor without close-on-exec, as a careless host would leave one.
  const int stray = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are passed on by design, so only a higher one can show that the rest are
  // closed.
  ASSERT_GT(stray, 2);
  const std::string report = folder_ + "/report of start";
  HANDLE process = nullptr;
  // The report path has spaces and so needs its quotes. In the rest, x\"y must arrive as x"y, and
  // the $(touch ...) text would create a file named "shell" if a shell ever ran it.
  ASSERT_TRUE(Start(nullptr, Utf8ToUtf16(WINSTUB_TEST_HELPER),
                    u"report-start \"" + Utf8ToUtf16(report) +
                        u"\" /s \"a b\" x\\\"y \"$(touch " + Utf8ToUtf16(folder_) +
                        u"/shell); echo\" ;|&",
                    &process));
  ::close(stray);
  ASSERT_NE(process, nullptr);
  // Waiting for the end first means the report is complete when it is read below.
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the handle sees its end";
  EXPECT_TRUE(fs::exists(report)) << "written before the program ended";
  CloseHandle(process);
  EXPECT_EQ(WaitForReport(report),
            "arg /s\narg a b\narg x\"y\narg $(touch " + folder_ + "/shell); echo\narg ;|&\n"
            "fds 0 1 2\nsession-leader 1\n");
  EXPECT_FALSE(fs::exists(folder_ + "/shell")) << "no shell read the parameters";
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ShellApiTest, BareNamesComeFromThisProgramsFolderAndRunasIsRecorded) {
  const std::string report = folder_ + "/bare";
  // Covers two rules at once: ".exe" is dropped and the name is looked up beside the test program,
  // while "runas" starts it normally but leaves one warning.
  ASSERT_TRUE(Start(u"runas", u"winstub_test_helper.exe", u"report-start " + Utf8ToUtf16(report)));
  EXPECT_EQ(WaitForReport(report), "fds 0 1 2\nsession-leader 1\n");
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("\"runas\""), std::string::npos) << Warnings()[0];
  EXPECT_NE(Warnings()[0].find(fs::path(WINSTUB_TEST_HELPER).string()), std::string::npos);
}

TEST_F(ShellApiTest, RefusalsSayWhy) {
  struct Case {
    const char16_t* verb;
    std::u16string file;
    DWORD error;
  } cases[] = {
      {u"open", u"no_such_program.exe", ERROR_FILE_NOT_FOUND},
      {u"open", u"/nonexistent/program", ERROR_FILE_NOT_FOUND},
      {u"open", u"test_helper/winstub_test_helper", ERROR_FILE_NOT_FOUND},  // relative folder
      {u"open", u"", ERROR_FILE_NOT_FOUND},
      {u"edit", Utf8ToUtf16(WINSTUB_TEST_HELPER), ERROR_NO_ASSOCIATION},
      {u"open", Utf8ToUtf16(folder_), ERROR_ACCESS_DENIED},  // not a program
  };
  // The cases fail at different stages: the bare name, the missing absolute path and the folder
  // reach posix_spawn, whereas the relative path, the empty name and the verb "edit" are refused
  // before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.file));
    EXPECT_FALSE(Start(c.verb, c.file, u""));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Built by hand because Start always sets cbSize; here it stays 0.
  SHELLEXECUTEINFOW info = {};
  info.lpFile = u"x";
  EXPECT_FALSE(ShellExecuteExW(&info)) << "cbSize not set";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // With a null request there is no structure to fill, so only the return value is checked.
  EXPECT_FALSE(ShellExecuteExW(nullptr));
}

}  // namespace
}  // namespace winstub
