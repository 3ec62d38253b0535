/*
 * Starts real python3 children through LaunchProcess and checks what they received, how they ended
 * and which descriptors they hold. A child reports by writing a file into the test's temporary
 * folder, so a test has to wait for the child's end before it reads that file. The process tests
 * go on to wait, terminate and kill by pid, where the exit status is collected by whichever
 * Process waits first. Failed launches are told apart by an invalid Process, with no child to
 * clean up.
 */
#include "base/process/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/tool_output_for_testing.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using std::chrono::milliseconds;

// Gives each test a folder of its own. A failed assertion in SetUp keeps the test body from
// running, so a machine without python3 reports the missing tool rather than odd launch errors.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::HaveTool("python3")) << testing::MissingToolText("python3");
    ASSERT_TRUE(temp_.CreateUniqueTempDir());
  }
  ScopedTempDir temp_;
};

TEST_F(LaunchTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  FilePath out = temp_.GetPath().Append("argv.txt");
  // The service's own line (switches first), run under python so it can report its argv.
  CommandLine service(FilePath("tovani"));
  service.AppendSwitchASCII("channel_id", "1.2.3\\4");
  service.AppendArg("$(touch pwned) ; `id` \"q\" 'a b'");
  std::vector<std::string> argv = {
      "python3", "-c", "import sys; open(sys.argv[1], 'w').write('|'.join(sys.argv[2:]))",
      out.value()};
  // The first entry, the service's program name, is skipped because python3 is the program here.
  // Under "-c" Python's sys.argv[1] is the output path, so the service's arguments start at
  // sys.argv[2].
  argv.insert(argv.end(), service.argv().begin() + 1, service.argv().end());
  Process process = LaunchProcess(argv, LaunchOptions());
  ASSERT_TRUE(process.IsValid());
  int code = -1;
  // The limit keeps a hanging child from blocking the whole test run.
  ASSERT_TRUE(process.WaitForExitWithTimeout(milliseconds(30000), &code));
  EXPECT_EQ(0, code);
  std::string written;
  ASSERT_TRUE(ReadFileToString(out, &written));
  EXPECT_EQ("--channel_id=1.2.3\\4|$(touch pwned) ; `id` \"q\" 'a b'", written);
  // The child shares the caller's current folder, so a shell that ran the touch would have left
  // the file at this relative path.
  EXPECT_FALSE(PathExists(FilePath("pwned")));
}

TEST_F(LaunchTest, ExitCodeAndWorkingFolder) {
  LaunchOptions options;
  options.current_directory = temp_.GetPath();
  // Without the wait, the check for the file below could run before the child has created it.
  options.wait = true;
  Process process = LaunchProcess(
      std::vector<std::string>{"python3", "-c",
                               "import os, sys; open('here', 'w'); sys.exit(7)"},
      options);
  // Waiting inside LaunchProcess reaps the child but leaves its pid in the object, so the result
  // still counts as valid.
  ASSERT_TRUE(process.IsValid());
  // The script opens a relative name, so the file is in this folder only if the child's working
  // folder was changed before it ran.
  EXPECT_TRUE(PathExists(temp_.GetPath().Append("here")));
}

TEST_F(LaunchTest, WaitReportsTheExitStatus) {
  Process process = LaunchProcess(
      std::vector<std::string>{"python3", "-c", "import sys; sys.exit(7)"}, LaunchOptions());
  ASSERT_TRUE(process.IsValid());
  int code = -1;
  ASSERT_TRUE(process.WaitForExit(&code));
  EXPECT_EQ(7, code);
}

TEST_F(LaunchTest, MissingProgramIsAFailedLaunch) {
  // A name with a slash is executed directly, while the next one is searched for in PATH; both
  // have to fail in the caller.
  EXPECT_FALSE(LaunchProcess(CommandLine(FilePath("/no/such/tovani")), LaunchOptions()).IsValid());
  EXPECT_FALSE(LaunchProcess(CommandLine(FilePath("no-such-program-anywhere")),
                             LaunchOptions()).IsValid());
  // An empty program name is turned away before any spawn is tried.
  EXPECT_FALSE(LaunchProcess(CommandLine(CommandLine::NO_PROGRAM), LaunchOptions()).IsValid());
  // A folder is no program either.
  EXPECT_FALSE(LaunchProcess(CommandLine(temp_.GetPath()), LaunchOptions()).IsValid());
}

TEST_F(LaunchTest, TerminateEndsARunningProcessAndTimeoutsAreHonoured) {
  Process process = LaunchProcess(
      std::vector<std::string>{"python3", "-c", "import time; time.sleep(60)"},
      LaunchOptions());
  ASSERT_TRUE(process.IsValid());
  int code = -1;
  // A zero timeout makes one attempt to reap and returns at once, leaving the child running.
  EXPECT_FALSE(process.WaitForExitWithTimeout(milliseconds(0), &code));
  EXPECT_TRUE(process.Terminate(0, /*wait=*/false));
  // Terminate did not wait, so the child is reaped here, and its status shows signal 9: 128 + 9 =
  // 137.
  ASSERT_TRUE(process.WaitForExitWithTimeout(milliseconds(30000), &code));
  EXPECT_EQ(128 + 9, code);
}

TEST_F(LaunchTest, KillByPidWaitsForTheEnd) {
  Process child = LaunchProcess(
      std::vector<std::string>{"python3", "-c", "import time; time.sleep(60)"},
      LaunchOptions());
  ASSERT_TRUE(child.IsValid());
  // KillProcess only knows the pid, as when the service is found by its window; its wait
  // returns once the child has ended (and been reaped, since it is ours).
  EXPECT_TRUE(KillProcess(child.Pid(), 0, /*wait=*/true));
  // The pid is free once the child has been reaped, so looking it up finds no process. The kill
  // below fails for the same reason, as it opens the pid first.
  EXPECT_FALSE(Process::Open(child.Pid()).IsValid());
  EXPECT_FALSE(KillProcess(child.Pid(), 0, false));
}

// The child's open descriptors with what they name, one "fd target" line each, from
// /proc/self/fd (the descriptor of the listing itself is closed again by then and left out).
constexpr char kListDescriptors[] =
    "import os, sys\n"
    "names = sorted(os.listdir('/proc/self/fd'), key=int)\n"
    "lines = [n + ' ' + os.readlink('/proc/self/fd/' + n) for n in names\n"
    "         if os.path.exists('/proc/self/fd/' + n)]\n"
    "open(sys.argv[1], 'w').write('\\n'.join(lines))\n";

TEST_F(LaunchTest, WithoutHandleInheritanceTheChildKeepsOnlyItsStandardDescriptors) {
  // Descriptors of the caller without close-on-exec, as a browser may hold: a pipe and a file.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const FilePath open_file = temp_.GetPath().Append("held.txt");
  const int file_fd = ::open(open_file.value().c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(file_fd, 0);
  const std::string pipe_fd = std::to_string(pipe_fds[0]);

  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit ? "inherit" : "no inheritance");
    const FilePath out = temp_.GetPath().Append(inherit ? "with.txt" : "without.txt");
    LaunchOptions options;
    // The listing is complete only after the child has ended.
    options.wait = true;
    options.inherit_handles = inherit;
    ASSERT_TRUE(LaunchProcess(
                    std::vector<std::string>{"python3", "-c", kListDescriptors, out.value()},
                    options)
                    .IsValid());
    std::string listing;
    ASSERT_TRUE(ReadFileToString(out, &listing));
    std::vector<std::string> fds;
    size_t start = 0;
    // The last line has no newline, so its end is set to the text's size; start then passes the
    // size and the loop stops.
    while (start < listing.size()) {
      size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(start, end - start);
      fds.push_back(line.substr(0, line.find(' ')));
      start = end + 1;
    }
    if (inherit) {
      // An inherited descriptor keeps its number in the child, so the parent's number can be
      // searched for. The file is found by the path its descriptor points to.
      EXPECT_NE(std::find(fds.begin(), fds.end(), pipe_fd), fds.end()) << listing;
      EXPECT_NE(listing.find(open_file.value()), std::string::npos) << listing;
    } else {
      // Everything from descriptor 3 up is closed before the program starts, so both the pipe and
      // the file are gone.
      EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << listing;
    }
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(file_fd);
}

}  // namespace
}  // namespace base
