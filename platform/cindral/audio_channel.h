// One player's audio: packets put back in order, their raw AAC frames decoded, the sound
// scaled by the volume and written to the chosen output unless the audio is paused. The
// channel's thread sends the audio notifications: 1206 with the first decoded frame, 1210
// when the output ran dry for longer than the stutter threshold, 1211 for packets dropped
// (too late for the reorder buffer or refused by a full queue).
#ifndef PLATFORM_CINDRAL_AUDIO_CHANNEL_H_
#define PLATFORM_CINDRAL_AUDIO_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cindral/audio_decoder.h"
#include "platform/cindral/audio_playout_clock.h"
#include "platform/cindral/audio_sink.h"
#include "platform/cindral/channel_worker.h"
#include "platform/cindral/rtp_reorder_buffer.h"

namespace cindral {

class AudioChannel : public ChannelWorker {
 public:
  static constexpr size_t kReorderCapacity = 128;
  // The player's own default for what counts as an audible gap.
  static constexpr int64_t kStutterThresholdMs = 100;

  static std::shared_ptr<AudioChannel> Create(void* user, int reorder_wait_ms);

  // 0.0 (silent) to 1.0 (as decoded); false for anything else.
  bool SetVolume(float volume);
  float volume() const { return volume_.load(); }
  void SetPaused(bool paused) { paused_.store(paused); }

 protected:
  void OnPacket(std::vector<uint8_t> packet, int64_t arrival_ms, int mark) override;
  // Whether the audio was paused when the packet came: a live stream's sound that arrived
  // during a pause is never played, even when it leaves the reorder buffer after the resume.
  int ArrivalMark() const override { return paused_.load() ? 1 : 0; }
  void OnTick(int64_t now_ms) override;

 private:
  AudioChannel(void* user, int reorder_wait_ms, std::unique_ptr<AudioDecoder> decoder);

  void Release(int64_t now_ms);
  void Play(const PcmFrame& frame, uint16_t sequence_number, bool paused, int64_t now_ms);
  bool EnsureSink(const PcmFrame& frame);

  void* const user_;
  std::atomic<float> volume_{1.0f};   // set by the host's thread
  std::atomic<bool> paused_{false};   // set by the host's thread
  // The rest belongs to the channel's thread.
  RtpReorderBuffer reorder_;
  std::unique_ptr<AudioDecoder> decoder_;
  AudioPlayoutClock playout_;
  std::unique_ptr<AudioSink> sink_;
  std::string sink_device_;
  int sink_rate_ = 0;
  int sink_channels_ = 0;
  bool first_frame_sent_ = false;
  bool was_paused_ = false;
  bool have_played_sequence_ = false;
  uint16_t last_played_sequence_ = 0;
  int dropped_packets_ = 0;
  std::vector<int16_t> pcm_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AUDIO_CHANNEL_H_
