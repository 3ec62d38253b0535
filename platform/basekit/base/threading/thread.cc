/*
 * Runs a message loop on a thread of its own. StartWithOptions blocks on an event in its own stack
 * frame while ThreadMain, on the new thread, builds the loop, publishes its proxy and pointer and
 * calls Init; the signal then releases the starter. Posts travel through the proxy, which is read
 * under a lock and outlives the loop. Stopping queues a quit task behind the earlier tasks and
 * then joins.
 */
#include "base/threading/thread.h"

#include <memory>

#include "base/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"

namespace base {

namespace {

std::unique_ptr<MessageLoop> CreateLoop(MessageLoop::Type type) {
  switch (type) {
    case MessageLoop::TYPE_IO:
      return std::make_unique<MessageLoopForIO>();
    case MessageLoop::TYPE_UI:
      return std::make_unique<MessageLoopForUI>();
    case MessageLoop::TYPE_DEFAULT:
      break;
  }
  return std::make_unique<MessageLoop>();
}

// Posted by StopSoon behind the tasks queued so far.
void QuitCurrentNow() { MessageLoop::current()->QuitNow(); }

}  // namespace

struct Thread::StartupData {
  explicit StartupData(const Options& options) : options(options), event(false, false) {}

  // A reference is enough, since StartWithOptions does not return before ThreadMain has read the
  // options and signalled.
  const Options& options;
  WaitableEvent event;
};

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithOptions(Options()); }

bool Thread::StartWithOptions(const Options& options) {
  DCHECK(!started_) << "thread " << name_ << " started twice";
  if (started_) return false;
  StartupData startup_data(options);
  startup_data_ = &startup_data;
  if (!PlatformThread::Create(options.stack_size, this, &handle_)) {
    LOG(ERROR) << "failed to create thread " << name_;
    startup_data_ = nullptr;
    return false;
  }
  // Without this wait the new thread would reach through startup_data_ into a stack frame that is
  // already gone.
  startup_data.event.Wait();
  startup_data_ = nullptr;
  started_ = true;
  return true;
}

void Thread::Stop() {
  if (!started_) return;
  DCHECK(PlatformThread::CurrentId() != thread_id()) << "a thread cannot stop itself";
  StopSoon();
  PlatformThread::Join(&handle_);
  started_ = false;
  // Clearing both flags lets the object start again. A stopping_ left set would make the next
  // StopSoon return early, and Join would wait for a loop that was never told to quit.
  stopping_ = false;
}

void Thread::StopSoon() {
  if (stopping_ || !started_) return;
  stopping_ = true;
  message_loop_proxy()->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("base::Thread::StopSoon"),
                                 Bind(&QuitCurrentNow));
}

bool Thread::PostTask(const tracked_objects::Location& from_here, const Closure& task) {
  return PostDelayedTask(from_here, task, TimeDelta());
}

bool Thread::PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                             TimeDelta delay) {
  // running_ is false during Init and CleanUp, so a post made from either of them through this
  // method is refused.
  DCHECK(IsRunning());
  if (!IsRunning()) return false;
  scoped_refptr<MessageLoopProxy> proxy = message_loop_proxy();
  return proxy && proxy->PostDelayedTask(from_here, task, delay);
}

scoped_refptr<MessageLoopProxy> Thread::message_loop_proxy() const {
  AutoLock hold(proxy_lock_);
  return proxy_;
}

void Thread::Run(MessageLoop* message_loop) { message_loop->Run(); }

void Thread::set_message_loop(MessageLoop* message_loop) {
  DCHECK(!started_) << "a started thread has a loop of its own";
  if (started_) return;
  {
    AutoLock hold(proxy_lock_);
    proxy_ = message_loop ? message_loop->message_loop_proxy() : nullptr;
  }
  message_loop_.store(message_loop, std::memory_order_release);
}

void Thread::ThreadMain() {
  // Stored ahead of Init and the signal, so thread_id() already answers inside Init and when Start
  // returns.
  thread_id_.store(PlatformThread::CurrentId(), std::memory_order_release);
  PlatformThread::SetName(name_);
  {
    std::unique_ptr<MessageLoop> loop = CreateLoop(startup_data_->options.message_loop_type);
    MessageLoop& message_loop = *loop;
    message_loop.set_thread_name(name_);
    {
      AutoLock hold(proxy_lock_);
      proxy_ = message_loop.message_loop_proxy();
    }
    message_loop_.store(&message_loop, std::memory_order_release);

    Init();
    // Set before the signal, so that a post made right after Start passes the IsRunning check.
    running_.store(true, std::memory_order_release);
    // The owner's Start returns now; the startup data is gone after this.
    startup_data_->event.Signal();

    Run(&message_loop);

    running_.store(false, std::memory_order_release);
    CleanUp();
    // Cleared while the loop still exists, as the loop is destroyed at the end of this block.
    // proxy_ is left set.
    message_loop_.store(nullptr, std::memory_order_release);
    // The loop's destruction deletes the tasks it did not run.
  }
}

}  // namespace base
