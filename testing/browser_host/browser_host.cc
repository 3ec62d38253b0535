/*
 * Runs a UI thread that sleeps in poll until window messages wait in its queue or an eventfd says
 * that calls were posted. Messages are dispatched first, then the calls run in posting order; an
 * empty function in the queue ends the thread. lock_ guards the queue, the message count and
 * RunOnUI's flag, and is not held while a call runs.
 */
#include "testing/browser_host/browser_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "platform/winstub/message_pump.h"

namespace browser_host {

BrowserHost::BrowserHost()
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), ui_thread_(&BrowserHost::Loop, this) {}

BrowserHost::~BrowserHost() {
  PostToUI(nullptr);  // The end, after the calls before it.
  ui_thread_.join();
}

void BrowserHost::PostToUI(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof(one));
}

void BrowserHost::RunOnUI(std::function<void()> call) {
  bool done = false;
  // Called on the UI thread itself, this would wait forever, as that thread must run the task.
  PostToUI([&] {
    call();
    std::lock_guard<std::mutex> hold(lock_);
    done = true;
  });
  std::unique_lock<std::mutex> hold(lock_);
  ran_.wait(hold, [&] { return done; });
}

size_t BrowserHost::dispatched_messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return dispatched_;
}

bool BrowserHost::RunCalls() {
  uint64_t count;
  // The counter is emptied before the queue is, so a call posted after the last look at calls_
  // raises it again and poll wakes.
  [[maybe_unused]] ssize_t read_bytes = ::read(wake_.get(), &count, sizeof(count));
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (calls_.empty()) return true;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    if (!call) return false;
    call();
    ran_.notify_all();
  }
}

void BrowserHost::Loop() {
  const int queue = winstub::GetMessageQueueFd();
  for (;;) {
    pollfd fds[2] = {{queue, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      const size_t dispatched = winstub::DispatchPendingMessages();
      std::lock_guard<std::mutex> hold(lock_);
      dispatched_ += dispatched;
    }
    if (fds[1].revents && !RunCalls()) return;
  }
}

}  // namespace browser_host
