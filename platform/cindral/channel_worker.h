// The thread behind one decode channel. Packets handed in by the host are copied into a
// bounded queue at once (they are valid only during the host's call) and handled on the
// channel's own thread, which also wakes every 10 ms for work that waits on time. Stop ends
// and joins the thread: nothing of the channel runs after it returns. A channel is owned by
// shared pointers; its thread holds one, so Stop may even be called from the channel's own
// callbacks.
#ifndef PLATFORM_CINDRAL_CHANNEL_WORKER_H_
#define PLATFORM_CINDRAL_CHANNEL_WORKER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cindral {

class ChannelWorker : public std::enable_shared_from_this<ChannelWorker> {
 public:
  // Packets waiting beyond this are refused (and counted) rather than queued without end.
  static constexpr size_t kMaxQueuedPackets = 8192;
  static constexpr size_t kMaxPacketSize = 65536;

  ChannelWorker() = default;
  virtual ~ChannelWorker();
  ChannelWorker(const ChannelWorker&) = delete;
  ChannelWorker& operator=(const ChannelWorker&) = delete;

  void Start();
  void Stop();
  // False when the packet was refused: stopped, empty, too large or the queue full.
  bool Push(const uint8_t* data, size_t size);

  static int64_t NowMs();

 protected:
  // `mark` is what ArrivalMark gave when the packet came in.
  virtual void OnPacket(std::vector<uint8_t> packet, int64_t arrival_ms, int mark) = 0;
  // Read on the feeding thread as each packet arrives, for state that belongs to the moment
  // of arrival rather than to the moment of handling.
  virtual int ArrivalMark() const { return 0; }
  // After every batch of packets and on every wake-up.
  virtual void OnTick(int64_t now_ms) = 0;
  // Packets the queue refused since the last call.
  int TakeRefusedCount() { return refused_.exchange(0); }

 private:
  struct QueuedPacket {
    std::vector<uint8_t> data;
    int64_t arrival_ms = 0;
    int mark = 0;
  };

  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<QueuedPacket> queue_;  // guarded by mutex_
  bool stopping_ = false;           // guarded by mutex_
  std::atomic<int> refused_{0};
  std::thread thread_;  // started and stopped by the owner's thread
  std::once_flag stop_once_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_CHANNEL_WORKER_H_
