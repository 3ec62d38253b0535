// What stands behind one OstLiveEngineAdapter: its publish facade, the frame-rate controller,
// the packet areas and the stream's SSRCs. The process has one current adapter, the most
// recently constructed one still alive, which receives every publish event of the process.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_INTERNAL_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_INTERNAL_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/sessions/superlogic/rtp_windows_sender.h"
#include "engine/sessions/superlogic/rtp_windows_sender_rate_refresh.h"
#include "platform/cindral/cindral_api.h"

namespace ostrel {

class RTPUpload;

class LiveEngineAdapterInternal {
 public:
  static constexpr int kAudioAreaSize = 16384;
  static constexpr int kVideoAreaSize = 4194304;
  static constexpr int kMaxPayload = 1200;
  static constexpr int kAacTag = 97;
  static constexpr int kAacStep = 2048;
  static constexpr int kSendBufferSize = 2048;

  // Becomes the process's current adapter.
  LiveEngineAdapterInternal(OstLiveEngineAdapter* owner, const OstRtpLiveParam& param);
  // Stops and destroys the session first; stops being current only if it still is.
  ~LiveEngineAdapterInternal();
  LiveEngineAdapterInternal(const LiveEngineAdapterInternal&) = delete;
  LiveEngineAdapterInternal& operator=(const LiveEngineAdapterInternal&) = delete;

  void EnableInteractive(bool on);
  void SetVideoParam(int width, int height);
  void SetAudioParam(unsigned unused, unsigned value);
  int StartLive();
  int StopLive();
  int OnFrame(const OstRtpAVFrame* frame);
  bool DropVideo();
  void SetListener(OstLiveEventListener listener);

  RTPUpload* upload() const { return upload_.get(); }
  CdrtcFpsHandle controller() const { return controller_; }
  uint32_t video_ssrc() const { return video_ssrc_.load(); }
  uint32_t audio_ssrc() const { return audio_ssrc_.load(); }
  const TargetRates& last_target_rates() const { return rate_refresh_.last_given(); }

  // The process's current adapter, or null.
  static LiveEngineAdapterInternal* CurrentForTesting();

 private:
  // The process-wide publish event callback while a listener is set.
  static void OnUploadEvent(unsigned code, const char* text);
  int SendVideo(const OstRtpAVFrame& frame);
  int SendAudio(const OstRtpAVFrame& frame);

  OstLiveEngineAdapter* const owner_;
  const OstRtpLiveParam param_;
  std::unique_ptr<RTPUpload> upload_;
  const CdrtcFpsHandle controller_;
  // Set by the host's thread, read by the sending thread.
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<uint32_t> video_ssrc_{0};
  std::atomic<uint32_t> audio_ssrc_{0};
  // Read by the event thread, guarded by the current-adapter mutex.
  OstLiveEventListener listener_ = nullptr;
  // The sending thread only.
  TargetRateRefresh rate_refresh_;
  std::unique_ptr<uint8_t[]> audio_area_;
  std::unique_ptr<uint8_t[]> video_area_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_INTERNAL_H_
