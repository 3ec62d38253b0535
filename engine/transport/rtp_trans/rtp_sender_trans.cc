/*
 * Keeps what the send sessions of one published stream share: the expected bitrate, the running
 * means of loss and round-trip time, and the degraded flag. Sessions register on creation, so a
 * new bitrate reaches each of them, and later ones start from the stored value. Estimates come
 * from the video session if it has one, otherwise from audio. WatchNetwork feeds the means about
 * once a second and moves the flag, entering at higher limits than it leaves. This state is
 * guarded by the transport mutex; the stream text has its own.
 */
#include "engine/transport/rtp_trans/rtp_sender_trans.h"

#include <algorithm>

#include "engine/transport/log/log.h"
#include "engine/transport/rtp_trans/rtp_sender_session.h"

namespace ostrel {
namespace {

RTPSendSession* AsSendSession(RTPSession* session) {
  // Every session of this transport is made by RTPSendTrans::CreateSession.
  return static_cast<RTPSendSession*>(session);
}

}  // namespace

RTPSendTrans::RTPSendTrans(rtcTransportConfig* config, const StreamId& stream_id,
                           avformat::Clock* clock)
    : RTPTrans(kModePublish, config, stream_id, clock), stream_text_(stream_id.ToString()) {}

RTPSendTrans::~RTPSendTrans() {
  // The sessions tell this object when they go; let them go while it is still whole.
  std::lock_guard<std::mutex> lock(mutex());
  // Left to the base destructor, the sessions would unregister from send_sessions_ after that set
  // is gone.
  ClearSessions();
}

// The set holds plain pointers and owns nothing, so each session must unregister before it is
// freed.
void RTPSendTrans::RegisterSession(RTPSendSession* session) { send_sessions_.insert(session); }

void RTPSendTrans::UnregisterSession(RTPSendSession* session) { send_sessions_.erase(session); }

std::unique_ptr<RTPSession> RTPSendTrans::CreateSession(rtcTransportConfig* config,
                                                        uint32_t ssrc, int payload_type) {
  auto session = std::make_unique<RTPSendSession>(this, config, ssrc, payload_type);
  session->set_expect_bitrate(expected_bitrate_);
  return session;
}

void RTPSendTrans::Reset(const StreamId& stream_id) {
  RTPTrans::Reset(stream_id);
  std::lock_guard<std::mutex> lock(stream_text_mutex_);
  stream_text_ = stream_id.ToString();
}

std::string RTPSendTrans::stream_id_text() const {
  std::lock_guard<std::mutex> lock(stream_text_mutex_);
  return stream_text_;
}

void RTPSendTrans::set_expect_bitrate(uint32_t bitrate) {
  std::lock_guard<std::mutex> lock(mutex());
  for (RTPSendSession* session : send_sessions_)
    session->set_expect_bitrate(bitrate);
  expected_bitrate_ = bitrate;
}

void RTPSendTrans::get_video_estimate(uint32_t* bitrate, uint8_t* fraction_lost,
                                      int64_t* rtt_ms) {
  std::lock_guard<std::mutex> lock(mutex());
  RTPSession* video = FindVideoSession();
  // The session's own loss replaces the estimator's, which can lag behind the latest report.
  if (video != nullptr &&
      AsSendSession(video)->GetEstimate(bitrate, fraction_lost, rtt_ms)) {
    *fraction_lost = video->fraction_lost();
    return;
  }
  RTPSession* audio = FindAudioSession();
  if (audio != nullptr &&
      AsSendSession(audio)->GetEstimate(bitrate, fraction_lost, rtt_ms)) {
    *fraction_lost = audio->fraction_lost();
    // Audio alone says little about what video may use: offer at most half the budget.
    *bitrate = std::min(*bitrate, expected_bitrate_ / 2);
    return;
  }
  *bitrate = 0;
  *fraction_lost = 0;
  *rtt_ms = 0;
  OSTREL_LOG(kLogTrc, "RTPSendTrans::get_video_estimate, no video session");
}

std::optional<int64_t> RTPSendTrans::NextWatchDueMs(int64_t now_ms) const {
  // The extra 1 matches WatchNetwork, which needs more than the interval to pass: after a watch at
  // 5000 the next is due at 6001, as a call at 6000 would do nothing.
  return watch_time_ms_ == 0 ? now_ms : watch_time_ms_ + kWatchIntervalMs + 1;
}

void RTPSendTrans::WatchNetwork(int64_t now_ms) {
  if (watch_time_ms_ != 0 && now_ms - watch_time_ms_ <= kWatchIntervalMs)
    return;
  watch_time_ms_ = now_ms;
  // -1 means no measurement; 0 is a real value and does enter the means.
  int64_t rtt = -1;
  int64_t loss = -1;
  RTPSession* video = FindVideoSession();
  RTPSession* audio = FindAudioSession();
  if (video != nullptr && !video->dead()) {
    rtt = video->rtt_ms();
    if (AsSendSession(video)->sending_steadily())
      loss = video->fraction_lost();
  }
  // Audio fills in just the value that video could not give, so the two may come from different
  // sessions.
  if ((rtt == -1 || loss == -1) && audio != nullptr && !audio->dead()) {
    if (rtt == -1)
      rtt = audio->rtt_ms();
    if (loss == -1 && AsSendSession(audio)->sending_steadily())
      loss = audio->fraction_lost();
  }
  // Each round moves the mean halfway to the new value: from 0, a round-trip time of 180 gives 90.
  // Without a measurement the old mean stands.
  if (rtt != -1)
    mean_rtt_ms_ = static_cast<uint32_t>((mean_rtt_ms_ + static_cast<uint64_t>(rtt)) / 2);
  if (loss != -1)
    mean_fraction_lost_ = (mean_fraction_lost_ + static_cast<uint32_t>(loss)) / 2;
  // Loss is in units of 1/255 and the division rounds down, so 104 gives 40 and does not degrade,
  // while 105 gives 41 and does.
  const uint32_t percent = mean_fraction_lost_ * 100 / 255;

  if (!degraded_) {
    degraded_ = (percent > 40 || mean_rtt_ms_ > 800) ? 1 : 0;
    good_since_ms_ = 0;
    return;
  }
  // These limits lie below those for entering, so a mean of 600 ms neither starts the state nor
  // ends it. One bad round restarts the wait.
  if (percent > 30 || mean_rtt_ms_ > 500) {
    good_since_ms_ = 0;
    return;
  }
  if (good_since_ms_ == 0) {
    good_since_ms_ = now_ms;
    return;
  }
  // With rounds 1001 ms apart, the fifth round after the first good one ends the state, at 5005
  // ms.
  if (now_ms - good_since_ms_ <= kRecoveryTimeMs)
    return;
  degraded_ = 0;
  uint32_t audio_estimate = 0;
  uint8_t audio_loss = 0;
  int64_t audio_rtt = 0;
  // If audio has no estimate, the video estimate is left as it is.
  if (video != nullptr && audio != nullptr &&
      AsSendSession(audio)->GetEstimate(&audio_estimate, &audio_loss, &audio_rtt)) {
    // The video estimate sank while the network was bad; restart it from what audio got
    // through, but no higher than half the budget.
    AsSendSession(video)->ResetEstimate(std::min(audio_estimate, expected_bitrate_ / 2));
  }
}

}  // namespace ostrel
