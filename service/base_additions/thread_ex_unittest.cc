/*
 * Runs ThreadEx threads with a delegate that records hooks and tasks, then compares their order,
 * thread ids and running state. Events are written on the worker threads and read on the test's
 * thread, so a lock guards them, and the tests count on Start and Stop having waited for the hooks
 * before they read. Two more tests cover a null delegate and posting to a thread that was not
 * started.
 */
#include "service/base_additions/thread_ex.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/counted.h"
#include "base/test/scoped_log_capture.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Writes down every hook and task with the thread it ran on and what it could see there.
class RecordingDelegate : public ThreadEx::Delegate {
 public:
  struct Event {
    std::string what;
    ThreadEx* thread;
    PlatformThreadId ran_on;
    bool running;
    // True when the message loop current at the time of the call is the one that belongs to
    // `thread`.
    bool has_own_loop;
  };

  void OnInit(ThreadEx* thread) override { Record("init", thread); }
  void OnCleanUp(ThreadEx* thread) override { Record("cleanup", thread); }
  void Task(ThreadEx* thread) { Record("task", thread); }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<std::string> names_for(ThreadEx* thread) const {
    std::vector<std::string> names;
    // events() takes the lock itself and returns a copy. Holding lock_ here as well would lock a
    // non-recursive mutex twice.
    for (const Event& event : events())
      if (event.thread == thread) names.push_back(event.what);
    return names;
  }

 private:
  void Record(const char* what, ThreadEx* thread) {
    MessageLoop* loop = MessageLoop::current();
    std::lock_guard<std::mutex> hold(lock_);
    // The state is taken at the moment of the call, because by the time a test reads the events
    // the thread may have stopped.
    events_.push_back({what, thread, PlatformThread::CurrentId(), thread->IsRunning(),
                       loop != nullptr && loop == thread->message_loop()});
  }

  mutable std::mutex lock_;
  std::vector<Event> events_;  // Guarded by lock_.
};

void PostTaskOf(RecordingDelegate* delegate, ThreadEx* thread) {
  // Unretained holds no reference, so the delegate and the thread must both outlive the task. The
  // callers stop the thread before either goes out of scope.
  EXPECT_TRUE(thread->PostTask(FROM_HERE, Bind(&RecordingDelegate::Task, Unretained(delegate),
                                               Unretained(thread))));
}

TEST(ThreadExTest, HooksRunOnTheNewThreadAroundItsTasks) {
  RecordingDelegate delegate;
  ThreadEx thread("EncodeThread", &delegate);
  EXPECT_EQ(thread.thread_name(), "EncodeThread");
  ASSERT_TRUE(thread.StartWithOptions(Thread::Options(MessageLoop::TYPE_IO, 0)));
  // Start has waited for OnInit.
  ASSERT_EQ(delegate.events().size(), 1u);
  PostTaskOf(&delegate, &thread);
  PostTaskOf(&delegate, &thread);
  thread.Stop();
  // Stop has waited for OnCleanUp.
  std::vector<RecordingDelegate::Event> events = delegate.events();
  // An ASSERT, because the lines below index up to events[3] and need all four entries in this
  // order: init at 0, the tasks at 1 and 2, cleanup at 3.
  ASSERT_EQ(delegate.names_for(&thread),
            (std::vector<std::string>{"init", "task", "task", "cleanup"}));
  for (const RecordingDelegate::Event& event : events) {
    EXPECT_NE(event.ran_on, PlatformThread::CurrentId()) << event.what;
    EXPECT_EQ(event.ran_on, events[0].ran_on) << event.what;
  }
  // The loop is set up before OnInit but the thread does not count as running yet; it no
  // longer counts once the loop ended, and the loop is still there for OnCleanUp.
  EXPECT_FALSE(events[0].running);
  EXPECT_TRUE(events[0].has_own_loop);
  EXPECT_TRUE(events[1].running);
  EXPECT_FALSE(events[3].running);
  EXPECT_TRUE(events[3].has_own_loop);
}

TEST(ThreadExTest, EachStartAndStopCallsItsHookOnce) {
  RecordingDelegate delegate;
  ThreadEx thread("RecordThread", &delegate);
  for (int round = 0; round < 2; ++round) {
    // The second round starts the same object again, so a stop must leave it ready for another
    // start.
    ASSERT_TRUE(thread.StartWithOptions(Thread::Options(MessageLoop::TYPE_UI, 0)));
    thread.Stop();
    thread.Stop();  // A second stop of a stopped thread does nothing.
  }
  EXPECT_EQ(delegate.names_for(&thread),
            (std::vector<std::string>{"init", "cleanup", "init", "cleanup"}));
}

TEST(ThreadExTest, OneDelegateTellsItsThreadsApart) {
  RecordingDelegate delegate;
  ThreadEx render("Render Frame Thread", &delegate);
  ThreadEx send("SendThread", &delegate);
  ASSERT_TRUE(render.Start());
  ASSERT_TRUE(send.Start());
  PostTaskOf(&delegate, &send);
  send.Stop();
  render.Stop();
  EXPECT_EQ(delegate.names_for(&render), (std::vector<std::string>{"init", "cleanup"}));
  EXPECT_EQ(delegate.names_for(&send), (std::vector<std::string>{"init", "task", "cleanup"}));
  std::vector<RecordingDelegate::Event> events = delegate.events();
  // Both threads have stopped by now, so this also needs thread_id() to keep its value after Stop.
  for (const RecordingDelegate::Event& event : events)
    EXPECT_EQ(event.ran_on, event.thread->thread_id()) << event.what;
}

TEST(ThreadExTest, DestructorStopsTheThreadAndRunsCleanUp) {
  RecordingDelegate delegate;
  {
    ThreadEx thread("SendlogThread", &delegate);
    ASSERT_TRUE(thread.Start());
  }
  // The thread's scope has ended, and its destructor waited for CleanUp. The delegate is declared
  // outside that scope, so it is still there to be read.
  ASSERT_EQ(delegate.events().size(), 2u);
  EXPECT_EQ(delegate.events()[1].what, "cleanup");
}

TEST(ThreadExTest, NullDelegateStartsRunsTasksAndStops) {
  ThreadEx thread("TerminateProcessThread", nullptr);
  EXPECT_EQ(thread.delegate(), nullptr);
  ASSERT_TRUE(thread.Start());
  WaitableEvent ran(false, false);
  EXPECT_TRUE(thread.PostDelayedTask(FROM_HERE, Bind(&WaitableEvent::Signal, Unretained(&ran)),
                                     TimeDelta::FromMilliseconds(1)));
  // Without this wait the stop could come before the 1 ms delay is over, and the task might not
  // run.
  ran.Wait();
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadExTest, PostToAStoppedThreadFailsItsCheckAndReleasesTheTask) {
  RecordingDelegate delegate;
  ThreadEx thread("SendThread", &delegate);
  std::atomic<int> destroyed{0};
  // This is the test's own reference; each Bind below takes another one for its task.
  scoped_refptr<DestructionCounted> carried = new DestructionCounted(&destroyed);
  base::ScopedLogCapture log;
  // The thread was not started, so both posts are refused, and each logs one failed check.
  EXPECT_FALSE(thread.PostTask(FROM_HERE, Bind(&DestructionCounted::Touch, carried)));
  EXPECT_FALSE(thread.PostDelayedTask(FROM_HERE, Bind(&DestructionCounted::Touch, carried),
                                      TimeDelta::FromMilliseconds(5)));
  EXPECT_EQ(log.Count("Check failed: IsRunning(). "), 2u);
  EXPECT_EQ(carried->touched(), 0);
  // Drops the test's reference. The count reaches 1 only if both refused tasks have released
  // theirs; a task still held somewhere would keep the object alive and the count at 0.
  carried = nullptr;
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(delegate.events().empty());
}

}  // namespace
}  // namespace base
