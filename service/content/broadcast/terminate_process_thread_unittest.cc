#include "service/content/broadcast/terminate_process_thread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "base/logging.h"
#include "base/test/thread_state.h"
#include "gtest/gtest.h"

namespace content {
namespace {

class TerminateProcessThreadDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A watchdog that is never deleted ends the process with exit code 0, with its line in the
// log. The child waits forever, so only the watchdog can end it.
TEST_F(TerminateProcessThreadDeathTest, AWatchdogLeftAloneEndsTheProcessWithCodeZero) {
  EXPECT_EXIT(
      {
        TerminateProcessThread watchdog(100 * 1000);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(0),
      "TerminateProcess Current Process! There is deadlock occurred!");
}

// Deleting the watchdog before its delay drops the pending termination: the child outlives
// the delay by far and ends with a code of its own. Had the deletion left the termination in
// place, the child would end with code 0 and the watchdog's line after 100 ms.
TEST_F(TerminateProcessThreadDeathTest, DeletingTheWatchdogCancelsTheTermination) {
  EXPECT_EXIT(
      {
        auto watchdog = std::make_unique<TerminateProcessThread>(100 * 1000);
        if (!watchdog->IsRunning() || watchdog->thread_name() != "TerminateProcessThread")
          ::_exit(4);
        watchdog.reset();
        // A second one, deleted at once as well, shows the first left nothing behind.
        TerminateProcessThread(100 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::fprintf(stderr, "still alive\n");
        ::_exit(3);
      },
      ::testing::ExitedWithCode(3), "still alive");
}

// The teardown that the watchdog is there for may itself hang in a log write: here another
// thread sleeps in a write to the log file (a FIFO nobody reads) while it holds the file's
// lock, and standard error is a pipe that is full. The watchdog still ends the process at its
// deadline. An alarm ends the child by a signal should the watchdog itself wait.
TEST_F(TerminateProcessThreadDeathTest, ALogWriteThatHangsDoesNotHoldTheWatchdog) {
  EXPECT_EXIT(
      {
        ::alarm(30);
        char folder[] = "/tmp/watchdog_log_XXXXXX";
        if (!::mkdtemp(folder)) ::_exit(5);
        const std::string log_path = std::string(folder) + "/tovani.log";
        if (::mkfifo(log_path.c_str(), 0600) != 0) ::_exit(6);
        // Held open, never read: the log file can be opened, and its writes fill it.
        const int log_reader = ::open(log_path.c_str(), O_RDONLY | O_NONBLOCK);
        int error_pipe[2];
        if (log_reader < 0 || ::pipe(error_pipe) != 0) ::_exit(7);
        // Room for the hanging line, so that its writer gets as far as the file and its lock.
        if (::fcntl(error_pipe[1], F_SETPIPE_SZ, 1 << 20) < (1 << 19)) ::_exit(8);
        ::dup2(error_pipe[1], STDERR_FILENO);
        logging::LoggingSettings settings;
        settings.logging_dest = logging::LOG_TO_ALL;
        settings.log_file = log_path;
        if (!logging::InitLogging(settings)) ::_exit(9);

        static std::atomic<pid_t> writer{0};
        std::thread([] {
          writer = static_cast<pid_t>(::syscall(SYS_gettid));
          LOG(INFO) << std::string(256 * 1024, 'x');
        }).detach();
        while (!writer || !base::ThreadSleepsInWrite(writer))
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Then standard error fills up to the last byte.
        ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
        const std::string block(4096, 'y');
        while (::write(STDERR_FILENO, block.data(), block.size()) > 0) {
        }
        while (::write(STDERR_FILENO, "y", 1) > 0) {
        }
        ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) & ~O_NONBLOCK);

        TerminateProcessThread watchdog(100 * 1000);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace content
