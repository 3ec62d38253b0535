#include "platform/cindral/channel_worker.h"

#include <chrono>
#include <utility>

namespace cindral {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(10);

}  // namespace

ChannelWorker::~ChannelWorker() {
  // Only reached once the thread let go of its reference, so it has left Run; it is joined
  // unless this is that thread itself, ending after a Stop from one of its callbacks.
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void ChannelWorker::Start() {
  std::shared_ptr<ChannelWorker> self = shared_from_this();
  thread_ = std::thread([self]() { self->Run(); });
}

void ChannelWorker::Stop() {
  std::call_once(stop_once_, [this]() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    if (!thread_.joinable())
      return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // Run sees stopping_ once the callback returns, and calls nothing more
    else
      thread_.join();
  });
}

bool ChannelWorker::Push(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size > kMaxPacketSize)
    return false;
  QueuedPacket packet{std::vector<uint8_t>(data, data + size), NowMs(), ArrivalMark()};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
      return false;
    if (queue_.size() >= kMaxQueuedPackets) {
      refused_.fetch_add(1);
      return false;
    }
    queue_.push_back(std::move(packet));
  }
  wake_.notify_one();
  return true;
}

int64_t ChannelWorker::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ChannelWorker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (queue_.empty())
      wake_.wait_for(lock, kTickInterval);
    std::deque<QueuedPacket> batch;
    batch.swap(queue_);
    lock.unlock();
    for (QueuedPacket& packet : batch) {
      {
        std::lock_guard<std::mutex> check(mutex_);
        if (stopping_)
          return;
      }
      OnPacket(std::move(packet.data), packet.arrival_ms, packet.mark);
    }
    lock.lock();
    if (stopping_)
      break;
    lock.unlock();
    OnTick(NowMs());
    lock.lock();
  }
}

}  // namespace cindral
