// What one loopback client captures from an endpoint: a packet of every period the endpoint
// played (silence when nothing was rendered), in the client's format, queued up to the
// client's buffer size (the oldest packets give way, and the next one is marked as a
// discontinuity). Thread-safe: the clock delivers, the client takes.
#ifndef PLATFORM_WASAPI_AUDIO_BUS_LOOPBACK_STREAM_H_
#define PLATFORM_WASAPI_AUDIO_BUS_LOOPBACK_STREAM_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/wasapi/audio_bus/stream_format.h"

namespace audio_bus {

struct LoopbackPacket {
  std::vector<uint8_t> data;
  size_t frames = 0;
  bool silent = false;
  bool discontinuity = false;
  uint64_t position = 0;  // frames the stream captured before this packet
  uint64_t time = 0;      // the bus clock at the packet, 100-ns units
};

class LoopbackStream {
 public:
  LoopbackStream(const StreamFormat& format, size_t capacity_frames);
  ~LoopbackStream();
  LoopbackStream(const LoopbackStream&) = delete;
  LoopbackStream& operator=(const LoopbackStream&) = delete;

  const StreamFormat& format() const { return format_; }
  size_t capacity_frames() const { return capacity_frames_; }
  size_t queued_frames() const;
  // Frames of the next packet, 0 when none waits.
  size_t NextPacketFrames() const;
  // The next packet stays in place until ReleasePacket; null when none waits.
  const LoopbackPacket* HoldPacket();
  // Done with the held packet: it leaves the queue; false when none is held.
  bool ReleasePacket();
  // The held packet stays first in the queue, for the next HoldPacket.
  void UnholdPacket();
  void Clear();

  void SetStarted(bool started);
  bool started() const { return started_.load(); }
  // Called after each packet (an event-driven client wakes up).
  void SetPacketCallback(std::function<void()> callback);
  void Invalidate() { invalidated_.store(true); }
  bool invalidated() const { return invalidated_.load(); }

  // Clock side: one period of the endpoint's mix, float samples in the stream's channels.
  void Deliver(const float* mix, size_t frames, bool silent, uint64_t time,
               std::function<void()>* callback);
  // Clock side: `frames` went by uncaptured (the clock skipped them); the next packet follows
  // the gap as a discontinuity.
  void Skip(size_t frames);

 private:
  const StreamFormat format_;
  const size_t capacity_frames_;
  mutable std::mutex lock_;
  std::deque<LoopbackPacket> packets_;  // guarded by lock_
  size_t queued_ = 0;                   // guarded by lock_
  bool held_ = false;                   // guarded by lock_
  bool lost_ = false;                   // guarded by lock_: packets were dropped
  uint64_t captured_ = 0;               // guarded by lock_
  std::function<void()> packet_callback_;  // guarded by lock_
  std::atomic<bool> started_{false};
  std::atomic<bool> invalidated_{false};
};

}  // namespace audio_bus

#endif  // PLATFORM_WASAPI_AUDIO_BUS_LOOPBACK_STREAM_H_
