#include "base/message_loop/message_loop.h"

#include <utility>

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/message_loop/message_pump_default.h"
#include "base/run_loop.h"
#include "base/time/default_tick_clock.h"

namespace base {

namespace {

thread_local MessageLoop* g_current_loop = nullptr;

std::atomic<MessageLoop::MessagePumpFactory*> g_ui_pump_factory{nullptr};

// Tasks deleted with a dying loop may post again; after this many rounds the rest are left.
constexpr int kMaxDeleteRounds = 100;

MessagePump* CreatePump(MessageLoop::Type type) {
  switch (type) {
    case MessageLoop::TYPE_DEFAULT:
      return new MessagePumpDefault;
    case MessageLoop::TYPE_UI:
      if (MessageLoop::MessagePumpFactory* factory = g_ui_pump_factory.load()) return factory();
      return new MessagePumpEpoll;
    case MessageLoop::TYPE_IO:
      return new MessagePumpEpoll;
  }
  return new MessagePumpDefault;
}

void QuitCurrentWhenIdle() { MessageLoop::current()->QuitWhenIdle(); }

}  // namespace

MessageLoop::MessageLoop(Type type)
    : type_(type), pump_(CreatePump(type)), tick_clock_(DefaultTickClock::GetInstance()) {
  DCHECK(!g_current_loop) << "should only have one message loop per thread";
  g_current_loop = this;
  proxy_ = new MessageLoopProxy(this);
}

MessageLoop::~MessageLoop() {
  DCHECK(g_current_loop == this);
  DCHECK(!run_loop_);
  // From here on posts through the proxy fail, and release their task, instead of queueing on
  // a loop that will never run them.
  proxy_->WillDestroyCurrentMessageLoop();
  for (int round = 0; round < kMaxDeleteRounds; ++round) {
    if (!DeletePendingTasks()) break;
  }
  pump_.reset();
  g_current_loop = nullptr;
}

MessageLoop* MessageLoop::current() { return g_current_loop; }

bool MessageLoop::InitMessagePumpForUIFactory(MessagePumpFactory* factory) {
  if (!factory) {
    g_ui_pump_factory.store(nullptr);
    return true;
  }
  MessagePumpFactory* none = nullptr;
  return g_ui_pump_factory.compare_exchange_strong(none, factory);
}

void MessageLoop::PostTask(const tracked_objects::Location& from_here, const Closure& task) {
  AddToIncomingQueue(from_here, task, TimeDelta());
}

void MessageLoop::PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                                  TimeDelta delay) {
  AddToIncomingQueue(from_here, task, delay);
}

void MessageLoop::PostTaskWakingIf(const tracked_objects::Location& from_here,
                                   const Closure& task, const std::atomic<bool>& awaited) {
  AddToIncomingQueue(from_here, task, TimeDelta(), &awaited);
}

void MessageLoop::Run() {
  RunLoop run_loop;
  run_loop.Run();
}

void MessageLoop::RunUntilIdle() {
  RunLoop run_loop;
  run_loop.RunUntilIdle();
}

void MessageLoop::QuitWhenIdle() {
  DCHECK(g_current_loop == this);
  if (run_loop_)
    run_loop_->quit_when_idle_received_ = true;
  else
    DCHECK(false) << "QuitWhenIdle outside a run";
}

void MessageLoop::QuitNow() {
  DCHECK(g_current_loop == this);
  if (run_loop_)
    run_loop_->Quit();
  else
    DCHECK(false) << "QuitNow outside a run";
}

Closure MessageLoop::QuitWhenIdleClosure() { return Bind(&QuitCurrentWhenIdle); }

void MessageLoop::set_thread_name(const std::string& thread_name) {
  DCHECK(thread_name_.empty()) << "Should not rename this thread!";
  if (thread_name_.empty()) thread_name_ = thread_name;
}

scoped_refptr<MessageLoopProxy> MessageLoop::message_loop_proxy() { return proxy_; }

void MessageLoop::SetTickClockForTesting(const TickClock* clock) {
  tick_clock_.store(clock ? clock : DefaultTickClock::GetInstance());
}

void MessageLoop::RunHandler() { pump_->Run(this); }

bool MessageLoop::DoWork() {
  for (;;) {
    ReloadWorkQueue();
    if (work_queue_.empty()) return false;
    do {
      PendingTask pending_task = std::move(work_queue_.front());
      work_queue_.pop_front();
      if (pending_task.delayed_run_time.is_null()) {
        RunTask(std::move(pending_task));
        return true;
      }
      TimeTicks run_time = pending_task.delayed_run_time;
      delayed_work_queue_.push(std::move(pending_task));
      // The pump learns of a new earliest due time at once; later ones it hears of from
      // DoDelayedWork.
      if (delayed_work_queue_.top().delayed_run_time == run_time)
        pump_->ScheduleDelayedWork(run_time);
    } while (!work_queue_.empty());
  }
}

bool MessageLoop::DoDelayedWork(TimeTicks* next_delayed_work_time) {
  if (delayed_work_queue_.empty()) {
    recent_time_ = *next_delayed_work_time = TimeTicks();
    return false;
  }
  // The clock is read again only when the earliest task is not yet due by the last reading,
  // so a burst of due tasks costs one reading.
  TimeTicks next_run_time = delayed_work_queue_.top().delayed_run_time;
  if (next_run_time > recent_time_) {
    recent_time_ = tick_clock_.load()->NowTicks();
    if (next_run_time > recent_time_) {
      *next_delayed_work_time = next_run_time;
      return false;
    }
  }
  PendingTask pending_task = delayed_work_queue_.top();
  delayed_work_queue_.pop();
  *next_delayed_work_time =
      delayed_work_queue_.empty() ? TimeTicks() : delayed_work_queue_.top().delayed_run_time;
  RunTask(std::move(pending_task));
  return true;
}

bool MessageLoop::DoIdleWork() {
  if (run_loop_ && run_loop_->quit_when_idle_received_) pump_->Quit();
  return false;
}

void MessageLoop::AddToIncomingQueue(const tracked_objects::Location& from_here,
                                     const Closure& task, TimeDelta delay,
                                     const std::atomic<bool>* awaited) {
  TimeTicks run_time;
  if (delay > TimeDelta()) run_time = tick_clock_.load()->NowTicks() + delay;
  bool wake;
  {
    AutoLock hold(incoming_queue_lock_);
    // A queue that held tasks already has a wake-up on its way, unless none of them sent one.
    const bool wake_on_its_way = !incoming_queue_.empty() && !incoming_unwoken_;
    incoming_queue_.emplace_back(from_here, task, run_time, next_sequence_num_++);
    // Read after the task is queued and before the lock goes: a loop thread that set `awaited`
    // after this read takes the lock after us for its next look, and finds the task.
    if (!awaited || awaited->load()) {
      wake = !wake_on_its_way;
      incoming_unwoken_ = false;
    } else {
      wake = false;
      if (!wake_on_its_way) incoming_unwoken_ = true;
    }
  }
  // The pump is called outside the lock, so a pump that hands the wake-up to someone else's
  // event queue (which may have locks of its own) never does so under ours. The pump outlives
  // the call: posts from other threads come through the proxy, whose lock the dying loop takes
  // before it lets the pump go.
  if (wake) pump_->ScheduleWork();
}

void MessageLoop::ReloadWorkQueue() {
  if (!work_queue_.empty()) return;
  AutoLock hold(incoming_queue_lock_);
  work_queue_.swap(incoming_queue_);
  incoming_unwoken_ = false;
}

void MessageLoop::RunTask(PendingTask pending_task) {
  pending_task.task.Run();
  // The task, and everything bound into it, is released here, on the loop's thread.
}

bool MessageLoop::DeletePendingTasks() {
  std::deque<PendingTask> incoming;
  {
    AutoLock hold(incoming_queue_lock_);
    incoming.swap(incoming_queue_);
  }
  std::deque<PendingTask> work;
  work.swap(work_queue_);
  decltype(delayed_work_queue_) delayed;
  delayed.swap(delayed_work_queue_);
  bool had_tasks = !incoming.empty() || !work.empty() || !delayed.empty();
  // The destructors run here, outside the lock: they may post again.
  return had_tasks;
}

MessageLoopForIO* MessageLoopForIO::current() {
  auto* loop = dynamic_cast<MessageLoopForIO*>(MessageLoop::current());
  DCHECK(loop) << "the thread's loop is not a MessageLoopForIO";
  return loop;
}

bool MessageLoopForIO::WatchFileDescriptor(int fd, bool persistent, Mode mode,
                                           FileDescriptorWatcher* controller, Watcher* watcher) {
  return static_cast<MessagePumpEpoll*>(pump())->WatchFileDescriptor(fd, persistent, mode,
                                                                     controller, watcher);
}

MessageLoopForUI* MessageLoopForUI::current() {
  auto* loop = dynamic_cast<MessageLoopForUI*>(MessageLoop::current());
  DCHECK(loop) << "the thread's loop is not a MessageLoopForUI";
  return loop;
}

bool MessageLoopForUI::WatchFileDescriptor(int fd, bool persistent, MessageLoopForIO::Mode mode,
                                           MessageLoopForIO::FileDescriptorWatcher* controller,
                                           MessageLoopForIO::Watcher* watcher) {
  auto* epoll_pump = dynamic_cast<MessagePumpEpoll*>(pump());
  if (!epoll_pump) return false;
  return epoll_pump->WatchFileDescriptor(fd, persistent, mode, controller, watcher);
}

}  // namespace base
