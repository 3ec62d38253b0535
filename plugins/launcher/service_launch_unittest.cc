#include "plugins/launcher/service_launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/peer_process/json_text.h"

namespace launcher {
namespace {

using std::chrono::milliseconds;

TEST(BuildServiceCommandLineTest, TheWholePathIsTheProgramAndTheIdOneSwitch) {
  const std::string id = "4321.7.5550123\\99";
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Dravu\\Sorvetil\\tovani.exe",
       "\"C:\\Program Files\\Dravu\\Sorvetil\\tovani.exe\" --channel_id=\"4321.7.5550123\\99\""},
      {"/opt/Dravu Sorvetil/tovani", "\"/opt/Dravu Sorvetil/tovani\" --channel_id=\"4321.7.5550123\\99\""},
      // A quote in a path is part of the program's name, never the start of an argument.
      {"/opt/a\" --process_type=register \"b", "\"/opt/a\\\" --process_type=register \\\"b\" "
                                               "--channel_id=\"4321.7.5550123\\99\""},
  };
  for (const Case& c : cases) {
    const base::CommandLine line = BuildServiceCommandLine(c.path, id);
    EXPECT_EQ(line.argv(), (std::vector<std::string>{c.path, "--channel_id=" + id}));
    EXPECT_EQ(line.GetCommandLineString(), c.text);
    EXPECT_FALSE(line.HasSwitch("process_type"));
    // The text reads back as the same program and switch (by the Windows rules a program name
    // holds no quote, so that one stays argv-only).
    if (c.path.find('"') != std::string::npos) continue;
    const base::CommandLine read = base::CommandLine::FromString(line.GetCommandLineString());
    EXPECT_EQ(read.GetProgram().value(), c.path);
    EXPECT_EQ(read.GetSwitchValueASCII("channel_id"), id);
  }
}

TEST(LaunchServiceTest, NoPathOrNoProgramIsAFailedStart) {
  EXPECT_FALSE(LaunchService("", "1.1.1\\1"));
  EXPECT_FALSE(LaunchService("/nonexistent/tovani", "1.1.1\\1"));
  EXPECT_FALSE(LaunchService("/etc/hostname", "1.1.1\\1"));  // Not executable.
}

// The lines the fake service wrote, once `count` of them are there.
std::vector<Json::Value> WaitForRecord(const std::string& path, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<Json::Value> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (auto json = sorvetil::peer_process::ParseJson(line)) lines.push_back(*json);
    }
    if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

class DetachedServiceTest : public ::testing::Test {
 protected:
  DetachedServiceTest() : record_(folders_.runtime() + "-record.jsonl") {
    ::setenv("FAKE_SERVICE_RECORD", record_.c_str(), 1);
  }
  ~DetachedServiceTest() override {
    ::unsetenv("FAKE_SERVICE_RECORD");
    ::unlink(record_.c_str());
  }

  winstub::ScopedTestFolders folders_;
  const std::string record_;
};

// The started program is no child of ours (nothing is left to reap), and of our descriptors
// it holds 0-2 only, also those opened without close-on-exec.
TEST_F(DetachedServiceTest, TheServiceIsNoChildAndHoldsOnlyTheStandardDescriptors) {
  const int inheritable = ::dup(2);
  int pipe_fds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_GE(inheritable, 3);

  // No server end exists for this id: the fake records its start and goes.
  ASSERT_TRUE(LaunchService(FAKE_SERVICE_PROGRAM, "1.2.3\\4"));
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the intermediate child was reaped, and the service is not ours";

  const std::vector<Json::Value> record = WaitForRecord(record_, 1);
  ASSERT_FALSE(record.empty());
  const Json::Value& start = record[0];
  EXPECT_EQ(start["event"].asString(), "start");
  EXPECT_EQ(sorvetil::peer_process::ToJson(start["fds"]), "[0,1,2]");
  Json::Value argv(Json::arrayValue);
  argv.append(FAKE_SERVICE_PROGRAM);
  argv.append("--channel_id=1.2.3\\4");
  EXPECT_EQ(start["argv"], argv);
  EXPECT_NE(start["ppid"].asInt(), static_cast<int>(::getpid()));
  ::close(inheritable);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Two pages of one browser process may launch at once, each from its own thread. Each launch's
// intermediate child holds a copy of every descriptor open in the process when it was forked,
// the other launch's pipes too; both launches still return, each with its program started.
TEST_F(DetachedServiceTest, TwoLaunchesAtOnceFromTwoThreadsBothReturn) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    int returned = 0;
    bool started[2] = {false, false};
    auto launch = [&](int which) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        changed.notify_all();
        changed.wait(lock, [&] { return ready == 2; });
      }
      const bool ok = LaunchService(FAKE_SERVICE_PROGRAM,
                                    "1.2." + std::to_string(round) + "\\" + std::to_string(which));
      std::lock_guard<std::mutex> lock(mutex);
      started[which] = ok;
      ++returned;
      changed.notify_all();
    };
    std::thread first(launch, 0);
    std::thread second(launch, 1);
    bool both = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      both = changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned == 2; });
    }
    if (!both) {
      // The intermediates wait for each other: end them (they are this process's children) so
      // the launches return and the threads can be joined.
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == static_cast<int>(::getpid())) ::kill(std::stoi(name), SIGKILL);
      }
    }
    first.join();
    second.join();
    ASSERT_TRUE(both) << "round " << round << ": the two launches did not return within 10 s";
    EXPECT_TRUE(started[0] && started[1]) << "round " << round;
  }
  WaitForRecord(record_, 2 * kRounds);
}

// What the launch executes, as the kernel sees it: the program itself with exactly its path
// and the switch, the backslash of the id intact, and no shell anywhere. Each process is traced
// into a file of its own (-ff): in one shared file a call of one process can be split by another's
// into "<unfinished ...>" and "resumed" lines.
TEST_F(DetachedServiceTest, TheTraceShowsOneExecOfTheProgramAndNoShell) {
  const std::string trace = folders_.runtime() + "-trace";
  int status = -1;
  // A leak checker cannot run under a tracer; the sanitizer builds run this test too.
  sorvetil::media_tools::RunCapture("ASAN_OPTIONS=detect_leaks=0 strace -ff -qq -s 512 -e trace=execve -o '" + trace + "' " +
                                        LAUNCH_PROBE_PROGRAM " " FAKE_SERVICE_PROGRAM
                                        " '1.2.3\\4' 2>&1",
                                    &status);
  ASSERT_EQ(status, 0) << "the traced launch failed, or strace is missing (scripts/setup installs it)";
  std::vector<std::string> files;
  const std::filesystem::path folder = std::filesystem::path(trace).parent_path();
  const std::string prefix = std::filesystem::path(trace).filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) files.push_back(entry.path());
  }
  std::vector<std::string> execs;
  for (const std::string& path : files) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      const size_t at = line.find("execve(");
      if (at != std::string::npos && line.find("= 0") != std::string::npos)
        execs.push_back(line.substr(at));
    }
    ::unlink(path.c_str());
  }
  ASSERT_EQ(execs.size(), 2u);
  // The files come in folder order: find the probe's exec, the other is the service's.
  const size_t probe_at = execs[0].rfind("execve(\"" LAUNCH_PROBE_PROGRAM "\"", 0) == 0 ? 0 : 1;
  const std::string& probe_exec = execs[probe_at];
  const std::string& service_exec = execs[1 - probe_at];
  EXPECT_EQ(probe_exec.rfind("execve(\"" LAUNCH_PROBE_PROGRAM "\"", 0), 0u) << probe_exec;
  EXPECT_EQ(service_exec.rfind("execve(\"" FAKE_SERVICE_PROGRAM "\", [\"" FAKE_SERVICE_PROGRAM
                               "\", \"--channel_id=1.2.3\\\\4\"]",
                               0),
            0u)
      << service_exec;
  WaitForRecord(record_, 1);
}

}  // namespace
}  // namespace launcher
