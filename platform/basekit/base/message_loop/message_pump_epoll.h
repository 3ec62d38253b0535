// A pump that also watches file descriptors (epoll, level-triggered): the IO loop's pump, on
// which the IPC channel and the sockets read and write, and the UI loop's default pump here,
// where the window-message queue is one more descriptor to watch.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_EPOLL_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_EPOLL_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "base/message_loop/message_pump.h"

namespace base {

class MessagePumpEpoll : public MessagePump {
 public:
  // Told on the loop's thread when a watched descriptor is ready. A hang-up or error counts as
  // ready for both directions, so the next read or write sees it.
  class Watcher {
   public:
    virtual void OnFileCanReadWithoutBlocking(int fd) = 0;
    virtual void OnFileCanWriteWithoutBlocking(int fd) = 0;

   protected:
    virtual ~Watcher() = default;
  };

  // One watch of one descriptor; destroying it stops the watch. Used on the loop's thread only.
  // It may be destroyed or stopped from inside its own callback.
  class FileDescriptorWatcher {
   public:
    FileDescriptorWatcher();
    ~FileDescriptorWatcher();
    FileDescriptorWatcher(const FileDescriptorWatcher&) = delete;
    FileDescriptorWatcher& operator=(const FileDescriptorWatcher&) = delete;

    // True when a watch was stopped; false when none was active.
    bool StopWatchingFileDescriptor();
    bool is_watching() const { return pump_ != nullptr; }

   private:
    friend class MessagePumpEpoll;

    MessagePumpEpoll* pump_ = nullptr;
    int fd_ = -1;
    int mode_ = 0;
    bool persistent_ = false;
    Watcher* watcher_ = nullptr;
    // Tells this watch from a later one at the same address.
    uint64_t watch_id_ = 0;
  };

  enum Mode {
    WATCH_READ = 1 << 0,
    WATCH_WRITE = 1 << 1,
    WATCH_READ_WRITE = WATCH_READ | WATCH_WRITE,
  };

  MessagePumpEpoll();
  ~MessagePumpEpoll() override;

  // Starts (or, for a controller already watching this fd, widens) a watch. A persistent watch
  // reports every time the descriptor is ready; another one reports once and ends. Several
  // controllers may watch one descriptor, e.g. one for reading and one for writing. False when
  // the kernel refuses the descriptor or the controller watches another one.
  bool WatchFileDescriptor(int fd, bool persistent, int mode, FileDescriptorWatcher* controller,
                           Watcher* watcher);

  void Run(Delegate* delegate) override;
  void Quit() override;
  // Writes the wake-up descriptor only when the loop sleeps, or is about to: a loop that is
  // awake looks at its queue again before it sleeps, so it needs no wake-up.
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;

  // How many times ScheduleWork wrote the wake-up descriptor.
  uint64_t wakeups_written_for_testing() const { return wakeups_written_.load(); }

 private:
  // Where the loop is, as posting threads see it.
  enum WakeState : int {
    kAwake,     // running work; it looks at its queue again before it sleeps
    kSleeping,  // in its wait, or about to enter it: a post must write the wake-up descriptor
    kWoken,     // work was posted since the loop last looked
  };

  bool StopWatching(FileDescriptorWatcher* controller);
  // The events epoll must report for fd, from all its watches.
  bool UpdateRegistration(int fd);
  // Waits at most timeout_ms (-1: without limit) and dispatches what is ready; true when a
  // watcher was told something or a wake-up came. `told_watcher` is set when a descriptor
  // other than the wake-up one was ready.
  bool WaitAndDispatch(int timeout_ms, bool* told_watcher);
  void Dispatch(int fd, uint32_t events);

  const int epoll_fd_;
  // Written by any thread to wake the loop.
  const int wakeup_fd_;
  std::atomic<int> wake_state_{kAwake};
  std::atomic<uint64_t> wakeups_written_{0};
  bool keep_running_ = true;     // The loop's thread only.
  TimeTicks delayed_work_time_;  // The loop's thread only.
  uint64_t next_watch_id_ = 1;   // The loop's thread only.
  // Watches per descriptor, and what epoll reports now; the loop's thread only.
  std::map<int, std::vector<FileDescriptorWatcher*>> watches_;
  std::map<int, uint32_t> registered_events_;
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_EPOLL_H_
