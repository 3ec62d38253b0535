// The play session's SDP fetch, reconnect and protocol switch (down thread).
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <memory>

#include "engine/sessions/download/download_exceptions.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/download/sdp_download.h"
#include "engine/sessions/upload/network_proto.h"
#include "engine/sessions/upload/reconnect_protocol.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/avformat/sdp.h"
#include "engine/transport/avformat/session_description.h"
#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {
namespace {

// Serves as both the exception's text and the event's text. GiveUpSdp passes the size less one, to
// leave out the closing zero.
constexpr char kSdpFailedText[] = "http download sdp failed";
constexpr char kReconnectLimitText[] = "errorplaylist";

// Splits milliseconds into whole seconds and the rest in microseconds: 1500 becomes 1 and 500000.
TimeOfDay TimeOfDayOf(int64_t wall_ms) {
  return TimeOfDay{static_cast<int32_t>(wall_ms / 1000),
                   static_cast<int32_t>((wall_ms % 1000) * 1000)};
}

}  // namespace

// Returns 0 once an SDP is in hand and 2 when there is none this time, because it is too early,
// the fetch failed or it was stopped. Giving up is signalled by an exception. Reconnect loops on
// the result, while RunCycle ignores it and goes by the state.
int RTPDownloadInternal::RequestSdp(bool first_connection) {
  const DownloadServerInfo info = server_info();
  sdp_download_->set_url(info.sdp_url);
  const int64_t now = clock_->WallTimeMs();
  const TimeOfDay request_time = TimeOfDayOf(now);
  // The first connection's SDP requests end with the play's connect time-out, counted from the
  // first of them: a play whose SDP cannot be had is given up then, not after the slow phase's
  // last try (or, with answers that never end, a minute later). A reconnect's requests are
  // bounded by the reconnect limit instead.
  const int64_t window_ms =
      first_connection ? int64_t{LoadConfigField(config_->download_connect_timeout_ms)} : 0;
  // Set once, by the first request, so that retries do not extend the window. It uses NowMs, while
  // the pacer works with wall time, and the two must not be mixed.
  if (window_ms > 0 && sdp_window_start_ms_ < 0) sdp_window_start_ms_ = clock_->NowMs();
  // Worked out anew at each call. A 10000 ms window begun at 500 has 2000 left when the clock
  // shows 8500.
  const auto window_left_ms = [this, window_ms] {
    return window_ms - (clock_->NowMs() - sdp_window_start_ms_);
  };
  DownloadSdpException error(kSdpFailedText);
  const SdpRequestPacer::Decision decision = sdp_pacer_.Check(now);
  if (!decision.try_now) {
    // The window may run out while the pacer is still holding back the next try, so it is tested
    // on this path too.
    if (window_ms > 0 && window_left_ms() <= 0) GiveUpSdp(error, window_ms);
    if (decision.phase == SdpRequestPacer::Phase::kFast) {
      OSTREL_LOGD("wait for retry request sdp,_retry_count:[%u],isFastReq:[%d]\n",
                  static_cast<unsigned>(sdp_pacer_.fast_failures()), 1);
    } else {
      OSTREL_LOGD("wait for retry request sdp");
    }
    return 2;
  }
  if (window_ms > 0 && window_left_ms() <= 0) GiveUpSdp(error, window_ms);
  sdp_download_->set_user_agent(identity().user_agent);
  const int fetched =
      window_ms > 0
          ? sdp_download_->Fetch(static_cast<int>(std::min<int64_t>(window_left_ms(), INT_MAX)),
                                 [&window_left_ms] { return window_left_ms() <= 0; })
          : sdp_download_->Fetch();
  // A stopped fetcher fetched nothing; that is neither a failure of the server nor a success.
  if (fetched == SDPDownload::kFetchStopped) return 2;
  if (fetched != SDPDownload::kFetchOk) {
    const SdpRequestPacer::FailureOutcome outcome = sdp_pacer_.OnFailure(decision);
    // Copied into an atomic so the count can be read without touching the pacer.
    sdp_fast_failures_.store(sdp_pacer_.fast_failures());
    if (outcome.give_up) {
      // Zero tells GiveUpSdp that the pacer's count ended the tries and not the time-out, so the
      // time-out is not logged.
      GiveUpSdp(error, 0);
    } else if (window_ms > 0 && window_left_ms() <= 0) {
      GiveUpSdp(error, window_ms);
    } else if (decision.phase == SdpRequestPacer::Phase::kFast) {
      OSTREL_LOGW("%u download sdp error, will retry after %u ms, http code: %d url: %s",
                  static_cast<unsigned>(outcome.count),
                  static_cast<unsigned>(SdpRequestPacer::kFastIntervalMs),
                  sdp_download_->last_status(), info.sdp_url.c_str());
    } else {
      OSTREL_LOGI("try request %d times", outcome.count);
      OSTREL_LOGW("download sdp error, will retry after %llu ms, http code: %d url: %s",
                  static_cast<unsigned long long>(outcome.retry_after_ms),
                  sdp_download_->last_status(), info.sdp_url.c_str());
    }
    // Reached by failures that will be retried. The give-up branches above have thrown by now.
    ReqSDPReport(&error, request_time);
    return 2;
  }

  const std::shared_ptr<avformat::SdpInfo> sdp = sdp_download_->sdp_info();
  const std::unique_ptr<SessionDescription> description = sdp->ToSessionDescription();
  // The cache has to exist before the state moves on to the channel, so that it is there for the
  // first media packets.
  BuildMediaCache(*description);
  if (state_.load() < kDownloadStateStopping && stop_flag_.load() == kDownloadRunning) {
    DownloadSdpCallback on_sdp = nullptr;
    void* on_sdp_user = nullptr;
    DownloadSdpTextCallback on_sdp_text = nullptr;
    void* on_sdp_text_user = nullptr;
    {
      // Both pairs are copied under one lock, and the host is called after it is released.
      std::lock_guard<std::mutex> lock(callback_mutex_);
      on_sdp = on_sdp_;
      on_sdp_user = on_sdp_user_;
      on_sdp_text = on_sdp_text_;
      on_sdp_text_user = on_sdp_text_user_;
    }
    // The description belongs to this function and is destroyed on return, so the host must copy
    // what it wants to keep.
    if (on_sdp != nullptr) on_sdp(description.get(), on_sdp_user);
    if (on_sdp_text != nullptr) on_sdp_text(sdp->GetText().c_str(), on_sdp_text_user);
  }
  ReqSDPReport(nullptr, request_time);
  SetStateUnlessStopping(kDownloadStateSettingUpChannel);
  return 0;
}

// Does not return to its caller. The event and the stopping state come before the throw, so that
// the handler in RunCycle finds the final state already set. window_ms is used for the log alone.
void RTPDownloadInternal::GiveUpSdp(const DownloadSdpException& error, int64_t window_ms) {
  OSTREL_LOGE("download sdp error");
  if (window_ms > 0)
    OSTREL_LOGE("no sdp within the connect time-out of %lld ms", static_cast<long long>(window_ms));
  PostEvent(kDownloadEventSdpFailed, kSdpFailedText, static_cast<int>(sizeof(kSdpFailedText) - 1));
  OSTREL_LOGE("sdk stopping.");
  SetStateUnlessStopping(kDownloadStateStopping);
  throw error;
}

void RTPDownloadInternal::BuildMediaCache(const SessionDescription& description) {
  const StreamId stream_id = identity().stream_id;
  auto cache = std::make_shared<media_manager::RTPMediaCache>(stream_id);
  avformat::SdpInfo sdp;
  sdp.FromSessionDescription(description);
  cache->SetSDP(sdp.Generate());
  std::shared_ptr<RTPRecvTrans> current;
  {
    // The cache is stored and the transport read under one lock, the same one DoSwitchProtocol
    // holds to read the cache and store the transport. Whichever comes first, the current
    // transport ends up with the cache.
    std::lock_guard<std::mutex> lock(session_mutex_);
    media_cache_ = cache;
    current = transport_;
  }
  if (current) current->SetPacketCache(cache);
}

// Runs the whole reconnect on the down thread: an optional protocol change, then rounds of asking
// the scheduler and fetching the SDP until both succeed. Returns 0 with the session ready for a
// new channel, or -1 when it was stopped or reached the limit.
int RTPDownloadInternal::Reconnect() {
  counter_pacer_.Reset();
  counter_interval_ms_.store(kDefaultCounterIntervalMs);
  ClearServerRecord();
  // Counts the rounds of this one reconnect and so starts again here, unlike reconnect_attempts_,
  // which goes up by one per reconnect and helps to choose the protocol.
  reconnect_tries_.store(0);

  if (no_data_.load()) {
    const int next = ChooseReconnectProtocol(network_proto_.load(), reconnect_attempts_.load(),
                                             true);
    if (next == kNetworkProtoTcp) {
      OSTREL_LOGI("try new protocal TCP");
    } else {
      OSTREL_LOGI("try new protocal UDP");
    }
    // This already sets the channel setup state, but RunCycle acts on it after this function
    // returns, so the new channel is made with the newly fetched server details.
    DoSwitchProtocol(next);
  }
  reconnect_attempts_.fetch_add(1);
  SendReconnectReport();

  int wait_ms = kReconnectWaitMs;
  // Both start values stand for "not done yet", which makes the loop run at least once.
  int sdp_result = 2;
  int schedule_result = -1;
  while (schedule_result < 0 || sdp_result != 0) {
    if (!PauseUnlessStopped(wait_ms)) return -1;
    const int tries = reconnect_tries_.fetch_add(1) + 1;
    OSTREL_LOGI("reconnect seconds %d", tries);
    SetToken(GetDeploymentSetting(DeploymentSetting::kRescheduleToken));

    // Made anew for each round and shared with the callback. An answer that comes late then sets
    // its own round's flag, not a later one and not a dead local variable.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    schedule_result = schedule_->Start(
        [this, answered] {
          // An answer after the stop is not counted, but the wake-up still goes out.
          if (stop_flag_.load() == kDownloadRunning) answered->store(true);
          waiter_.Wake();
        },
        kRescheduleTimeoutMs);
    // Waits for an outside answer, not for time to pass: the answer (or the stop) wakes it,
    // whatever clock runs.
    WaitUntilWoken([&answered] { return answered->load(); });

    // Must come before server_info() is read below, so that this round uses the address just
    // received.
    if (schedule_->scheduling_enabled()) TakeScheduleAnswer();
    const DownloadServerInfo info = server_info();
    // Without an address no request is made, and sdp_result keeps the value it had.
    if (!info.sdp_url.empty()) {
      // Failures from earlier rounds must not use up this round's slow tries, since here it is the
      // reconnect limit that ends them.
      sdp_pacer_.ResetSlowFailures();
      sdp_result = RequestSdp(false);
    } else if (info.status == kScheduleStatusStreamExpired) {
      // This wait stays in force for the remaining rounds, as nothing in the loop sets it back.
      wait_ms = kExpiredStreamWaitMs;
    }
    const int limit = reconnect_limit_.load();
    // tries begins at 1 and is compared at the end of a round, so one full round is made even with
    // a limit of 0.
    if (tries >= limit) {
      OSTREL_LOGI("m_reconnect_times (%d) >= m_reconnectTime (%d) RTPDownloadStopping", tries,
                  limit);
      SetStateUnlessStopping(kDownloadStateStopping);
      SendStopSignal();
      if (stop_flag_.load() != kDownloadStopped)
        PostEvent(kDownloadEventReconnectLimit, kReconnectLimitText,
                  static_cast<int>(sizeof(kReconnectLimitText) - 1));
      return -1;
    }
  }
  // Transport and jitter buffers are cleared before the state moves on, so packets of the old
  // connection do not mix with those of the new one.
  if (std::shared_ptr<RTPRecvTrans> current = transport()) current->Reset(identity().stream_id);
  ResetJitterBuffers();
  SetStateUnlessStopping(kDownloadStateSettingUpChannel);
  return 0;
}

// Replaces the transport and leaves the channel to SetupChannel. The new transport gets its
// callback and cache before it is published, so other threads do not see it half prepared.
void RTPDownloadInternal::DoSwitchProtocol(int protocol) {
  SetStateUnlessStopping(kDownloadStateSwitching);
  ResetJitterBuffers();
  auto next = std::make_shared<RTPRecvTrans>(&config_->transport, identity().stream_id, clock_);
  next->SetRecoveredPacketCallback(&RTPDownloadInternal::OnTransportRtp, this);
  std::shared_ptr<RTPRecvTrans> previous;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    if (media_cache_) next->SetPacketCache(media_cache_);
    previous = transport_;
    transport_ = next;
  }
  // The old transport is closed outside the lock, after transport() has begun to return the new
  // one.
  if (previous) previous->Close();
  // Stored before the state changes, because SetupChannel reads it to choose between TCP and UDP.
  network_proto_.store(protocol);
  SetStateUnlessStopping(kDownloadStateSettingUpChannel);
}

// Drops packets still waiting for the data-callback thread, so the host does not receive them
// after a switch or reconnect.
void RTPDownloadInternal::ResetJitterBuffers() {
  video_buffer_.Reset();
  audio_buffer_.Reset();
}

}  // namespace ostrel
