/*
 * Feeds 16-bit sound to a render stream that Open creates and starts on a bus endpoint. Without a
 * usable stream, Write drops the sound silently.
 */
#include "platform/cindral/bus_audio_sink.h"

#include <algorithm>
#include <utility>

#include "platform/wasapi/audio_bus/audio_bus.h"

namespace cindral {

BusAudioSink::BusAudioSink(std::string endpoint_id) : endpoint_id_(std::move(endpoint_id)) {}

BusAudioSink::~BusAudioSink() {
  if (stream_) stream_->SetStarted(false);
}

bool BusAudioSink::Open(int sample_rate, int channels) {
  // The old stream goes before any check, so a failed Open leaves none behind and later writes are
  // dropped.
  if (stream_) stream_->SetStarted(false);
  stream_.reset();
  if (sample_rate < 8000 || sample_rate > 192000 || channels < 1 || channels > 8) return false;
  audio_bus::AudioBus& bus = audio_bus::AudioBus::Get();
  std::shared_ptr<audio_bus::Endpoint> endpoint =
      endpoint_id_.empty() ? bus.DefaultEndpoint() : bus.FindEndpoint(endpoint_id_);
  if (!endpoint) return false;
  const audio_bus::StreamFormat format{sample_rate, channels, audio_bus::SampleType::kInt16};
  // The capacity is counted in frames: 96,000 at 48 kHz.
  stream_ = endpoint->OpenRenderStream(format, static_cast<size_t>(sample_rate) * kBufferSeconds);
  if (!stream_) return false;
  stream_->SetStarted(true);
  return true;
}

void BusAudioSink::Write(const int16_t* samples, size_t frames) {
  if (!stream_ || !samples || stream_->invalidated()) return;
  // Only what fits is written and the tail is cut: with 95,800 of 96,000 frames queued, a write of
  // 480 keeps its first 200.
  const size_t room = stream_->capacity_frames() - stream_->queued_frames();
  stream_->Write(reinterpret_cast<const uint8_t*>(samples), std::min(frames, room));
}

}  // namespace cindral
