#include "base/message_loop/message_pump_epoll.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/logging.h"

namespace base {

namespace {

constexpr uint32_t kReadEvents = EPOLLIN | EPOLLPRI | EPOLLRDHUP | EPOLLHUP | EPOLLERR;
constexpr uint32_t kWriteEvents = EPOLLOUT | EPOLLHUP | EPOLLERR;
// While tasks keep coming, the watched descriptors are looked at between them at least this
// often.
constexpr TimeDelta kDescriptorLookInterval = TimeDelta::FromMilliseconds(1);

}  // namespace

MessagePumpEpoll::FileDescriptorWatcher::FileDescriptorWatcher() = default;

MessagePumpEpoll::FileDescriptorWatcher::~FileDescriptorWatcher() { StopWatchingFileDescriptor(); }

bool MessagePumpEpoll::FileDescriptorWatcher::StopWatchingFileDescriptor() {
  if (!pump_) return false;
  return pump_->StopWatching(this);
}

MessagePumpEpoll::MessagePumpEpoll()
    : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)), wakeup_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  CHECK(epoll_fd_ >= 0 && wakeup_fd_ >= 0) << "cannot make the IO pump";
  // Edge-triggered: every write to the counter reports the descriptor once, so the counter is
  // never read back (a read would cost each wake-up a system call). It grows by one for each
  // wake-up written, and a 64-bit count does not fill.
  epoll_event event{};
  event.events = EPOLLIN | EPOLLET;
  event.data.fd = wakeup_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wakeup_fd_, &event);
}

MessagePumpEpoll::~MessagePumpEpoll() {
  // Controllers that outlive the loop must not reach back into it.
  for (auto& [fd, controllers] : watches_) {
    for (FileDescriptorWatcher* controller : controllers) controller->pump_ = nullptr;
  }
  if (epoll_fd_ >= 0) close(epoll_fd_);
  if (wakeup_fd_ >= 0) close(wakeup_fd_);
}

bool MessagePumpEpoll::WatchFileDescriptor(int fd, bool persistent, int mode,
                                           FileDescriptorWatcher* controller, Watcher* watcher) {
  DCHECK(fd >= 0 && controller && watcher && (mode & WATCH_READ_WRITE));
  if (fd < 0 || !controller || !watcher || !(mode & WATCH_READ_WRITE)) return false;
  if (controller->pump_ && (controller->pump_ != this || controller->fd_ != fd)) {
    DCHECK(false) << "one controller watches one descriptor of one loop";
    return false;
  }
  bool widening = controller->pump_ == this;
  int old_mode = controller->mode_;
  controller->mode_ = widening ? (old_mode | mode) : mode;
  controller->persistent_ = persistent;
  controller->watcher_ = watcher;
  if (!widening) {
    controller->pump_ = this;
    controller->fd_ = fd;
    controller->watch_id_ = next_watch_id_++;
    watches_[fd].push_back(controller);
  }
  if (!UpdateRegistration(fd)) {
    if (widening) {
      controller->mode_ = old_mode;
      UpdateRegistration(fd);
    } else {
      StopWatching(controller);
    }
    return false;
  }
  return true;
}

bool MessagePumpEpoll::StopWatching(FileDescriptorWatcher* controller) {
  auto found = watches_.find(controller->fd_);
  if (found != watches_.end()) {
    auto& controllers = found->second;
    controllers.erase(std::remove(controllers.begin(), controllers.end(), controller),
                      controllers.end());
    int fd = controller->fd_;
    if (controllers.empty()) watches_.erase(found);
    UpdateRegistration(fd);
  }
  controller->pump_ = nullptr;
  controller->fd_ = -1;
  controller->mode_ = 0;
  controller->watcher_ = nullptr;
  return true;
}

bool MessagePumpEpoll::UpdateRegistration(int fd) {
  uint32_t wanted = 0;
  auto found = watches_.find(fd);
  if (found != watches_.end()) {
    for (FileDescriptorWatcher* controller : found->second) {
      if (controller->mode_ & WATCH_READ) wanted |= EPOLLIN | EPOLLPRI | EPOLLRDHUP;
      if (controller->mode_ & WATCH_WRITE) wanted |= EPOLLOUT;
    }
  }
  auto registered = registered_events_.find(fd);
  if (wanted == 0) {
    if (registered != registered_events_.end()) {
      // The descriptor may already be closed, which removed it from epoll by itself.
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
      registered_events_.erase(registered);
    }
    return true;
  }
  if (registered != registered_events_.end() && registered->second == wanted) return true;

  epoll_event event{};
  event.events = wanted;
  event.data.fd = fd;
  int result;
  if (registered != registered_events_.end()) {
    result = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event);
    // A descriptor closed and reopened under the same number left epoll with the close.
    if (result != 0 && errno == ENOENT) result = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  } else {
    result = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    if (result != 0 && errno == EEXIST) result = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event);
  }
  if (result != 0) {
    PLOG(ERROR) << "epoll_ctl failed for descriptor " << fd;
    if (registered != registered_events_.end()) {
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
      registered_events_.erase(registered);
    }
    return false;
  }
  registered_events_[fd] = wanted;
  return true;
}

void MessagePumpEpoll::Run(Delegate* delegate) {
  bool outer_keep_running = keep_running_;
  keep_running_ = true;
  // When the descriptors were last looked at, and whether that look found them quiet.
  TimeTicks last_look;
  bool descriptors_quiet = false;
  for (;;) {
    bool did_work = delegate->DoWork();
    if (!keep_running_) break;
    // Between tasks only watched descriptors can have something to say: while the loop is
    // awake nobody writes its wake-up descriptor, and one written earlier is read by the next
    // wait, which then returns at once. After a task they are looked at when the last look is
    // old enough, so that a stream of tasks cannot starve them; a loop out of tasks looks
    // unless the last look found them quiet (its wait looks at them anyway).
    if (!watches_.empty()) {
      const bool look = did_work ? TimeTicks::Now() - last_look >= kDescriptorLookInterval
                                 : !descriptors_quiet;
      if (look) {
        bool told_watcher = false;
        did_work |= WaitAndDispatch(0, &told_watcher);
        last_look = TimeTicks::Now();
        descriptors_quiet = !told_watcher;
      }
    }
    if (!keep_running_) break;
    if (delegate->DoDelayedWork(&delayed_work_time_)) {
      did_work = true;
      descriptors_quiet = false;
    }
    if (!keep_running_) break;
    if (did_work) continue;
    did_work = delegate->DoIdleWork();
    if (!keep_running_) break;
    if (did_work) continue;

    // From here on a post writes the wake-up descriptor. A post that came after the last
    // DoWork looked at the queue has left kWoken, and the queue is looked at once more.
    int expected = kAwake;
    if (!wake_state_.compare_exchange_strong(expected, kSleeping)) {
      wake_state_.store(kAwake);
      continue;
    }
    int timeout_ms = -1;
    if (!delayed_work_time_.is_null()) {
      int64_t wait = (delayed_work_time_ - TimeTicks::Now()).InMillisecondsRoundedUp();
      timeout_ms = static_cast<int>(std::clamp<int64_t>(wait, 0, 24 * 3600 * 1000));
    }
    bool told_watcher = false;
    WaitAndDispatch(timeout_ms, &told_watcher);
    last_look = TimeTicks::Now();
    descriptors_quiet = !told_watcher;
    // Woken by a post, a descriptor or the time: posts made from here on find the loop awake.
    wake_state_.exchange(kAwake);
  }
  keep_running_ = outer_keep_running;
}

void MessagePumpEpoll::Quit() { keep_running_ = false; }

void MessagePumpEpoll::ScheduleWork() {
  // The exchange orders the caller's queued task before the loop's next look at its queue:
  // the loop reads this state before it sleeps and after it wakes.
  if (wake_state_.exchange(kWoken) != kSleeping) return;
  uint64_t one = 1;
  // The counter cannot fill (see the constructor); nothing else can go wrong that a retry
  // would mend.
  ssize_t ignored = write(wakeup_fd_, &one, sizeof(one));
  (void)ignored;
  wakeups_written_.fetch_add(1, std::memory_order_relaxed);
}

void MessagePumpEpoll::ScheduleDelayedWork(const TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
}

bool MessagePumpEpoll::WaitAndDispatch(int timeout_ms, bool* told_watcher) {
  epoll_event events[32];
  int count = epoll_wait(epoll_fd_, events, 32, timeout_ms);
  if (count < 0) {
    if (errno != EINTR) PLOG(ERROR) << "epoll_wait failed";
    return false;
  }
  bool did_work = false;
  for (int i = 0; i < count; ++i) {
    int fd = events[i].data.fd;
    // A wake-up read here is work: it was sent for a task posted after the loop last looked
    // at its queue, and no later post sends another while that task waits. Reading it without
    // looking again would let the loop sleep with the task queued.
    did_work = true;
    if (fd == wakeup_fd_) continue;
    *told_watcher = true;
    Dispatch(fd, events[i].events);
  }
  return did_work;
}

void MessagePumpEpoll::Dispatch(int fd, uint32_t events) {
  auto found = watches_.find(fd);
  if (found == watches_.end()) return;
  // Callbacks may stop, delete or add watches of this descriptor; a controller is told only
  // while it still holds the same watch.
  std::vector<std::pair<FileDescriptorWatcher*, uint64_t>> snapshot;
  for (FileDescriptorWatcher* controller : found->second)
    snapshot.emplace_back(controller, controller->watch_id_);

  auto still_watching = [this, fd](FileDescriptorWatcher* controller, uint64_t id) {
    auto current = watches_.find(fd);
    if (current == watches_.end()) return false;
    const auto& controllers = current->second;
    return std::find(controllers.begin(), controllers.end(), controller) != controllers.end() &&
           controller->watch_id_ == id;
  };

  for (auto [controller, id] : snapshot) {
    if (!still_watching(controller, id)) continue;
    bool readable = (controller->mode_ & WATCH_READ) && (events & kReadEvents);
    bool writable = (controller->mode_ & WATCH_WRITE) && (events & kWriteEvents);
    if (!readable && !writable) continue;
    if (!controller->persistent_) {
      // A one-shot watch ends before its one report, which may start a new one.
      Watcher* watcher = controller->watcher_;
      StopWatching(controller);
      if (readable)
        watcher->OnFileCanReadWithoutBlocking(fd);
      else
        watcher->OnFileCanWriteWithoutBlocking(fd);
      continue;
    }
    if (readable) {
      controller->watcher_->OnFileCanReadWithoutBlocking(fd);
      if (!still_watching(controller, id)) continue;
      writable = (controller->mode_ & WATCH_WRITE) && (events & kWriteEvents);
    }
    if (writable) controller->watcher_->OnFileCanWriteWithoutBlocking(fd);
  }
}

}  // namespace base
