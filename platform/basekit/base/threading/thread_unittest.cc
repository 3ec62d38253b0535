/*
 * Follows a Thread through its life with subclasses that record what they see: Init, the running
 * span and CleanUp, the fate of queued and delayed tasks, refused posts, restart, loop type and
 * names, and a loop adopted from the current thread. Tasks write their results through pointers to
 * the test's locals. The tests therefore read them after Stop() has joined or after an event has
 * been signalled, which lets plain variables carry them.
 */
#include "base/threading/thread.h"

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/counted.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Records, on the new thread, what Init and CleanUp could see.
class ObservedThread : public Thread {
 public:
  ObservedThread() : Thread("ObservedThread") {}
  // CleanUp writes this class's members, so the thread has to be joined before they are destroyed.
  ~ObservedThread() override { Stop(); }

  // Plain members: Start() and Stop() order them with the thread's own writes.
  bool running_during_init = true;
  // These four flags start false and the test expects true, so an Init or CleanUp that never ran
  // would show up as a failure.
  bool loop_during_init = false;
  bool init_done = false;
  bool cleanup_on_thread = false;
  bool loop_ended_before_cleanup = false;
  std::vector<std::string> tasks_seen_by_cleanup;
  std::vector<std::string> tasks;

 protected:
  void Init() override {
    running_during_init = IsRunning();
    // The null test matters because two null pointers would also compare equal.
    loop_during_init = message_loop() == MessageLoop::current() && message_loop() != nullptr;
    init_done = true;
  }
  void CleanUp() override {
    cleanup_on_thread = PlatformThread::CurrentId() == thread_id();
    loop_ended_before_cleanup = !IsRunning();
    // A copy taken at this moment tells the tasks that ran before CleanUp from the final list.
    tasks_seen_by_cleanup = tasks;
  }
};

void Append(std::vector<std::string>* out, const std::string& text) { out->push_back(text); }

TEST(ThreadTest, StartReturnsAfterInitAndRunningBeginsAfterIt) {
  ObservedThread thread;
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.init_done);
  EXPECT_FALSE(thread.running_during_init);
  EXPECT_TRUE(thread.loop_during_init);
  EXPECT_TRUE(thread.IsRunning());
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(thread.cleanup_on_thread);
  EXPECT_TRUE(thread.loop_ended_before_cleanup);
  EXPECT_EQ(thread.message_loop(), nullptr);
}

TEST(ThreadTest, StopRunsQueuedTasksAndDropsUndueDelayedOnes) {
  std::atomic<int> destroyed{0};
  scoped_refptr<DestructionCounted> delayed_holder = new DestructionCounted(&destroyed);
  ObservedThread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.PostDelayedTask(FROM_HERE, Bind(&DestructionCounted::Touch, delayed_holder),
                                     TimeDelta::FromHours(1)));
  // Drops the test's own reference, so the bound task holds the object alone and the counter shows
  // when that task is deleted.
  delayed_holder = nullptr;
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(thread.PostTask(FROM_HERE, Bind(&Append, &thread.tasks, std::to_string(i))));
  thread.Stop();
  // The loop posts "0" to "19" ahead of the quit task that Stop() queues, so twenty entries with
  // "19" last show that nothing was lost and that the final post ran last.
  ASSERT_EQ(thread.tasks.size(), 20u);
  EXPECT_EQ(thread.tasks.back(), "19");
  // The queued tasks ran before the loop ended, so CleanUp saw them all.
  EXPECT_EQ(thread.tasks_seen_by_cleanup.size(), 20u);
  // The delayed task never ran and was released with the loop.
  EXPECT_EQ(destroyed.load(), 1);
}

// Like the service's exit watchdog: its run arms a delayed task on its own loop.
class Watchdog : public Thread {
 public:
  explicit Watchdog(std::atomic<bool>* fired) : Thread("TerminateProcessThread"), fired_(fired) {
    // Starting inside the constructor works here because fired_ is already set and a virtual call
    // already resolves to Watchdog::Run. A class derived from this one could find its own
    // overrides not yet in place.
    StartWithOptions(Options(MessageLoop::TYPE_IO, 0));
  }
  ~Watchdog() override { Stop(); }

 protected:
  void Run(MessageLoop* message_loop) override {
    // Posted before the loop runs, so the three seconds count from the start of the thread's work.
    message_loop->PostDelayedTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("content::TerminateProcessThread::Run"),
        Bind([](std::atomic<bool>* fired) { fired->store(true); }, fired_),
        TimeDelta::FromSeconds(3));
    // The base Run is what drives the loop; without this call the thread would go straight on to
    // CleanUp and end.
    Thread::Run(message_loop);
  }

 private:
  std::atomic<bool>* fired_;
};

TEST(ThreadTest, WatchdogDeletedBeforeItsDelayNeverFires) {
  std::atomic<bool> fired{false};
  auto watchdog = std::make_unique<Watchdog>(&fired);
  EXPECT_TRUE(watchdog->IsRunning());
  EXPECT_EQ(watchdog->message_loop()->type(), MessageLoop::TYPE_IO);
  // The IO thread's loop is a real MessageLoopForIO, as the descriptor watchers need.
  std::atomic<bool> is_io_loop{false};
  WaitableEvent checked(false, false);
  watchdog->PostTask(FROM_HERE, Bind(
                                    [](std::atomic<bool>* out, WaitableEvent* event) {
                                      out->store(MessageLoopForIO::current() != nullptr);
                                      event->Signal();
                                    },
                                    &is_io_loop, &checked));
  // The task writes through pointers to two locals, so the test has to wait for it before reading
  // the result or letting them go.
  checked.Wait();
  EXPECT_TRUE(is_io_loop.load());
  // The destructor stops and joins the thread. The three-second task is not yet due then, so it is
  // dropped with the loop and fired stays false.
  watchdog.reset();
  EXPECT_FALSE(fired.load());
}

TEST(ThreadTest, PostToAStoppedThreadFailsReleasesTheTaskAndIsReported) {
  Thread thread("stopped");
  std::atomic<int> destroyed{0};
  ScopedLogCapture capture;
  EXPECT_FALSE(thread.PostTask(
      FROM_HERE,
      Bind(&DestructionCounted::Touch, make_scoped_refptr(new DestructionCounted(&destroyed)))));
  // The bound temporary held the last reference and the refused post kept none, so the object is
  // gone once the statement ends.
  EXPECT_EQ(destroyed.load(), 1);
  ASSERT_TRUE(thread.Start());
  thread.Stop();
  EXPECT_FALSE(thread.PostDelayedTask(
      FROM_HERE,
      Bind(&DestructionCounted::Touch, make_scoped_refptr(new DestructionCounted(&destroyed))),
      TimeDelta::FromSeconds(1)));
  EXPECT_EQ(destroyed.load(), 2);
  // The proxy outlives the thread and refuses as well.
  EXPECT_FALSE(thread.message_loop_proxy()->PostTask(FROM_HERE, Bind([] {})));
  // One report comes from each refused post on the Thread, before the start and after the stop.
  // The post through the proxy does not pass through that check.
  EXPECT_EQ(capture.Count("Check failed: IsRunning(). "), 2u);
}

TEST(ThreadTest, StopSoonLetsQueuedTasksFinishAndRestartWorks) {
  Thread thread("SendlogThread");
  std::vector<std::string> done;
  // The second round depends on Stop() having cleared the started and stopping flags.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(thread.StartWithOptions(Thread::Options(MessageLoop::TYPE_IO, 0)));
    thread.PostTask(FROM_HERE, Bind(&Append, &done, "upload " + std::to_string(round)));
    // Stop() calls StopSoon() again, which returns early because the quit task is already queued;
    // Stop() then still joins.
    thread.StopSoon();
    thread.Stop();
  }
  EXPECT_EQ(done, (std::vector<std::string>{"upload 0", "upload 1"}));
}

TEST(ThreadTest, LoopTypeAndFullNameAreTheThreadsOwn) {
  Thread thread("Render Frame Thread");
  ASSERT_TRUE(thread.StartWithOptions(Thread::Options(MessageLoop::TYPE_UI, 256 * 1024)));
  std::string name_inside;
  std::string loop_name;
  MessageLoop::Type type = MessageLoop::TYPE_DEFAULT;
  WaitableEvent done(false, false);
  thread.PostTask(FROM_HERE, Bind(
                                 [](std::string* name, std::string* loop, MessageLoop::Type* t,
                                    WaitableEvent* event) {
                                   *name = PlatformThread::GetName();
                                   *loop = MessageLoop::current()->thread_name();
                                   *t = MessageLoop::current()->type();
                                   // Reporting TYPE_UI is not enough: the loop must also be the
                                   // one MessageLoopForUI knows as current. Otherwise the type
                                   // falls back to the default and the expectation below fails.
                                   if (MessageLoopForUI::current() != MessageLoop::current())
                                     *t = MessageLoop::TYPE_DEFAULT;
                                   event->Signal();
                                 },
                                 &name_inside, &loop_name, &type, &done));
  done.Wait();
  EXPECT_EQ(name_inside, "Render Frame Thread");
  EXPECT_EQ(loop_name, "Render Frame Thread");
  EXPECT_EQ(type, MessageLoop::TYPE_UI);
  // The kernel holds the first 15 characters.
  std::ifstream comm("/proc/self/task/" + std::to_string(thread.thread_id()) + "/comm");
  std::string kernel_name;
  std::getline(comm, kernel_name);
  // "Render Frame Thread" has 19 characters; the first 15 end after "Th".
  EXPECT_EQ(kernel_name, "Render Frame Th");
  // Stopped last, because the thread's entry under /proc/self/task exists only while the thread
  // does.
  thread.Stop();
}

// Stands for the main thread, whose loop the program made itself.
class AdoptingThread : public Thread {
 public:
  // set_message_loop leaves started_ false, so the Stop() calls in both destructors return at once
  // and join nothing.
  explicit AdoptingThread(MessageLoop* loop) : Thread("DVBroadcastMain") { set_message_loop(loop); }
  ~AdoptingThread() override { Stop(); }
};

TEST(ThreadTest, ThreadObjectMayStandForALoopThatAlreadyRuns) {
  MessageLoopForUI main_loop;
  bool ran = false;
  {
    AdoptingThread main_thread(&main_loop);
    EXPECT_EQ(main_thread.message_loop(), &main_loop);
    // running_ becomes true in ThreadMain, which does not run for an adopted loop. That is why the
    // task below is posted through the proxy: PostTask on the object would refuse it.
    EXPECT_FALSE(main_thread.IsRunning());
    EXPECT_TRUE(main_thread.message_loop_proxy()->BelongsToCurrentThread());
    main_thread.message_loop_proxy()->PostTask(FROM_HERE,
                                               Bind([](bool* out) { *out = true; }, &ran));
  }
  // Destroying the object left the loop alone.
  main_loop.RunUntilIdle();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace base
