// The launch watch on an IO thread of its own, with processes of this test for the started
// service and for the service that runs already.
#include "plugins/launcher/launch_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "platform/winstub/pidfd.h"

namespace launcher {
namespace {

// A child process that runs until it is released. Released by a byte, not by the socket's
// end: a child forked later holds a copy of this end; a byte to one that was ended is lost.
class Child {
 public:
  Child() {
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char ignored;
      while (::read(fds[0], &ignored, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    release_ = fds[1];
  }
  ~Child() {
    Release();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Release() {
    if (release_ < 0) return;
    const char go = 1;
    while (::send(release_, &go, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::close(release_);
    release_ = -1;
  }
  winstub::ScopedFd Pidfd() const { return winstub::ScopedFd(winstub::OpenPidfd(pid_)); }
  // Still running (an ended child stays a zombie until the destructor reaps it).
  // Until it has ended; false after 20 s.
  bool WaitUntilEnded() const {
    const winstub::ScopedFd pidfd = Pidfd();
    pollfd ended = {pidfd.get(), POLLIN, 0};
    return pidfd.is_valid() && ::poll(&ended, 1, 20000) == 1;
  }
  bool Running() const {
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

constexpr base::TimeDelta kLongDeadline = base::TimeDelta::FromSeconds(60);

class LaunchWatchTest : public ::testing::Test {
 protected:
  LaunchWatchTest() : io_("IOThread") {
    io_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
    OnIO([this] { watch_ = std::make_unique<LaunchWatch>(); });
  }
  ~LaunchWatchTest() override {
    OnIO([this] { watch_.reset(); });
    io_.Stop();
  }

  // Runs `work` on the IO thread and returns when it has.
  void OnIO(std::function<void()> work) {
    std::promise<void> done;
    io_.message_loop_proxy()->PostTask(
        FROM_HERE, base::Bind(
                       [](std::function<void()>* w, std::promise<void>* d) {
                         (*w)();
                         d->set_value();
                       },
                       &work, &done));
    done.get_future().wait();
  }

  // Starts the watch of `started`, which finds `running` (none when null) once it has ended.
  void StartWatch(const Child& started, const Child* running, base::TimeDelta deadline) {
    OnIO([&] {
      watch_->Start(
          started.Pidfd(), deadline,
          [this](const std::string& why) {
            std::lock_guard<std::mutex> hold(lock_);
            told_.push_back(why);
            asked_before_told_ = asked_ > 0;
            changed_.notify_all();
          },
          [this, running] {
            std::lock_guard<std::mutex> hold(lock_);
            ++asked_;
            changed_.notify_all();
            return running ? running->Pidfd() : winstub::ScopedFd();
          });
    });
  }
  // The watch of `started`, which ends while `running` runs, has followed `running`, with
  // nothing told.
  void HandOver(Child& started, const Child& running) {
    StartWatch(started, &running, kLongDeadline);
    started.Release();
    ASSERT_TRUE(WaitUntilAsked());
    EXPECT_TRUE(Told().empty());
  }
  // Until the watch has asked for the running service (or been told), then one more turn of
  // the IO thread, so what that answer led to is done; false after 20 s.
  bool WaitUntilAsked() {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!changed_.wait_for(hold, std::chrono::seconds(20), [&] { return asked_ > 0; }))
        return false;
    }
    OnIO([] {});
    return true;
  }
  bool WaitUntilTold() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return !told_.empty(); });
  }
  void Reset() {
    OnIO([this] { watch_->Stop(); });
    std::lock_guard<std::mutex> hold(lock_);
    told_.clear();
    asked_ = 0;
    asked_before_told_ = false;
  }
  std::vector<std::string> Told() {
    std::lock_guard<std::mutex> hold(lock_);
    return told_;
  }

  base::Thread io_;
  std::unique_ptr<LaunchWatch> watch_;  // The IO thread only.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> told_;  // Guarded by lock_.
  int asked_ = 0;                  // Guarded by lock_.
  bool asked_before_told_ = false;  // Guarded by lock_.
};

// The started service ended, and no other one runs: a failed start, told at once.
TEST_F(LaunchWatchTest, AServiceThatEndsWhileNoneRunsIsAFailedStart) {
  Child started;
  StartWatch(started, nullptr, kLongDeadline);
  started.Release();
  ASSERT_TRUE(WaitUntilTold());
  EXPECT_EQ(Told(), std::vector<std::string>{"ended before it connected"});
}

// The started service ended while another runs (it handed its channel to that one): no failure
// is told; the running one connects (the watch is stopped) and runs on.
TEST_F(LaunchWatchTest, AServiceThatHandsOverToARunningOneIsNoFailure) {
  Child running;
  Child started;
  ASSERT_NO_FATAL_FAILURE(HandOver(started, running));
  OnIO([this] {
    EXPECT_TRUE(watch_->watching());
    watch_->Stop();
  });
  EXPECT_TRUE(running.Running());
  EXPECT_TRUE(Told().empty());
}

// The running service the channel was handed to ends before it connects: a failed start.
TEST_F(LaunchWatchTest, ARunningServiceThatEndsBeforeItConnectsIsAFailedStart) {
  Child running;
  Child started;
  ASSERT_NO_FATAL_FAILURE(HandOver(started, running));
  running.Release();
  ASSERT_TRUE(WaitUntilTold());
  EXPECT_EQ(Told(),
            std::vector<std::string>{"was handed to a service that ended before it connected"});
}

// The running service serves another page: neither the deadline nor the channel's end ends it.
TEST_F(LaunchWatchTest, TheRunningServiceIsNeverEndedByTheWatch) {
  // The deadline is to come after the started service's end; on a busy machine that end can
  // come late, and the round is played again with a longer one.
  bool played = false;
  for (int deadline_ms = 500; !played && deadline_ms <= 32000; deadline_ms *= 4) {
    Child running;
    Child started;
    Reset();
    StartWatch(started, &running, base::TimeDelta::FromMilliseconds(deadline_ms));
    started.Release();
    ASSERT_TRUE(WaitUntilTold());
    std::lock_guard<std::mutex> hold(lock_);
    played = asked_before_told_;
    if (!played) continue;
    EXPECT_EQ(told_, std::vector<std::string>{"did not connect within " +
                                              std::to_string(deadline_ms) + " ms"});
    EXPECT_TRUE(running.Running());
  }
  EXPECT_TRUE(played) << "the started service never ended before the deadline";

  Child running;
  Child started;
  Reset();
  ASSERT_NO_FATAL_FAILURE(HandOver(started, running));
  OnIO([this] { watch_->End(); });
  EXPECT_TRUE(running.Running());
  EXPECT_TRUE(Told().empty());
}

// A started service still on its way when the deadline comes is ended, as before.
TEST_F(LaunchWatchTest, AStartedServiceGivenUpAtTheDeadlineIsEnded) {
  Child started;
  StartWatch(started, nullptr, base::TimeDelta::FromMilliseconds(200));
  ASSERT_TRUE(WaitUntilTold());
  EXPECT_EQ(Told(), std::vector<std::string>{"did not connect within 200 ms; ended it"});
  EXPECT_TRUE(started.WaitUntilEnded());
}

}  // namespace
}  // namespace launcher
