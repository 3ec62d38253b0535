/*
 * Keeps a client's frames in a ring buffer and resamples them into the endpoint's mix. Write
 * appends at the tail; MixInto reads from the head, one period at a time, and drops what it used.
 * The queue state is shared under lock_, while the started and invalidated flags are atomics read
 * without it. Starting and stopping are reported to AudioBus.
 */
#include "platform/wasapi/audio_bus/render_stream.h"

#include <cmath>
#include <cstring>

#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/audio_bus/sample_conversion.h"

namespace audio_bus {

RenderStream::RenderStream(const StreamFormat& format, const StreamFormat& mix_format,
                           size_t capacity_frames)
    : format_(format),
      mix_format_(mix_format),
      capacity_frames_(capacity_frames),
      ring_(capacity_frames * format.bytes_per_frame()) {}

RenderStream::~RenderStream() { SetStarted(false); }

size_t RenderStream::queued_frames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queued_;
}

// The room is found by subtraction, as queued_ never exceeds the capacity, while a sum with a huge
// `frames` could wrap. The copy takes at most two runs: with capacity 960, head 700 and 200
// queued, 300 frames go in as 60 at frame 900 and 240 at frame 0.
bool RenderStream::Write(const uint8_t* data, size_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  if (frames > capacity_frames_ - queued_) return false;
  const size_t frame_bytes = format_.bytes_per_frame();
  for (size_t written = 0; written < frames;) {
    const size_t tail = (head_ + queued_) % capacity_frames_;
    const size_t run = std::min(frames - written, capacity_frames_ - tail);
    std::memcpy(&ring_[tail * frame_bytes], data + written * frame_bytes, run * frame_bytes);
    written += run;
    queued_ += run;
  }
  return true;
}

void RenderStream::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  // The fraction goes with the frames it pointed into; the started flag and the callback stay.
  head_ = queued_ = 0;
  position_ = 0;
}

void RenderStream::SetStarted(bool started) {
  // Only a real change passes, so repeated calls, the destructor's included, keep the bus's start
  // and stop notices paired.
  if (started_.exchange(started) == started) return;
  // Outside every lock of the stream: the clock may be waiting for one of them.
  if (started)
    AudioBus::Get().StreamStarted();
  else
    AudioBus::Get().StreamStopped();
}

void RenderStream::SetPeriodCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> hold(lock_);
  period_callback_ = std::move(callback);
}

// The index counts from head_ and must be below queued_, which MixInto checks before each call.
void RenderStream::ReadFrame(size_t index, float* out) const {
  const size_t frame_bytes = format_.bytes_per_frame();
  const uint8_t* frame = &ring_[((head_ + index) % capacity_frames_) * frame_bytes];
  for (int c = 0; c < format_.channels; ++c)
    out[c] = ReadSample(frame + c * format_.bytes_per_sample(), format_.type);
}

void RenderStream::Drop(size_t frames) {
  frames = std::min(frames, queued_);
  head_ = (head_ + frames) % capacity_frames_;
  queued_ -= frames;
}

bool RenderStream::MixInto(float* mix, size_t frames, std::function<void()>* callback) {
  if (!started() || invalidated()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  *callback = period_callback_;
  // The callback is already handed over here, so a client whose queue ran empty is still woken to
  // refill it.
  if (queued_ == 0) return false;
  // Client frames per mix frame: 44100 Hz into 48000 Hz gives 0.91875. At equal rates it is 1, and
  // the interpolation returns the frames unchanged.
  const double step = static_cast<double>(format_.sample_rate) / mix_format_.sample_rate;
  std::vector<float> a(static_cast<size_t>(format_.channels));
  std::vector<float> b(a.size()), frame(a.size());
  size_t made = 0;
  for (; made < frames; ++made) {
    const double at = position_ + static_cast<double>(made) * step;
    const size_t index = static_cast<size_t>(at);
    if (index >= queued_) break;  // ran dry: the rest of the period is silence
    ReadFrame(index, a.data());
    // The last queued frame has no successor to blend with yet, so its own value is held.
    if (index + 1 < queued_)
      ReadFrame(index + 1, b.data());
    else
      b = a;
    const float t = static_cast<float>(at - static_cast<double>(index));
    for (size_t c = 0; c < a.size(); ++c) frame[c] = a[c] + (b[c] - a[c]) * t;
    MixFrame(frame.data(), format_.channels, mix + made * mix_format_.channels,
             mix_format_.channels);
  }
  // The whole frames are dropped and the fraction is carried over, so periods join without a jump.
  // At 22050 Hz into 48000 Hz a period of 480 ends at 220.5: 220 frames go and about 0.5 stays.
  const double end = position_ + static_cast<double>(frames) * step;
  const size_t consumed = static_cast<size_t>(end);
  // The end can pass the queue even when the period was filled: at step 2 with 959 frames queued,
  // the last read is frame 958 but the end is 960.
  if (made < frames || consumed >= queued_) {
    Drop(queued_);
    position_ = 0;
  } else {
    Drop(consumed);
    position_ = end - static_cast<double>(consumed);
  }
  return made > 0;
}

}  // namespace audio_bus
