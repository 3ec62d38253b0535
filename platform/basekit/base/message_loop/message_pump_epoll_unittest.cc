#include "base/message_loop/message_pump_epoll.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// A socket pair: each end is readable when the other wrote, and writable while its buffer has
// room, so both directions can be shown on one descriptor.
class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0); }
  ~SocketPair() {
    CloseEnd(0);
    CloseEnd(1);
  }
  int end(int i) const { return fds_[i]; }
  void CloseEnd(int i) {
    if (fds_[i] >= 0) close(fds_[i]);
    fds_[i] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Records what it was told and acts as the test says, then quits the run.
class RecordingWatcher : public MessageLoopForIO::Watcher {
 public:
  void OnFileCanReadWithoutBlocking(int fd) override {
    ++reads;
    char buffer[64];
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got > 0) received.append(buffer, static_cast<size_t>(got));
    if (got == 0) saw_end = true;
    if (stop_on_read) controller->StopWatchingFileDescriptor();
    if (quit_on_read) quit.Run();
  }
  void OnFileCanWriteWithoutBlocking(int) override {
    ++writes;
    if (delete_on_write) controller_owner.reset();
    if (quit_on_write) quit.Run();
  }

  int reads = 0;
  int writes = 0;
  std::string received;
  bool saw_end = false;
  bool stop_on_read = false;
  bool quit_on_read = false;
  bool quit_on_write = false;
  bool delete_on_write = false;
  MessageLoopForIO::FileDescriptorWatcher* controller = nullptr;
  std::unique_ptr<MessageLoopForIO::FileDescriptorWatcher> controller_owner;
  Closure quit;
};

TEST(MessagePumpEpollTest, ReadableEndIsReportedUntilDrained) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  watcher.controller = &controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ, &controller,
                                       &watcher));
  ASSERT_EQ(write(pair.end(1), "hello", 5), 5);
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_read = true;
  run_loop.Run();
  EXPECT_EQ(watcher.received, "hello");
  EXPECT_EQ(watcher.writes, 0);

  // Nothing more to read: an idle run tells the watcher nothing.
  watcher.quit_on_read = false;
  loop.RunUntilIdle();
  EXPECT_EQ(watcher.reads, 1);

  // The peer's close reads as the end of the stream.
  pair.CloseEnd(1);
  RunLoop second;
  watcher.quit = second.QuitClosure();
  watcher.quit_on_read = true;
  second.Run();
  EXPECT_TRUE(watcher.saw_end);
}

TEST(MessagePumpEpollTest, OneShotWatchReportsOnceAndEnds) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), false, MessageLoopForIO::WATCH_WRITE,
                                       &controller, &watcher));
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_write = true;
  run_loop.Run();
  EXPECT_EQ(watcher.writes, 1);
  EXPECT_FALSE(controller.is_watching());
  watcher.quit_on_write = false;
  loop.RunUntilIdle();
  EXPECT_EQ(watcher.writes, 1);
}

TEST(MessagePumpEpollTest, ReadAndWriteWatchesOfOneDescriptorAreTold) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher reader;
  RecordingWatcher writer;
  MessageLoopForIO::FileDescriptorWatcher read_controller;
  MessageLoopForIO::FileDescriptorWatcher write_controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                       &read_controller, &reader));
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), false, MessageLoopForIO::WATCH_WRITE,
                                       &write_controller, &writer));
  ASSERT_EQ(write(pair.end(1), "x", 1), 1);
  RunLoop run_loop;
  reader.quit = run_loop.QuitClosure();
  reader.quit_on_read = true;
  run_loop.Run();
  EXPECT_EQ(reader.received, "x");
  EXPECT_EQ(writer.writes, 1);
  // Stopping the write watch left the read watch in place.
  EXPECT_TRUE(read_controller.is_watching());
}

TEST(MessagePumpEpollTest, WatchStoppedOrDeletedInsideItsCallbackIsToldNoMore) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher stopper;
  MessageLoopForIO::FileDescriptorWatcher stop_controller;
  stopper.controller = &stop_controller;
  stopper.stop_on_read = true;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                       &stop_controller, &stopper));
  RecordingWatcher deleter;
  deleter.controller_owner = std::make_unique<MessageLoopForIO::FileDescriptorWatcher>();
  deleter.delete_on_write = true;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ_WRITE,
                                       deleter.controller_owner.get(), &deleter));
  ASSERT_EQ(write(pair.end(1), "ab", 2), 2);
  loop.RunUntilIdle();
  loop.RunUntilIdle();
  EXPECT_EQ(stopper.reads, 1);
  EXPECT_EQ(deleter.writes, 1);
  EXPECT_FALSE(stop_controller.is_watching());
}

TEST(MessagePumpEpollTest, ControllerMayOutliveItsLoop) {
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  {
    MessageLoopForIO loop;
    ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                         &controller, &watcher));
  }
  EXPECT_FALSE(controller.is_watching());
  EXPECT_FALSE(controller.StopWatchingFileDescriptor());
}

TEST(MessagePumpEpollTest, BadDescriptorIsRefused) {
  MessageLoopForIO loop;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  ScopedLogCapture capture;
  EXPECT_FALSE(
      loop.WatchFileDescriptor(fds[0], true, MessageLoopForIO::WATCH_READ, &controller, &watcher));
  EXPECT_FALSE(controller.is_watching());
  EXPECT_EQ(capture.Count("epoll_ctl failed for descriptor"), 1u);
}

TEST(MessagePumpEpollTest, DefaultUiLoopWatchesDescriptorsToo) {
  MessageLoopForUI loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ, &controller,
                                       &watcher));
  ASSERT_EQ(write(pair.end(1), "ui", 2), 2);
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_read = true;
  run_loop.Run();
  EXPECT_EQ(watcher.received, "ui");
}

// A loop that never runs out of tasks still looks at its descriptors: the watcher of a ready
// one is told while a task keeps posting itself.
TEST(MessagePumpEpollTest, AStreamOfTasksDoesNotStarveADescriptor) {
  MessageLoopForIO loop;
  SocketPair pair;
  RecordingWatcher watcher;
  MessageLoopForIO::FileDescriptorWatcher controller;
  ASSERT_TRUE(loop.WatchFileDescriptor(pair.end(0), true, MessageLoopForIO::WATCH_READ,
                                       &controller, &watcher));
  RunLoop run_loop;
  watcher.quit = run_loop.QuitClosure();
  watcher.quit_on_read = true;
  const TimeTicks deadline = TimeTicks::Now() + TimeDelta::FromSeconds(10);
  int tasks = 0;
  std::function<void()> again = [&] {
    ++tasks;
    if (TimeTicks::Now() < deadline) loop.PostTask(FROM_HERE, Bind(again));
  };
  loop.PostTask(FROM_HERE, Bind(again));
  ASSERT_EQ(write(pair.end(1), "x", 1), 1);
  run_loop.Run();
  EXPECT_EQ(watcher.reads, 1);
  EXPECT_LT(TimeTicks::Now(), deadline) << "the descriptor waited for the tasks to stop";
  EXPECT_GT(tasks, 0);
}

// A loop in miniature: its first DoWork finds the queue empty and, before it returns, another
// thread's post lands (as ScheduleWork from the poster); the next DoWork finds that task.
class LatePostDelegate : public MessagePump::Delegate {
 public:
  explicit LatePostDelegate(MessagePumpEpoll* pump) : pump_(pump) {}
  bool DoWork() override {
    if (++do_work_calls == 1) {
      pump_->ScheduleWork();  // the queue was already seen empty
      return false;
    }
    task_ran = true;
    pump_->Quit();
    return true;
  }
  bool DoDelayedWork(TimeTicks* next) override {
    *next = TimeTicks();
    return false;
  }
  bool DoIdleWork() override { return false; }

  std::atomic<int> do_work_calls{0};
  std::atomic<bool> task_ran{false};

 private:
  MessagePumpEpoll* const pump_;
};

TEST(MessagePumpEpollTest, APostRightAfterTheQueueWasSeenEmptyIsNotLost) {
  MessagePumpEpoll pump;
  LatePostDelegate delegate(&pump);
  WaitableEvent finished(false, false);
  std::thread loop([&] {
    pump.Run(&delegate);
    finished.Signal();
  });
  // The pump must come back for the task by itself; a pump that swallowed the wake-up sleeps.
  const bool ran_by_itself = finished.TimedWait(TimeDelta::FromSeconds(10));
  if (!ran_by_itself) pump.ScheduleWork();  // a second post lets the test end
  loop.join();
  EXPECT_TRUE(ran_by_itself) << "the pump slept with a task queued";
  EXPECT_TRUE(delegate.task_ran.load());
}

// A loop in miniature whose queue is a count of posted tasks. Its first task holds the loop
// awake until the test lets it go; the last one ends the run.
class CountingDelegate : public MessagePump::Delegate {
 public:
  CountingDelegate(MessagePumpEpoll* pump, int total) : pump_(pump), total_(total) {}
  void Post() {
    ++queued;
    pump_->ScheduleWork();
  }
  bool DoWork() override {
    int waiting = queued.load();
    while (waiting > 0 && !queued.compare_exchange_weak(waiting, waiting - 1)) {
    }
    if (waiting == 0) return false;
    if (++ran == 1) {
      inside.Signal();
      release.Wait();
    }
    if (ran.load() == total_) pump_->Quit();
    return true;
  }
  bool DoDelayedWork(TimeTicks* next) override {
    *next = TimeTicks();
    return false;
  }
  bool DoIdleWork() override { return false; }

  std::atomic<int> queued{0};
  std::atomic<int> ran{0};
  WaitableEvent inside{false, false};
  WaitableEvent release{false, false};

 private:
  MessagePumpEpoll* const pump_;
  const int total_;
};

TEST(MessagePumpEpollTest, PostsToAnAwakeLoopWriteNoWakeUpAndAllRun) {
  constexpr int kWhileAwake = 100;
  MessagePumpEpoll pump;
  CountingDelegate delegate(&pump, 1 + kWhileAwake);
  std::thread loop([&] { pump.Run(&delegate); });
  // The first post finds the loop asleep (one wake-up) or still on its way to sleep (none).
  delegate.Post();
  delegate.inside.Wait();
  const uint64_t before = pump.wakeups_written_for_testing();
  EXPECT_LE(before, 1u);
  for (int i = 0; i < kWhileAwake; ++i) delegate.Post();
  EXPECT_EQ(pump.wakeups_written_for_testing(), before) << "a post woke a loop that was awake";
  delegate.release.Signal();
  loop.join();
  EXPECT_EQ(delegate.ran.load(), 1 + kWhileAwake);
}

// Drains whatever is written to its descriptor; only the rescue below writes there.
class DrainingWatcher : public MessageLoopForIO::Watcher {
 public:
  void OnFileCanReadWithoutBlocking(int fd) override {
    char buffer[16];
    ssize_t ignored = read(fd, buffer, sizeof(buffer));
    (void)ignored;
  }
  void OnFileCanWriteWithoutBlocking(int) override {}
};

TEST(MessagePumpEpollTest, EveryTaskPostedFromSeveralThreadsRunsWithoutAnOutsideEvent) {
  // Each poster posts one task and waits for it to run before the next, so the loop keeps
  // going idle and waking; a post that lands between the loop finding its queue empty and its
  // wait must still wake it. Nothing else wakes the loop: the posters wait on events of their
  // own, which the loop never sees.
  Thread consumer("epoll consumer");
  ASSERT_TRUE(consumer.StartWithOptions(Thread::Options(MessageLoop::TYPE_IO, 0)));
  SocketPair rescue;
  DrainingWatcher drain;
  MessageLoopForIO::FileDescriptorWatcher rescue_controller;
  WaitableEvent watching(false, false);
  consumer.message_loop_proxy()->PostTask(FROM_HERE, Bind([&] {
    ASSERT_TRUE(MessageLoopForIO::current()->WatchFileDescriptor(
        rescue.end(0), true, MessageLoopForIO::WATCH_READ, &rescue_controller, &drain));
    watching.Signal();
  }));
  watching.Wait();

  constexpr int kPosters = 4;
  constexpr int kRounds = 5000;
  std::atomic<int> ran{0};
  std::atomic<bool> stalled{false};
  scoped_refptr<MessageLoopProxy> proxy = consumer.message_loop_proxy();
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      WaitableEvent done(false, false);
      bool waiting_for_it = false;
      for (int round = 0; round < kRounds && !stalled.load(); ++round) {
        proxy->PostTask(FROM_HERE, Bind([&] {
          ++ran;
          done.Signal();
        }));
        waiting_for_it = !done.TimedWait(TimeDelta::FromSeconds(10));
        if (waiting_for_it) stalled = true;
      }
      // The task the stalled loop sat on still runs once the rescue wakes it.
      if (waiting_for_it) done.Wait();
    });
  }
  // Waits for the posters while nothing touches the loop; a stall ends the rounds.
  while (!stalled.load() && ran.load() < kPosters * kRounds) std::this_thread::yield();
  const bool stalled_loop = stalled.load();
  if (stalled_loop) {
    // One stray event, the only thing that woke the loop before: it lets the test end.
    ASSERT_EQ(write(rescue.end(1), "!", 1), 1);
  }
  for (auto& poster : posters) poster.join();
  EXPECT_FALSE(stalled_loop) << "the loop slept with a task queued after " << ran.load()
                             << " tasks";
  EXPECT_EQ(ran.load(), stalled_loop ? ran.load() : kPosters * kRounds);
  consumer.message_loop_proxy()->PostTask(
      FROM_HERE, Bind([&] { rescue_controller.StopWatchingFileDescriptor(); }));
  consumer.Stop();
}

}  // namespace
}  // namespace base
