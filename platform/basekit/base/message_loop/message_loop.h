// A per-thread queue of tasks and the pump that runs them.
//
// Tasks run on the loop's thread in the order they were posted; a delayed task runs once its
// delay has passed, after the tasks that were due before it. Other threads post through the
// loop's MessageLoopProxy, which knows when the loop is gone (posting to the loop object itself
// needs the caller to know it lives). Tasks still queued when the loop is destroyed are deleted
// without running, which releases what they hold.
//
// Types: TYPE_DEFAULT runs tasks only; TYPE_IO also watches file descriptors; TYPE_UI uses the
// pump that the program installed with InitMessagePumpForUIFactory (a browser-driven pump in the
// plug-ins), and otherwise the descriptor-watching pump, so a window-message queue can be one of
// the descriptors.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_

#include <atomic>
#include <deque>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_pump.h"
#include "base/message_loop/message_pump_epoll.h"
#include "base/pending_task.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace base {

class MessageLoopProxy;
class RunLoop;

class MessageLoop : public MessagePump::Delegate {
 public:
  enum Type { TYPE_DEFAULT, TYPE_UI, TYPE_IO };

  // Makes the pump of a UI loop; the loop owns the result.
  using MessagePumpFactory = MessagePump*();

  // The loop of the calling thread from now on; a thread has at most one.
  explicit MessageLoop(Type type = TYPE_DEFAULT);
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The calling thread's loop, null when it has none.
  static MessageLoop* current();

  // Installs the pump factory of UI loops made from now on; false when one is installed
  // already. Null removes the installed one (a plug-in module does so when it unloads).
  static bool InitMessagePumpForUIFactory(MessagePumpFactory* factory);

  void PostTask(const tracked_objects::Location& from_here, const Closure& task);
  void PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                       TimeDelta delay);
  // Queues `task` in its place among the others, but wakes a sleeping loop only when `awaited`
  // reads true once the task is queued: a task that nothing waits for (the news that something
  // is done, when nothing is waiting for it) runs when the loop next wakes for other work, a
  // posted task, a delayed task's time or a descriptor. The loop's own thread sets `awaited`
  // while it runs a task; from then on every such post wakes it, and a post that read false
  // before that is seen by the loop's next look at its queue, which comes after that task.
  void PostTaskWakingIf(const tracked_objects::Location& from_here, const Closure& task,
                        const std::atomic<bool>& awaited);

  // Runs until a quit (RunLoop has the finer controls).
  void Run();
  // Runs what is due now, and what that posts, then returns.
  void RunUntilIdle();
  // Ends the innermost run once no task is due any more.
  void QuitWhenIdle();
  // Ends the innermost run as soon as the running task returns; queued tasks stay queued.
  void QuitNow();
  // A task that makes the loop it runs on quit when idle.
  static Closure QuitWhenIdleClosure();

  Type type() const { return type_; }

  // The name of the thread the loop runs on; given once.
  void set_thread_name(const std::string& thread_name);
  const std::string& thread_name() const { return thread_name_; }

  scoped_refptr<MessageLoopProxy> message_loop_proxy();

  // True while a RunLoop runs this loop.
  bool is_running() const { return run_loop_ != nullptr; }

  // Due times of delayed tasks come from this clock; a test sets its own before posting any
  // delayed task and then drives the loop with RunUntilIdle (the pumps' sleeps keep to the real
  // clock).
  void SetTickClockForTesting(const TickClock* clock);

 protected:
  MessagePump* pump() const { return pump_.get(); }

 private:
  friend class RunLoop;

  struct RunsLater {
    bool operator()(const PendingTask& a, const PendingTask& b) const { return b.RunsBefore(a); }
  };

  // The current RunLoop's run.
  void RunHandler();

  bool DoWork() override;
  bool DoDelayedWork(TimeTicks* next_delayed_work_time) override;
  bool DoIdleWork() override;

  // `awaited`: see PostTaskWakingIf; null for a post that always wakes the loop.
  void AddToIncomingQueue(const tracked_objects::Location& from_here, const Closure& task,
                          TimeDelta delay, const std::atomic<bool>* awaited = nullptr);
  void ReloadWorkQueue();
  void RunTask(PendingTask pending_task);
  // Deletes every queued task without running it; true when there was one.
  bool DeletePendingTasks();

  const Type type_;
  std::unique_ptr<MessagePump> pump_;
  std::string thread_name_;
  scoped_refptr<MessageLoopProxy> proxy_;
  std::atomic<const TickClock*> tick_clock_;

  // The loop's thread only.
  RunLoop* run_loop_ = nullptr;
  std::deque<PendingTask> work_queue_;
  std::priority_queue<PendingTask, std::vector<PendingTask>, RunsLater> delayed_work_queue_;
  TimeTicks recent_time_;

  Lock incoming_queue_lock_;
  std::deque<PendingTask> incoming_queue_;  // Guarded by incoming_queue_lock_.
  // The incoming tasks were all posted without a wake-up, so none is on its way for them.
  bool incoming_unwoken_ = false;           // Guarded by incoming_queue_lock_.
  int next_sequence_num_ = 0;               // Guarded by incoming_queue_lock_.
};

// The loop of an IO thread, with file-descriptor watching. An IO loop whose users reach it
// through MessageLoopForIO::current() is made as this class (base::Thread does so).
class MessageLoopForIO : public MessageLoop {
 public:
  using Watcher = MessagePumpEpoll::Watcher;
  using FileDescriptorWatcher = MessagePumpEpoll::FileDescriptorWatcher;
  enum Mode {
    WATCH_READ = MessagePumpEpoll::WATCH_READ,
    WATCH_WRITE = MessagePumpEpoll::WATCH_WRITE,
    WATCH_READ_WRITE = MessagePumpEpoll::WATCH_READ_WRITE,
  };

  MessageLoopForIO() : MessageLoop(TYPE_IO) {}

  // The calling thread's loop, which must be an IO loop.
  static MessageLoopForIO* current();

  // See MessagePumpEpoll::WatchFileDescriptor.
  bool WatchFileDescriptor(int fd, bool persistent, Mode mode, FileDescriptorWatcher* controller,
                           Watcher* watcher);
};

// The loop of a UI thread; made as this class when users reach it through
// MessageLoopForUI::current() (base::Thread does so).
class MessageLoopForUI : public MessageLoop {
 public:
  MessageLoopForUI() : MessageLoop(TYPE_UI) {}

  // The calling thread's loop, which must be a UI loop.
  static MessageLoopForUI* current();

  // Available on the kit's own UI pump (no factory installed); false on any other pump.
  bool WatchFileDescriptor(int fd, bool persistent, MessageLoopForIO::Mode mode,
                           MessageLoopForIO::FileDescriptorWatcher* controller,
                           MessageLoopForIO::Watcher* watcher);
};

}  // namespace base

using base::MessageLoop;
using base::MessageLoopForIO;
using base::MessageLoopForUI;

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_H_
