#include "platform/dshow/streaming_thread.h"

namespace dshow {

StreamingThread::StreamingThread() = default;

StreamingThread::~StreamingThread() { Stop(); }

void StreamingThread::Start(std::chrono::microseconds period, std::function<bool()> produce) {
  Stop();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = false;
  }
  if (period.count() <= 0) period = std::chrono::microseconds(1);
  thread_ = std::thread([this, period, produce = std::move(produce)] { Loop(period, produce); });
}

void StreamingThread::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StreamingThread::Loop(std::chrono::microseconds period,
                           const std::function<bool()>& produce) {
  auto deadline = std::chrono::steady_clock::now();
  while (true) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (wake_.wait_until(hold, deadline, [this] { return stopping_; })) return;
    }
    if (!produce()) return;
    deadline += period;
    const auto now = std::chrono::steady_clock::now();
    // Behind by more than a period (a slow consumer): start counting again from now.
    if (now > deadline + period) deadline = now;
  }
}

}  // namespace dshow
