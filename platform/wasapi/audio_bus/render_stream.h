// What one render client plays into an endpoint: frames queued in the client's format, taken
// by the bus clock one period at a time and mixed into the endpoint's format (the rate
// converted by linear interpolation when the client asked for conversion). Thread-safe: the
// client writes, the clock reads.
#ifndef PLATFORM_WASAPI_AUDIO_BUS_RENDER_STREAM_H_
#define PLATFORM_WASAPI_AUDIO_BUS_RENDER_STREAM_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/wasapi/audio_bus/stream_format.h"

namespace audio_bus {

class RenderStream {
 public:
  RenderStream(const StreamFormat& format, const StreamFormat& mix_format, size_t capacity_frames);
  ~RenderStream();
  RenderStream(const RenderStream&) = delete;
  RenderStream& operator=(const RenderStream&) = delete;

  const StreamFormat& format() const { return format_; }
  size_t capacity_frames() const { return capacity_frames_; }
  size_t queued_frames() const;
  // Appends whole frames in the stream's format; false, and nothing appended, when they do
  // not fit.
  bool Write(const uint8_t* data, size_t frames);
  void Clear();

  // Only a started stream is heard; the bus clock runs while any stream is started.
  void SetStarted(bool started);
  bool started() const { return started_.load(); }
  // Called after each period the clock took from the stream (an event-driven client refills).
  void SetPeriodCallback(std::function<void()> callback);

  // The endpoint went away: the stream is no longer mixed.
  void Invalidate() { invalidated_.store(true); }
  bool invalidated() const { return invalidated_.load(); }

  // Clock side: adds `frames` frames of the mix format to `mix`; false when the stream had
  // nothing to play. `callback` receives the period callback to run once no lock is held.
  bool MixInto(float* mix, size_t frames, std::function<void()>* callback);

 private:
  void ReadFrame(size_t index, float* out) const;  // lock_ held
  void Drop(size_t frames);                        // lock_ held

  const StreamFormat format_;
  const StreamFormat mix_format_;
  const size_t capacity_frames_;
  mutable std::mutex lock_;
  std::vector<uint8_t> ring_;  // guarded by lock_
  size_t head_ = 0;            // guarded by lock_, in frames
  size_t queued_ = 0;          // guarded by lock_, in frames
  double position_ = 0;        // guarded by lock_: the resampler's fraction of a frame
  std::function<void()> period_callback_;  // guarded by lock_
  std::atomic<bool> started_{false};
  std::atomic<bool> invalidated_{false};
};

}  // namespace audio_bus

#endif  // PLATFORM_WASAPI_AUDIO_BUS_RENDER_STREAM_H_
