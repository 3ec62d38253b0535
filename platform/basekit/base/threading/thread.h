// A thread with its own message loop.
//
// Start() returns once the new thread has made its loop and run Init(); only then does the
// thread count as running. Stop() lets the tasks queued so far run, drops delayed tasks that are
// not yet due, ends the loop (CleanUp() runs on the thread after it), and joins the thread.
//
// A subclass that overrides Init, Run or CleanUp must call Stop() in its own destructor: by the
// time ~Thread runs, the subclass's overrides are gone.
#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <atomic>
#include <cstddef>
#include <string>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {

class Thread : PlatformThread::Delegate {
 public:
  struct Options {
    Options() = default;
    Options(MessageLoop::Type type, size_t size) : message_loop_type(type), stack_size(size) {}

    MessageLoop::Type message_loop_type = MessageLoop::TYPE_DEFAULT;
    // 0 takes the system's default.
    size_t stack_size = 0;
  };

  explicit Thread(const std::string& name);
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // A default loop; false when the system refused the thread.
  bool Start();
  bool StartWithOptions(const Options& options);

  // From any thread but this one. Does nothing when not started.
  void Stop();
  // Asks the loop to end after the tasks queued so far, without waiting; Stop() still joins.
  void StopSoon();

  // Any thread, while the thread runs. Posting to a thread that does not run is a programming
  // error: it fails a check, answers false and releases the task.
  bool PostTask(const tracked_objects::Location& from_here, const Closure& task);
  bool PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                       TimeDelta delay);

  // The loop while the thread runs; null before Start and after the loop ended. Reliable only
  // on the thread itself and for its owner.
  MessageLoop* message_loop() const { return message_loop_.load(std::memory_order_acquire); }
  // Kept after the thread stops; posts through it then fail.
  scoped_refptr<MessageLoopProxy> message_loop_proxy() const;

  const std::string& thread_name() const { return name_; }
  // Valid once Start() succeeded.
  PlatformThreadId thread_id() const { return thread_id_.load(std::memory_order_acquire); }
  // From the end of Init() to the end of the loop.
  bool IsRunning() const { return running_.load(std::memory_order_acquire); }

 protected:
  // On the new thread, before its loop runs a task.
  virtual void Init() {}
  // Runs the loop until a quit.
  virtual void Run(MessageLoop* message_loop);
  // On the thread, after its loop ended.
  virtual void CleanUp() {}

  // For a thread object that stands for a thread which already runs a loop (the main thread):
  // message_loop() and the proxy answer for that loop; the object is never started, so Stop()
  // does nothing.
  void set_message_loop(MessageLoop* message_loop);

 private:
  struct StartupData;

  void ThreadMain() override;

  const std::string name_;
  // Owner's side: set by Start, cleared by Stop.
  bool started_ = false;
  bool stopping_ = false;
  PlatformThreadHandle handle_;
  // Lives on the caller's stack during Start.
  StartupData* startup_data_ = nullptr;

  std::atomic<MessageLoop*> message_loop_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<PlatformThreadId> thread_id_{kInvalidThreadId};

  mutable Lock proxy_lock_;
  scoped_refptr<MessageLoopProxy> proxy_;  // Guarded by proxy_lock_.
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_H_
