#include "platform/wasapi/audio_bus/loopback_stream.h"

#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/audio_bus/sample_conversion.h"

namespace audio_bus {

LoopbackStream::LoopbackStream(const StreamFormat& format, size_t capacity_frames)
    : format_(format), capacity_frames_(capacity_frames) {}

LoopbackStream::~LoopbackStream() { SetStarted(false); }

size_t LoopbackStream::queued_frames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queued_;
}

size_t LoopbackStream::NextPacketFrames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return packets_.empty() ? 0 : packets_.front().frames;
}

const LoopbackPacket* LoopbackStream::HoldPacket() {
  std::lock_guard<std::mutex> hold(lock_);
  if (packets_.empty()) return nullptr;
  held_ = true;
  // The deque keeps the element where it is while the clock appends behind it.
  return &packets_.front();
}

bool LoopbackStream::ReleasePacket() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!held_ || packets_.empty()) return false;
  held_ = false;
  queued_ -= packets_.front().frames;
  packets_.pop_front();
  return true;
}

void LoopbackStream::UnholdPacket() {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = false;
}

void LoopbackStream::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  // A packet the client still reads stays until it is released.
  while (packets_.size() > (held_ ? 1u : 0u)) {
    queued_ -= packets_.back().frames;
    packets_.pop_back();
  }
}

void LoopbackStream::SetStarted(bool started) {
  if (started_.exchange(started) == started) return;
  if (started)
    AudioBus::Get().StreamStarted();
  else
    AudioBus::Get().StreamStopped();
}

void LoopbackStream::SetPacketCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> hold(lock_);
  packet_callback_ = std::move(callback);
}

void LoopbackStream::Skip(size_t frames) {
  if (!started() || invalidated()) return;
  std::lock_guard<std::mutex> hold(lock_);
  lost_ = true;
  captured_ += frames;
}

void LoopbackStream::Deliver(const float* mix, size_t frames, bool silent, uint64_t time,
                             std::function<void()>* callback) {
  if (!started() || invalidated()) return;
  LoopbackPacket packet;
  packet.frames = frames;
  packet.silent = silent;
  packet.time = time;
  packet.data.resize(frames * format_.bytes_per_frame());
  const size_t samples = frames * static_cast<size_t>(format_.channels);
  for (size_t i = 0; i < samples; ++i)
    WriteSample(mix[i], format_.type, &packet.data[i * format_.bytes_per_sample()]);
  std::lock_guard<std::mutex> hold(lock_);
  *callback = packet_callback_;
  // A client that does not keep up loses its oldest packets. While it holds the front one
  // nothing is taken from the queue (that would move the packet it reads): the new packet
  // is lost instead.
  while (!held_ && queued_ + frames > capacity_frames_ && !packets_.empty()) {
    queued_ -= packets_.front().frames;
    packets_.pop_front();
    lost_ = true;
  }
  if (queued_ + frames > capacity_frames_) {
    lost_ = true;
    return;
  }
  packet.discontinuity = lost_;
  lost_ = false;
  packet.position = captured_;
  captured_ += frames;
  queued_ += frames;
  packets_.push_back(std::move(packet));
}

}  // namespace audio_bus
