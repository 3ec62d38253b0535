/*
 * Takes RTP packets of one audio stream through reordering, decoding and volume to an output
 * device. OnPacket stores a packet and OnTick passes the time on; both end in Release, which
 * decodes whatever the reorder buffer lets go and hands each frame to Play. Play reports the first
 * frame and stutters to the engine's callbacks, then writes 16-bit samples to a sink that
 * EnsureSink keeps matched to the chosen device and the frame's format. Dropped packets are
 * counted along the way and reported on the tick.
 */
#include "platform/cindral/audio_channel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/cindral/audio_output_choice.h"
#include "platform/cindral/engine_callbacks.h"
#include "platform/cindral/player_settings.h"
#include "platform/cindral/rtp_packet_parser.h"

namespace cindral {

std::shared_ptr<AudioChannel> AudioChannel::Create(void* user, int reorder_wait_ms) {
  std::unique_ptr<AudioDecoder> decoder = AudioDecoder::Create();
  // A channel without a decoder is not made; the caller gets null.
  if (!decoder)
    return nullptr;
  return std::shared_ptr<AudioChannel>(
      new AudioChannel(user, reorder_wait_ms, std::move(decoder)));
}

AudioChannel::AudioChannel(void* user, int reorder_wait_ms, std::unique_ptr<AudioDecoder> decoder)
    : user_(user),
      reorder_(kReorderCapacity, reorder_wait_ms),
      decoder_(std::move(decoder)),
      playout_(kStutterThresholdMs) {}

bool AudioChannel::SetVolume(float volume) {
  if (!(volume >= 0.0f && volume <= 1.0f))  // also refuses NaN
    return false;
  volume_.store(volume);
  return true;
}

void AudioChannel::OnPacket(std::vector<uint8_t> packet, int64_t arrival_ms, int mark) {
  RtpPacketView view;
  if (!ParseRtpPacket(packet.data(), packet.size(), &view))
    return;
  BufferedRtpPacket buffered{std::move(packet), view.sequence_number, view.ssrc, arrival_ms, mark};
  // A late packet is only counted here; the next OnTick reports the total.
  if (reorder_.Insert(std::move(buffered), arrival_ms).result ==
      RtpReorderBuffer::InsertResult::kLate)
    ++dropped_packets_;
  Release(arrival_ms);
}

void AudioChannel::OnTick(int64_t now_ms) {
  dropped_packets_ += TakeRefusedCount();
  Release(now_ms);
  // Notifies only when something was lost, and clears the count so that a loss is reported once.
  if (dropped_packets_ != 0) {
    EngineCallbacks::Get().Notify(user_, kNotifyAudioPacketsDropped, dropped_packets_, 0);
    dropped_packets_ = 0;
  }
}

void AudioChannel::Release(int64_t now_ms) {
  for (BufferedRtpPacket& packet : reorder_.PopReady(now_ms)) {
    RtpPacketView view;
    // Parsed a second time because the buffer keeps the packet's bytes, not the view with the
    // payload's position.
    if (!ParseRtpPacket(packet.data.data(), packet.data.size(), &view) || view.payload_size == 0)
      continue;
    std::vector<PcmFrame> frames;
    // A failed decode is logged and the loop goes on; frames that came out before the failure are
    // still played.
    if (!decoder_->Decode(view.payload, view.payload_size, &frames))
      CINDRAL_LOG(kLogWarning, "decoding an audio frame of %zu bytes failed", view.payload_size);
    for (const PcmFrame& frame : frames)
      Play(frame, view.sequence_number, packet.mark != 0, now_ms);
  }
}

void AudioChannel::Play(const PcmFrame& frame, uint16_t sequence_number, bool paused,
                        int64_t now_ms) {
  const EngineCallbacks& callbacks = EngineCallbacks::Get();
  // Comes before the pause check, so a paused device also reports its first frame.
  if (!first_frame_sent_) {
    first_frame_sent_ = true;
    callbacks.Notify(user_, kNotifyFirstAudioFrame, 0, 0);
  }
  // The 16-bit cast handles the wrap: 1 after 65535 gives 2, so one packet was missing. Sequence
  // numbers are tracked during a pause too, which keeps the pause out of the interval.
  const uint16_t interval =
      have_played_sequence_ ? static_cast<uint16_t>(sequence_number - last_played_sequence_) : 1;
  have_played_sequence_ = true;
  last_played_sequence_ = sequence_number;

  if (paused) {
    // A paused device plays nothing: its silence is no stutter.
    was_paused_ = true;
    return;
  }
  if (was_paused_) {
    was_paused_ = false;
    playout_.Reset();
  }
  // For example, 960 sample frames at 48000 Hz last 20 ms.
  const double duration_ms = 1000.0 * static_cast<double>(frame.frame_count()) / frame.sample_rate;
  if (const std::optional<int> stutter = playout_.OnFrame(now_ms, duration_ms)) {
    const int held = static_cast<int>(std::min<size_t>(reorder_.held_count(), 0xFFFF));
    // Two values share one argument: the held count in the low 16 bits and the interval above
    // them. With 5 held and an interval of 2 it is 131077.
    callbacks.Notify(user_, kNotifyAudioStutter, *stutter, held | (interval << 16));
  }
  if (!EnsureSink(frame))
    return;
  // Read once, so a change of volume takes effect between frames and not within one.
  const float volume = volume_.load();
  pcm_.resize(frame.samples.size());
  for (size_t i = 0; i < frame.samples.size(); ++i) {
    // Clamped before scaling, so a decoded peak beyond 1.0 cannot overflow int16_t. A sample of
    // 0.5 at volume 0.5 becomes 8192.
    const float scaled = std::clamp(frame.samples[i] * volume, -1.0f, 1.0f);
    pcm_[i] = static_cast<int16_t>(std::lrint(scaled * 32767.0f));
  }
  sink_->Write(pcm_.data(), frame.frame_count());
}

bool AudioChannel::EnsureSink(const PcmFrame& frame) {
  // Asked for each frame, so a new choice of device takes effect with the next sound played.
  const std::string device = PlayerSettings::Get().audio_device();
  if (!sink_ || device != sink_device_) {
    sink_ = CreateAudioSink(device);
    sink_device_ = device;
    // No frame has rate 0, so the new sink is opened below even when the format has not changed.
    sink_rate_ = 0;
  }
  if (frame.sample_rate != sink_rate_ || frame.channels != sink_channels_) {
    if (!sink_->Open(frame.sample_rate, frame.channels)) {
      // Once per device choice: the sound of this format is then thrown away.
      CINDRAL_LOG(kLogError, "opening the audio output failed");
      sink_ = std::make_unique<NullAudioSink>();
    }
    // Stored after a failed open as well, so frames of the same format do not try again each time.
    sink_rate_ = frame.sample_rate;
    sink_channels_ = frame.channels;
  }
  return true;
}

}  // namespace cindral
