// The two 64-bit plug-in policies, with the answer to "is this 64-bit Windows" given by the
// test: what they copy, which registration program they start with which command line and
// verb, and what uninstalling removes. The registration programs are the real stand-ins
// (beside this test program, where the shell finds them); the plug-in files are the fixture
// module, which records every export called with the path it was loaded from.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "platform/winstub/warning_log.h"
#include "service/content/register/install_policy.h"
#include "service/content/register/pending_deletions_for_testing.h"
#include "service/content/register/quillet64_register.h"
#include "service/content/register/sarvo64_register.h"

namespace content {
namespace {

namespace fs = std::filesystem;

std::mutex g_warnings_lock;
std::vector<std::string> g_warnings;

void RecordWarning(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_warnings_lock);
  g_warnings.push_back(text);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Win64RegisterTest : public ::testing::Test {
 protected:
  Win64RegisterTest() {
    const std::string root = fs::path(folders_.registry()).parent_path().string();
    program_ = root + "/program";
    // A blank and a comma in the folder show that the path reaches the programs whole.
    program_files_ = root + "/program files, x64";
    temp_ = root + "/temp";
    calls_ = root + "/calls";
    fs::create_directories(program_);
    fs::create_directories(temp_);
    fs::copy_file(WINSTUB_TEST_MODULE, program_ + "/quillet_win64.so");
    fs::copy_file(WINSTUB_TEST_MODULE, program_ + "/sarvo_win64.so");
    base::PathService::Override(base::DIR_EXE, base::FilePath(program_));
    base::PathService::Override(base::DIR_TEMP, base::FilePath(temp_));
    ::setenv("SORVETIL_PROGRAM_FILES", program_files_.c_str(), 1);
    ::setenv("WINSTUB_TEST_MODULE_LOG", calls_.c_str(), 1);
    {
      std::lock_guard<std::mutex> hold(g_warnings_lock);
      g_warnings.clear();
    }
    winstub::SetWarningSink(&RecordWarning);
  }
  ~Win64RegisterTest() override {
    winstub::SetWarningSink(nullptr);
    ::unsetenv("WINSTUB_TEST_MODULE_LOG");
    ::unsetenv("SORVETIL_PROGRAM_FILES");
    base::PathService::RemoveOverride(base::DIR_TEMP);
    base::PathService::RemoveOverride(base::DIR_EXE);
  }

  std::string Target(const std::string& name) const {
    return program_files_ + "/Dravu/Sorvetil/" + name;
  }
  // The programs started through the shell, each with the verb it was started with.
  static std::vector<std::string> Starts() {
    std::lock_guard<std::mutex> hold(g_warnings_lock);
    return g_warnings;
  }
  static std::string StartedAsAdministrator(const std::string& program) {
    return "ShellExecuteEx: verb \"runas\" without elevation, started " +
           fs::read_symlink("/proc/self/exe").parent_path().string() + "/" + program;
  }
  // The module's exports called so far, once there are `count` of them or 30 s have passed
  // (registrations are not waited for).
  std::vector<std::string> WaitForCalls(size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> calls;
    for (;;) {
      calls.clear();
      std::istringstream lines(ReadFile(calls_));
      for (std::string line; std::getline(lines, line);) calls.push_back(line);
      if (calls.size() >= count || std::chrono::steady_clock::now() > give_up) return calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  winstub::ScopedTestFolders folders_;
  std::string program_;
  std::string program_files_;
  std::string temp_;
  std::string calls_;
};

TEST_F(Win64RegisterTest, TheActiveXPluginIsRegisteredByRegsvr32On64BitWindows) {
  Quillet64Register policy(true);
  InstallPolicy(&policy);
  EXPECT_EQ(ReadFile(Target("quillet_win64.so")), ReadFile(program_ + "/quillet_win64.so"));
  EXPECT_EQ(WaitForCalls(1),
            std::vector<std::string>{"DllRegisterServer " + Target("quillet_win64.so")});
  EXPECT_EQ(Starts(), std::vector<std::string>{StartedAsAdministrator("regsvr32")});

  UninstallPolicy(&policy);
  EXPECT_EQ(WaitForCalls(2),
            (std::vector<std::string>{"DllRegisterServer " + Target("quillet_win64.so"),
                                      "DllUnregisterServer " + Target("quillet_win64.so")}));
  EXPECT_EQ(Starts(), std::vector<std::string>(2, StartedAsAdministrator("regsvr32")));
  EXPECT_FALSE(fs::exists(Target("quillet_win64.so")));
  EXPECT_TRUE(fs::is_directory(program_files_ + "/Dravu/Sorvetil")) << "the folder stays";
}

// The 64-bit NPAPI plug-in cannot be loaded into the 32-bit service: rundll32 calls its
// exports. Uninstalling runs a temporary copy, scheduled for deletion at restart, so the
// installed file can go at once.
TEST_F(Win64RegisterTest, TheNpapiPluginIsRegisteredThroughRundll32On64BitWindows) {
  Sarvo64Register policy(true);
  InstallPolicy(&policy);
  EXPECT_EQ(ReadFile(Target("sarvo_win64.so")), ReadFile(program_ + "/sarvo_win64.so"));
  EXPECT_EQ(WaitForCalls(1), std::vector<std::string>{"InstallPlugin " + Target("sarvo_win64.so")});
  EXPECT_EQ(Starts(), std::vector<std::string>{StartedAsAdministrator("rundll32")});

  UninstallPolicy(&policy);
  const std::string temporary = temp_ + "/sarvo_win64.so";
  EXPECT_EQ(WaitForCalls(2),
            (std::vector<std::string>{"InstallPlugin " + Target("sarvo_win64.so"),
                                      "UnInstallPlugin " + temporary}));
  EXPECT_EQ(Starts(), std::vector<std::string>(2, StartedAsAdministrator("rundll32")));
  EXPECT_EQ(ReadFile(temporary), ReadFile(program_ + "/sarvo_win64.so"));
  EXPECT_EQ(PendingDeletions(), std::vector<std::string>{temporary});
  EXPECT_FALSE(fs::exists(Target("sarvo_win64.so")));
}

// On 32-bit Windows both files are copied all the same, and nothing registers or unregisters
// them; uninstalling removes them.
TEST_F(Win64RegisterTest, On32BitWindowsTheFilesAreCopiedAndNothingIsStarted) {
  Quillet64Register quillet(false);
  Sarvo64Register sarvo(false);
  const std::vector<std::pair<RegisterPolicy*, std::string>> policies = {
      {&quillet, "quillet_win64.so"}, {&sarvo, "sarvo_win64.so"}};
  for (const auto& [policy, file] : policies) {
    SCOPED_TRACE(file);
    InstallPolicy(policy);
    EXPECT_EQ(ReadFile(Target(file)), ReadFile(program_ + "/" + file));
    UninstallPolicy(policy);
    EXPECT_FALSE(fs::exists(Target(file)));
  }
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(WaitForCalls(0).empty());
  EXPECT_TRUE(fs::is_empty(temp_)) << "no temporary copy to unregister";
  EXPECT_TRUE(PendingDeletions().empty());
}

TEST_F(Win64RegisterTest, AFailedRegistrationIsLoggedWithThe64BitFilesName) {
  base::ScopedLogCapture log;
  Quillet64Register(true).Register(base::FilePath(Target("quillet_win64.so")));
  EXPECT_EQ(log.Count("Register quillet_win64.dll failed! LastError:2"), 1u);
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace content
