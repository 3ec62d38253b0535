/*
 * Runs a crashing host program as a child process and judges what the fault leaves behind: the
 * exit code and the files in the dump folder. Every test expects exit code 3, which comes from the
 * host's own SIGSEGV handler, so the fault has to reach that handler whether or not a dump was
 * written. The dump folder lies under the fixture's scoped app data folder.
 */
#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "platform/crash/test_child/dump_judges.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "testing/service_harness/scoped_service_folders.h"
#include "testing/service_harness/service_process.h"

namespace {

namespace fs = std::filesystem;

class PluginCrashTest : public ::testing::Test {
 protected:
  std::string DumpFolder() const { return folders_.app_data() + "/Dravu/Sorvetil/plugin_dump"; }
  std::vector<std::string> Dumps() const {
    std::vector<std::string> dumps;
    // With an error code the iterator does not throw on a missing folder, and the list is simply
    // empty.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(DumpFolder(), ignored))
      dumps.push_back(entry.path().string());
    return dumps;
  }
  // Runs the host to its end: its exit code, or -1 when it ended otherwise or not in time.
  int RunHost(const std::string& mode, std::string* output) {
    service_harness::ServiceProcess host(PLUGIN_CRASH_HOST, {mode, PLUGIN_CRASH_MODULE});
    const std::optional<int> code = host.WaitForExit(std::chrono::seconds(60));
    *output = host.Stderr();
    return code ? *code : -1;
  }

  service_harness::ScopedServiceFolders folders_;
};

TEST_F(PluginCrashTest, AFaultAfterLaunchIsDumpedAndHandedToTheHostsHandler) {
  std::string output;
  EXPECT_EQ(RunHost("fault-after-launch", &output), 3) << output;
  const std::vector<std::string> dumps = Dumps();
  ASSERT_EQ(dumps.size(), 1u) << "a second Launch keeps the one handler";
  const crash::testing::DumpSummary summary(dumps[0]);
  ASSERT_TRUE(summary.parsed()) << summary.Get("obj2yaml_error");
  // 11 is SIGSEGV on Linux.
  EXPECT_EQ(summary.Get("exception_code"), "11");
  EXPECT_EQ(summary.Get("exception_flags"), "1");
  EXPECT_EQ(summary.Get("exception_thread_listed"), "1");
}

TEST_F(PluginCrashTest, AnUnloadedModuleLeavesNoHandlerBehind) {
  std::string output;
  EXPECT_EQ(RunHost("fault-after-unload", &output), 3) << output;
  // The folder shows that the launch got as far as preparing for dumps, so the empty list below is
  // not just a launch that did nothing.
  EXPECT_TRUE(fs::is_directory(DumpFolder())) << "the launch made the folder";
  EXPECT_TRUE(Dumps().empty());
}

TEST_F(PluginCrashTest, WithoutADumpFolderNothingIsInstalled) {
  fs::create_directories(folders_.app_data() + "/Dravu/Sorvetil");
  // A regular file at this path keeps the folder from being created. The temporary stream closes
  // at the end of the statement, before the host starts.
  std::ofstream(DumpFolder()) << "a file in the folder's place";
  std::string output;
  EXPECT_EQ(RunHost("fault-after-launch", &output), 3) << output;
  EXPECT_TRUE(fs::is_regular_file(DumpFolder()));
}

}  // namespace
