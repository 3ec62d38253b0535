/*
 * Drives one publish session: it asks the schedule for an upload server, puts an SDP there over
 * HTTP, opens a TCP or UDP channel, sends the upload request and, once accepted, carries the
 * host's RTP out and the server's RTCP in. One thread runs passes over the atomic state_; HTTP
 * callbacks and host calls change that state and wake the loop. A failed step leads to the
 * reconnecting state, which waits, resets the transport and puts the same SDP again.
 * session_mutex_ guards the objects that threads share. event_state_ keeps apart what the host has
 * been told.
 */
#include "engine/sessions/upload/rtp_upload_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "engine/sessions/common/http_answer.h"
#include "engine/sessions/common/session_event_queue.h"
#include "engine/sessions/upload/log_rate_limit.h"
#include "engine/sessions/upload/reconnect_protocol.h"
#include "engine/sessions/upload/rtp_upload_exceptions.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/sessions/upload/schedule_retry.h"
#include "engine/sessions/upload/sdp_upload.h"
#include "engine/sessions/upload/send_sequence_check.h"
#include "engine/sessions/upload/send_session_figures.h"
#include "engine/sessions/upload/upload_process_values.h"
#include "engine/sessions/upload/video_wall_clock_stamp.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/avformat/sdp.h"
#include "engine/transport/avformat/session_description.h"
#include "engine/transport/common/control_packet.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/report.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/network/tcp.h"
#include "engine/transport/network/udp.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/sdk/log_level_control.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/data_buffer.h"
#include "engine/transport/util/process_settings.h"
#include "rapidjson/document.h"

namespace ostrel {
namespace {

// No UDP datagram is longer than this, so one Receive never has to cut one short.
constexpr int kReceiveCapacity = 65535;
// Packets longer than this do not come from the packetizer with its 1200-byte payloads.
constexpr uint16_t kLongestPacketizedLength = 1230;
// Sequence numbers run from 0 to 65535, so one cycle of a stream logs at 0, 20000, 40000 and
// 60000.
constexpr uint16_t kSendRtpLogPeriod = 20000;
constexpr size_t kEventTextSize = 256;

// The refusal warnings of SendRTP that a host sending in the wrong state would repeat.
LogRateLimit g_not_initialized_log;
// These limiters belong to the process, not to a session: a line written for one session holds
// back the same line of another for 5000 ms.
LogRateLimit g_reconnecting_log;
LogRateLimit g_status_error_log;

// An empty alias passes, because all_of is true for no characters, and Text turns a null alias
// into an empty one. The ranges are spelled out, so the locale plays no part.
bool IsAliasValid(const std::string& alias) {
  return std::all_of(alias.begin(), alias.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '_';
  });
}

// 12 s and 345678 us give 12345 ms. The seconds are widened first, since today's epoch seconds
// times 1000 do not fit 32 bits.
int64_t WallMs(TimeOfDay time) {
  return static_cast<int64_t>(time.seconds) * 1000 + time.microseconds / 1000;
}

// Stream ids are compared and logged by these four bytes, in the host's byte order. memcpy asks
// for no alignment of the id.
uint32_t FirstWord(const StreamId& id) {
  uint32_t word = 0;
  std::memcpy(&word, id.bytes, sizeof(word));
  return word;
}

// A std::string must not be built from a null pointer, so a null host argument becomes empty text.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

// Members are initialised in the order of their declaration, so clock_ has to be declared ahead of
// timing_: it reads `timing`, which timing_ then moves away.
RTPUploadInternal::RTPUploadInternal(RTPUpload* owner, SessionTiming timing)
    : owner_(owner), clock_(timing.ClockOrReal()), timing_(std::move(timing)) {
  InitTransportConfig(&config_);
  schedule_ = std::make_unique<RTPUploadSchedule>();
  OSTREL_LOGI("RTPUploadSDKImpl construct %p", static_cast<void*>(this));
  SetUploadStateCallback(nullptr);
  SetUploadNetworkType(0);
  send_buffer_ = std::make_unique<DataBuffer>(kBufferSize);
  receive_buffer_ = std::make_unique<DataBuffer>(kBufferSize);
  receive_scratch_.resize(kReceiveCapacity);
  sdp_uploader_ = std::make_unique<SDPUpload>();
  // The event thread exists before the loop, which may raise events from its first pass.
  events_ = std::make_unique<SessionEventQueue>();
  OSTREL_LOGI("_upload_thread create RTPUploadInternal");
  // Started last, because the new thread begins its passes at once and uses the members set up
  // above.
  upload_thread_ = std::thread(&RTPUploadInternal::UploadThreadMain, this);
}

RTPUploadInternal::~RTPUploadInternal() {
  StopLogLevelRequest();
  OSTREL_LOGI("~RTPUploadSDKImpl %p", static_cast<void*>(this));
  // Joins the loop, so that nothing below is freed under a running pass. After an earlier Stop by
  // the host this returns at once.
  Stop();
  // The schedule's answer may have asked for the log level once more while Stop waited.
  StopLogLevelRequest();
  // Goes only after Stop, since the loop's passes and the request callbacks post events until
  // then.
  events_.reset();
  sdp_uploader_.reset();
  schedule_.reset();
  std::lock_guard<std::mutex> lock(session_mutex_);
  channel_.reset();
  send_transport_.reset();
  media_cache_.reset();
}

// ---- Host calls ----

int RTPUploadInternal::Init(const char* app_id, const char* alias, const char* upload_token,
                            const char* extra) {
  // A bad alias is refused before any state is touched or any event posted.
  const std::string alias_text = Text(alias);
  if (!IsAliasValid(alias_text)) {
    OSTREL_LOGE("RTPUpload init failed, bad alias");
    return -1;
  }
  {
    // With the old URL gone, a SetSessionDescription that comes before the new answer stores its
    // SSRCs and does not put an SDP to the former server.
    std::lock_guard<std::mutex> lock(session_mutex_);
    server_info_ = UploadServerInfo();
  }
  *schedule_->mutable_result() = UploadServerInfo();
  init_wall_ms_.store(WallMs(GetTimeOfDay()));

  // Posted before the request starts, so that it precedes whatever event the answer raises.
  PostEvent(kUploadEventConnecting, "rtp upload connecting");
  OSTREL_LOGI("uploader RTP_UPLOAD_MSG_CONNECTING");
  const int64_t now = clock_->NowMs();
  // ScheduleRetryNow counts from this start, both for the bound set next and for later retries, so
  // it is stored ahead of them.
  schedule_start_ms_.store(now);
  schedule_->set_request_timeout_ms(ScheduleRetryNow().RequestBoundMs(now));
  const int result = schedule_->Start(Text(app_id), alias_text, Text(upload_token), Text(extra),
                                      [this] { OnScheduleDone(); });
  if (!OstrelGetReportMultiTest()) WriteAliasFile(alias_text);
  if (result != 0) {
    OSTREL_LOGE("rtp_upload_schedule failed, ret: %d", result);
    return result;
  }
  return 0;
}

void RTPUploadInternal::WriteAliasFile(const std::string& alias) {
  // The play session of this host reads the alias back from the log folder. Without a log
  // folder there is no place for it (the bare name would land in the file system's root).
  const std::string folder = CopyLogFilePath();
  if (folder.empty()) return;
  const std::string path = folder + "/current_upload_alias.dat";
  OSTREL_LOGI("try to creat file %s", path.c_str());
  // The mode cuts off an earlier alias, and fputs adds no line end, so the file holds just the
  // alias. A failure is logged and does not fail Init.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    OSTREL_LOGE("create file %s error", path.c_str());
    return;
  }
  std::fputs(alias.c_str(), file);
  std::fclose(file);
}

// Built anew at each use, so that a connect time-out changed by SetOnTimeOutSecond also counts for
// a request already being retried.
ScheduleRetry RTPUploadInternal::ScheduleRetryNow() const {
  return ScheduleRetry(schedule_start_ms_.load(),
                       static_cast<int64_t>(connect_timeout_s_.load()) * 1000);
}

// Takes the schedule's answer. Without a URL it either plans another request for the loop or, when
// no retry is left, raises the error event. With a URL it publishes the server and identity and
// goes on to the SDP.
void RTPUploadInternal::OnScheduleDone() {
  const UploadServerInfo result = schedule_->result();
  if (result.sdp_upload_url.empty()) {
    // No answer, or the service's own error (an outage): asked again while the connect
    // time-out lasts, by the session loop, so that this request's thread is let go.
    const int status = schedule_->last_status();
    const std::optional<int64_t> next = ScheduleRetryNow().NextRequestMs(status, clock_->NowMs());
    if (next.has_value() && stop_byte_.load() == 0) {
      OSTREL_LOGW("get upload url failed, http code: %d, asks again in %lld ms", status,
                  static_cast<long long>(ScheduleRetry::kPauseMs));
      // Stored before the wake-up, so that the woken loop finds the time when it plans its next
      // pass.
      schedule_retry_at_ms_.store(*next);
      waiter_.Wake();
      return;
    }
    // exchange hands back the former value, so when CheckTimeout has already raised the error, no
    // second error event is posted.
    unsigned previous = event_state_.exchange(kUploadEventError);
    if (previous != kUploadEventError) PostEvent(kUploadEventError, "get upload url failed.");
    return;
  }
  SetStateUnlessStopping(kUploadStateScheduled);
  const SessionInfo identity = schedule_->session_info();
  uint32_t audio_ssrc = 0;
  uint32_t video_ssrc = 0;
  {
    // SetSessionDescription tests the URL under this same lock. A host's call has therefore either
    // left its SSRCs by now, and they are used below, or it will find the URL and go on by itself.
    std::lock_guard<std::mutex> lock(session_mutex_);
    identity_ = identity;
    server_info_ = result;
    audio_ssrc = pending_audio_ssrc_;
    video_ssrc = pending_video_ssrc_;
  }
  *mutable_session_info() = identity;
  Json::Value report;
  schedule_->GetReport(&report);
  upload_report_.SetReportObject(report);
  last_log_level_request_ms_.store(clock_->NowMs());
  SetSessionDescription(audio_ssrc, video_ssrc);
}

// The host's call and the schedule's answer may both come here; describe_mutex_ lets one finish
// before the other begins, while session_mutex_ is taken just for the copies. Until both SSRCs and
// the URL are known the call stores the SSRCs and returns 0. It returns -1 when no SDP text could
// be generated.
int RTPUploadInternal::SetSessionDescription(uint32_t audio_ssrc, uint32_t video_ssrc) {
  std::lock_guard<std::mutex> describe_lock(describe_mutex_);
  std::string sdp_upload_url;
  SessionInfo identity;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    if (server_info_.sdp_upload_url.empty() || audio_ssrc == 0 || video_ssrc == 0) {
      pending_audio_ssrc_ = audio_ssrc;
      pending_video_ssrc_ = video_ssrc;
      return 0;
    }
    sdp_upload_url = server_info_.sdp_upload_url;
    identity = identity_;
  }
  // Relies on the two stop states being numbered above all others, as SetStateUnlessStopping does.
  if (state_.load() >= kUploadStateStopping) return 0;
  sdp_wall_ms_.store(WallMs(GetTimeOfDay()));
  const int64_t now = clock_->NowMs();
  sdp_start_ms_.store(now);

  SessionDescription description;
  description.AllocateMedia(2);
  MediaDescription& video = description.media[0];
  // Video time runs at 90000 ticks a second, which is 3000 a frame at 30 frames a second; the
  // audio clock below is 48000.
  video.clock_rate = 90000;
  video.payload_type = kVideoPayloadType;
  video.rtp_profile = kRtpProfileAvp;
  video.ssrc = video_ssrc;
  MediaDescription& audio = description.media[1];
  audio.channels = 2;
  audio.clock_rate = 48000;
  audio.payload_type = kAudioPayloadType;
  audio.rtp_profile = kRtpProfileAvp;
  // Read once for this SDP. Reconnect puts the stored text again, so a later change of
  // audio_param_ does not alter it.
  audio.constant_duration = static_cast<uint16_t>(audio_param_.load());
  audio.profile_value = 2;  // AAC LC
  audio.ssrc = audio_ssrc;

  OSTREL_LOGI("RTPUpload send sdp RTPUpload %p", static_cast<void*>(this));
  // CheckTimeout measures the connect time-out from here, not from Init. The time spent on the
  // schedule is bounded by ScheduleRetry instead.
  connecting_start_ms_.store(now);
  sdp_uploader_->set_url(sdp_upload_url);
  sdp_uploader_->set_user_agent(identity.user_agent);
  // Set before Put, because OnSdpPutDone moves on from this very state; an answer that came
  // earlier would be ignored.
  SetStateUnlessStopping(kUploadStateSdpUploading);

  auto sdp = std::make_shared<avformat::SdpInfo>();
  sdp->FromSessionDescription(description);
  const std::string text = sdp->Generate();
  sdp_uploader_->set_sdp_info(sdp);
  if (text.empty()) return -1;

  auto cache = std::make_shared<media_manager::RTPMediaCache>(identity.stream_id);
  cache->SetSDP(text);
  auto transport = std::make_shared<RTPSendTrans>(&config_, identity.stream_id, clock_);
  transport->SetPacketCache(cache);
  transport->set_expect_bitrate(expected_bitrate_.load());
  {
    // The cache and the transport are complete before they are published, and they go in together,
    // so SendRTP cannot pair a new one with an old one.
    std::lock_guard<std::mutex> lock(session_mutex_);
    sdp_text_ = text;
    media_cache_ = cache;
    send_transport_ = transport;
    sdp_send_time_ = GetTimeOfDay();
  }
  // Comes last: the callback and the states after it read the SDP time, the transport and the
  // server info stored above.
  sdp_uploader_->Put(text, [this](int status, const char* body, int length) {
    OnSdpPutDone(status, body, length);
  });
  SendConfigReport(false);
  RequestLogLevelNow();
  return 0;
}

// Ends the first put as well as those of Reconnect. Success lets the loop set up a channel; a
// failure leads to another reconnect.
void RTPUploadInternal::OnSdpPutDone(int http_status, const char* /*body*/, int /*length*/) {
  if (IsHttpSuccess(http_status)) {
    sdp_uploader_->set_result(0);
    TimeOfDay send_time{0, 0};
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      send_time = sdp_send_time_;
    }
    SendSDPReport(nullptr, send_time);
    // Does nothing if the state has moved on meanwhile, for instance to reconnecting through
    // SetNetworkChanged, so a late answer does not undo that.
    MoveState(kUploadStateSdpUploading, kUploadStateSdpUploaded);
    OSTREL_LOGI("RTPUpload send sdp successed");
    return;
  }
  OSTREL_LOGE("RTPUpload send sdp failed");
  // Once the error event is out, a failed put begins no further reconnect.
  if (event_state_.load() != kUploadEventError) SetStateUnlessStopping(kUploadStateReconnecting);
}

// stop_mutex_ makes a second caller wait for the first and then return 0. Must not be called on
// the loop's own thread, which it joins.
int RTPUploadInternal::Stop() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  if (state_.load() == kUploadStateStopped) return 0;
  OSTREL_LOGI("RTPUploadInternal stopping");
  schedule_->StopRequests();
  sdp_uploader_->Stop();
  // A plain store is enough: MoveState and SetStateUnlessStopping both leave this state alone, so
  // it cannot be overwritten by a late step.
  state_.store(kUploadStateStopping);
  stop_byte_.store(1);
  // Without it the join would last until the loop's current wait runs out.
  waiter_.Wake();
  if (upload_thread_.joinable()) upload_thread_.join();
  state_.store(kUploadStateStopped);
  OSTREL_LOGI("RTPUploadSDK stopped");
  // Closed after the join, so that no pass is still running the transport's timer.
  if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
    transport->Close();
    OSTREL_LOGI("_rtp_trans destroy In RTPUploadInternal::Stop()");
  }
  return 0;
}

void RTPUploadInternal::OnLogLevelResponse(int http_status, const char* body, int length) {
  if (!IsHttpSuccess(http_status) || body == nullptr || length <= 0) return;
  rapidjson::Document answer;
  // Parsed by length, so the body needs no terminating zero. An answer that is no JSON object
  // leaves the settings as they are.
  answer.Parse(body, static_cast<size_t>(length));
  if (answer.HasParseError() || !answer.IsObject()) {
    OSTREL_LOGE("parse_response error, response: %.*s", length, body);
    return;
  }
  ParseLogControl(answer, &config_);
  // A setting for which no value comes back keeps the one stored before.
  if (const auto fps = RemoteSettingValue(answer, kRemoteSettings[kRemoteUploadFpsMin], false))
    upload_fps_min_.store(*fps);
  if (const auto mtu = RemoteSettingValue(answer, kRemoteSettings[kRemoteUploadMtuSize], false))
    upload_mtu_size_.store(*mtu);
  SendConfigReport(true);
}

void RTPUploadInternal::PostEvent(uint32_t code, const char* text) {
  // An empty or null text travels as none (the callback gets null). The callback is looked up
  // when the event is delivered, so one set in the meantime gets it.
  std::optional<std::string> copy;
  // Copied, because callers such as CheckTimeout pass a buffer on their stack that is gone by the
  // time the event is delivered.
  if (text != nullptr && text[0] != '\0') copy = std::string(text);
  events_->Post([code, copy = std::move(copy)] {
    if (UploadStateCallback callback = GetUploadStateCallback())
      callback(code, copy ? copy->c_str() : nullptr);
  });
}

// ---- The session loop ----

void RTPUploadInternal::UploadThreadMain() {
  OSTREL_LOGI("_upload_thread create");
  while (stop_byte_.load() == 0) {
    // Stop stores the state ahead of stop_byte_, so a loop that read the byte just before still
    // leaves here.
    const int state = state_.load();
    if (state == kUploadStateStopping || state == kUploadStateStopped) break;
    RunPass();
    loop_passes_.fetch_add(1, std::memory_order_relaxed);
    WaitForNextPass();
  }
  // Runs before Stop's join returns, so the last report is made while the session still exists.
  StopLogLevelRequest();
  SendStopEventReport(nullptr);
  OSTREL_LOGI("_rtp_loop exit");
  OSTREL_LOGI("_upload_thread done");
}

// Does the work of one pass. The state is read once for the switch, so a step that moves it leaves
// the following step to the next pass. A BaseException from any step ends in the reconnecting
// state.
void RTPUploadInternal::RunPass() {
  try {
    // Bytes that SendRTP left queued on a full stream socket go out before anything else.
    if (std::shared_ptr<network::BaseNetworkChannel> current = channel()) current->Flush();
    CheckTimeout();
    AskScheduleAgainWhenDue();
    switch (state_.load()) {
      case kUploadStateSdpUploaded:
        SetupChannel();
        break;
      case kUploadStateChannelSetUp:
        CheckConnected();
        break;
      case kUploadStateConnected:
        SendUploadRequest();
        break;
      case kUploadStateRequestSent: {
        HandleUploadResponse();
        if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
          transport->OnTimer();
          if (!transport->is_alive()) SetStateUnlessStopping(kUploadStateReconnecting);
        }
        break;
      }
      case kUploadStateLiving: {
        ReceiveLoop();
        if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
          transport->OnTimer();
          if (transport->is_alive()) {
            // Ends the run of reconnects that ChooseReconnectProtocol counts; merely being
            // accepted by the server is not enough.
            reconnect_count_.store(0);
          } else {
            SetStateUnlessStopping(kUploadStateReconnecting);
          }
        }
        const int64_t now = clock_->NowMs();
        if (now - last_log_level_request_ms_.load() > kLogLevelRequestIntervalMs) {
          RequestLogLevelNow();
          last_log_level_request_ms_.store(now);
        }
        break;
      }
      case kUploadStateReconnecting:
        ReconnectWait();
        break;
      // Created, scheduled and SDP uploading have no step of their own: a callback moves them on.
      default:
        break;
    }
  } catch (const BaseException& error) {
    SetStateUnlessStopping(kUploadStateReconnecting);
    OSTREL_LOGE("%s", error.ToString().c_str());
    ReportLoopException(error);
  }
}

void RTPUploadInternal::AskScheduleAgainWhenDue() {
  const int64_t due = schedule_retry_at_ms_.load();
  // A negative time means that no request is planned. Once the state has left created, the
  // schedule has answered and a planned time no longer counts.
  if (due < 0 || clock_->NowMs() < due || state_.load() != kUploadStateCreated ||
      stop_byte_.load() != 0)
    return;
  // Cleared before Restart: the new request's answer may plan a further time, which clearing
  // afterwards would wipe out.
  schedule_retry_at_ms_.store(-1);
  *schedule_->mutable_result() = UploadServerInfo();
  schedule_->set_request_timeout_ms(ScheduleRetryNow().RequestBoundMs(clock_->NowMs()));
  if (schedule_->Restart() != 0) OSTREL_LOGE("the upload schedule could not ask again");
}

// Sleeps for one short pass when something is due soon, else waits until the next deadline, a
// wake-up or socket activity. planned_pass_ms_ tells SendRTP which it is: INT64_MAX while the wait
// is being planned, the planned time during it, and INT64_MIN when no wake-up is needed.
void RTPUploadInternal::WaitForNextPass() {
  // A test that drives the clock or the pause gets one fixed pause per pass.
  if (timing_.clock != nullptr || timing_.pause) {
    timing_.Pause(static_cast<int>(kLoopPassMs));
    return;
  }
  const int state = state_.load();
  const int64_t now = clock_->NowMs();
  // From here on a host's packet that brings a timer forward wakes the loop: one that the
  // readings below miss finds the loop about to wait.
  planned_pass_ms_.store(INT64_MAX);
  const int64_t wait_ms = IdleWaitMs(state, now);
  if (wait_ms <= kLoopPassMs) {
    planned_pass_ms_.store(INT64_MIN);
    SleepMicroseconds(static_cast<int>(kLoopPassMs) * 1000);
    woken_by_socket_ = false;
    return;
  }
  planned_pass_ms_.store(now + wait_ms);
  int socket = -1;
  bool want_read = false;
  bool want_write = false;
  std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (state == kUploadStateLiving && current) {
    // Watched only while living. In the other states the socket stays -1 and the wait ends by time
    // or wake-up alone.
    socket = current->GetSocket();
    // A socket that woke the loop for nothing it could take is not read from in the next
    // wait, so that it cannot keep the loop spinning.
    want_read = !(woken_by_socket_ && packets_received_ == 0);
    // Bytes a full stream socket left queued go out as soon as there is room.
    want_write = current->HasQueuedOutput();
  }
  // A wake-up that came after the readings above ends the wait at once.
  const SessionLoopWaiter::Ended ended =
      waiter_.Wait(socket, want_read, want_write, static_cast<int>(wait_ms));
  planned_pass_ms_.store(INT64_MIN);
  woken_by_socket_ = ended == SessionLoopWaiter::Ended::kSocket;
  // Starts the count for the passes up to the next wait, which then tells whether the socket had
  // woken the loop for a packet.
  packets_received_ = 0;
}

// Returns the milliseconds until the nearest deadline that a pass has to serve, capped by
// kLongestIdleWaitMs. A deadline that this misses would be served late, so each new timer of the
// loop needs its line here.
int64_t RTPUploadInternal::IdleWaitMs(int state, int64_t now) {
  // The states that wait for another thread or live; the others move on within passes.
  if (state != kUploadStateCreated && state != kUploadStateScheduled &&
      state != kUploadStateSdpUploading && state != kUploadStateLiving) {
    return kLoopPassMs;
  }
  // Artificial receive loss leaves packets in the socket, which would wake the loop at once.
  if (receive_lost_percent_.load() != 0) return kLoopPassMs;
  int64_t due = now + kLongestIdleWaitMs;
  // A time already past is skipped, since it would make the wait zero or negative.
  const auto bring_forward = [&due, now](int64_t time) {
    if (time > now) due = std::min(due, time);
  };
  // The schedule asked again (one due already is asked in the next pass).
  if (state == kUploadStateCreated) {
    const int64_t retry = schedule_retry_at_ms_.load();
    if (retry >= 0 && retry <= now) return kLoopPassMs;
    if (retry >= 0) bring_forward(retry);
  }
  // The two time-outs of CheckTimeout.
  const unsigned event = event_state_.load();
  const int64_t connecting_start = connecting_start_ms_.load();
  const int64_t reconnecting_start = reconnecting_start_ms_.load();
  // The extra millisecond matches CheckTimeout, which asks for strictly more than the time-out.
  // Started at 4000 with 10 s, a pass at 14000 sees 10000 and does nothing; one at 14001 raises
  // the error.
  if (event == kUploadEventConnecting && connecting_start >= 0)
    bring_forward(connecting_start + static_cast<int64_t>(connect_timeout_s_.load()) * 1000 + 1);
  if (event == kUploadEventReconnecting && reconnecting_start >= 0)
    bring_forward(reconnecting_start +
                  static_cast<int64_t>(reconnect_timeout_s_.load()) * 1000 + 1);
  if (state == kUploadStateLiving) {
    if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
      const std::optional<int64_t> timer = transport->NextTimerDueMs();
      // With no time to plan by, the loop keeps its short pace and calls OnTimer each pass.
      if (!timer) return kLoopPassMs;
      // Due now or within a pass: the next pass comes at the fixed pace, as it did.
      if (*timer - now <= kLoopPassMs) return kLoopPassMs;
      bring_forward(*timer);
    }
    // Before the first check NextDueMs returns `now`, which gives a short pass; with the report
    // switched off it returns nothing and sets no deadline.
    if (const std::optional<int64_t> counter =
            counter_pacer_.NextDueMs(now, counter_interval_ms_.load())) {
      if (*counter - now <= kLoopPassMs) return kLoopPassMs;
      bring_forward(*counter);
    }
    bring_forward(last_log_level_request_ms_.load() + kLogLevelRequestIntervalMs + 1);
  }
  return due - now;
}

// Called by SendRTP after OnRTP, which may have brought a timer forward. INT64_MIN means that the
// loop is not in a long wait and will read the timers itself.
void RTPUploadInternal::WakeLoopIfDueSooner(RTPSendTrans* transport) {
  const int64_t planned = planned_pass_ms_.load();
  if (planned == INT64_MIN || transport == nullptr) return;
  const std::optional<int64_t> due = transport->NextTimerDueMs();
  // A transport without a due time also wakes the loop, because IdleWaitMs then wants short
  // passes. During planning the planned time is INT64_MAX, so any due time counts as sooner.
  if (!due || *due < planned) waiter_.Wake();
}

void RTPUploadInternal::SetupChannel() {
  // One copy for the whole attempt, so that address and port belong together even if a setter runs
  // meanwhile.
  const UploadServerInfo info = server_info();
  const int proto = network_proto_.load();
  std::shared_ptr<network::BaseNetworkChannel> next;
  uint16_t port = 0;
  try {
    if (proto == kNetworkProtoTcp) {
      next = std::make_shared<network::CMDTCPChannel>();
      port = info.rtp_tcp_port;
      OSTREL_LOGI("upload server ip:%s,tcp port:%d.", info.uploader_ip.c_str(), port);
    } else {
      next = std::make_shared<network::SimpleUDPChannel>();
      port = info.rtp_udp_port;
      OSTREL_LOGI("upload server ip:%s,udp port:%d.", info.uploader_ip.c_str(), port);
    }
    {
      std::lock_guard<std::mutex> lock(session_mutex_);
      // Stored before Open, so that a failed attempt also replaces the channel of the previous
      // connection.
      channel_ = next;
    }
    next->Open(info.uploader_ip, port, true);
    // Each connection has a new channel object, so the loss set earlier has to be handed over
    // again.
    next->DebugLost(send_lost_percent_.load(), receive_lost_percent_.load());
    // A blocking socket would hold the loop in Receive and keep it from its timers and from Stop.
    next->SetNonBlocking();
    // The transport outlives a reconnect and would otherwise go on using the former channel.
    if (std::shared_ptr<RTPSendTrans> transport = send_transport()) transport->SetChannel(next);
    OSTREL_LOGI("setup channel success, waiting for connected.");
    MoveState(kUploadStateSdpUploaded, kUploadStateChannelSetUp);
    SendReceiverBeginConnectReport(nullptr);
  } catch (const BaseException& error) {
    OSTREL_LOGE("setup channel failed, reconnecting...");
    SendReceiverBeginConnectReport(&error);
    // Passed on to RunPass, which sets the reconnecting state.
    throw;
  }
}

// Asked once per pass until the channel returns 0. Nothing here limits the number of tries; the
// time-outs of CheckTimeout do.
void RTPUploadInternal::CheckConnected() {
  std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) return;
  try {
    if (current->CheckConnected() == 0) {
      OSTREL_LOGI("RTP Upload connected");
      MoveState(kUploadStateChannelSetUp, kUploadStateConnected);
    }
  } catch (const BaseException& error) {
    OSTREL_LOGE("check connected error, %s", error.ToString().c_str());
    throw;
  }
}

void RTPUploadInternal::SendUploadRequest() {
  // HandleUploadResponse measures the wait for the answer from here; a resent request starts it
  // afresh.
  request_time_ms_ = clock_->NowMs();
  const UploadServerInfo info = server_info();
  const SessionInfo identity = this->identity();
  RtpU2rReqState request;
  request.stream_id = identity.stream_id;
  request.SetToken(info.token);
  DataBuffer encoded(kBufferSize);
  if (encode_rtp_u2r_req_state(&request, GetDeviceId(), &encoded) != 0) {
    OSTREL_LOGE("encode_rtp_u2r_req_state failed");
    throw ParameterException("encode_rtp_u2r_req_state failed");
  }
  std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) return;
  try {
    current->Send(encoded.data(), static_cast<int>(encoded.pending()));
  } catch (const BaseException& error) {
    OSTREL_LOGE("network error, reconnect, %s", error.ToString().c_str());
    throw;
  }
  OSTREL_LOGI("send upload request, sid:%s", identity.stream_id.ToString().c_str());
  MoveState(kUploadStateConnected, kUploadStateRequestSent);
}

// Waits for the server's word on the upload request, one Receive per pass. Either a proper answer
// with result 0 or an RTCP packet for this stream counts as acceptance; anything else throws and
// so leads to a reconnect.
void RTPUploadInternal::HandleUploadResponse() {
  std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) return;
  const int received = current->Receive(receive_scratch_.data(), kReceiveCapacity);
  if (received < 0) throw RTPUploadReceivingException("receive_data error");
  if (received == 0) {
    // A lost datagram is never answered; over TCP the connection carries the request safely
    // and only the connect time-out ends the wait.
    if (clock_->NowMs() - request_time_ms_ > kUdpRequestResendMs &&
        network_proto_.load() == kNetworkProtoUdp) {
      OSTREL_LOGI("upload request timeout, it will resend");
      // Back to connected, where the next pass sends the request again over the same channel.
      MoveState(kUploadStateRequestSent, kUploadStateConnected);
    }
    return;
  }
  DataBuffer packet(kBufferSize);
  packet.Append(receive_scratch_.data(), static_cast<uint32_t>(received));
  RtpU2rRspState answer;
  StreamId received_id;
  bool is_rtcp = false;
  const int answer_result = decode_rtp_u2r_rsp_state(&answer, &packet);
  if (answer_result != 0) {
    OSTREL_LOGI("not a udp_rsp_pkt,try decode as rtcp ret %d", answer_result);
    // The server sends RTCP for a stream it has accepted, so such a packet stands in for an answer
    // that was lost.
    const int rtcp_result = decode_rtcp_u2r_packet(&received_id, &packet);
    if (rtcp_result != 0) {
      char text[kEventTextSize];
      std::snprintf(text, sizeof(text), "decode_rtp_u2r_rsp_state error, ret: %d", rtcp_result);
      OSTREL_LOGE("%s", text);
      throw RTPUploadDecodeAckException(text);
    }
    is_rtcp = true;
  } else {
    received_id = answer.stream_id;
  }
  const StreamId own_id = identity().stream_id;
  // Here a foreign id ends the attempt, while OnControlPacket merely drops such a packet once the
  // session lives.
  if (FirstWord(received_id) != FirstWord(own_id)) {
    char text[kEventTextSize];
    std::snprintf(text, sizeof(text), "upload sdk streamid not match recv %d send %d",
                  static_cast<int>(FirstWord(received_id)), static_cast<int>(FirstWord(own_id)));
    OSTREL_LOGE("%s", text);
    throw RTPUploadDecodeAckException(text);
  }
  // An RTCP packet carries no result, so `answer` is looked at only when it was decoded.
  if (!is_rtcp && answer.result != 0) {
    char text[kEventTextSize];
    std::snprintf(text, sizeof(text), "rtp_u2r_rsp result error, result: %u",
                  static_cast<unsigned>(answer.result));
    OSTREL_LOGE("%s", text);
    throw RTPUploadDecodeAckException(text);
  }
  if (is_rtcp)
    OSTREL_LOGW("rtcp received ,probably udp reponse lost,but udp request is already ok");
  OnUploadAccepted();
}

// Tells the host about the acceptance once. A session still connecting becomes living, even if it
// had to reconnect on the way; one that lived before becomes reliving. After the error event
// neither exchange matches and no event follows.
void RTPUploadInternal::OnUploadAccepted() {
  OSTREL_LOGI("receive response, ready for sending rtp");
  if (!MoveState(kUploadStateRequestSent, kUploadStateLiving)) return;
  unsigned expected = kUploadEventConnecting;
  if (event_state_.compare_exchange_strong(expected, kUploadEventLiving)) {
    PostEvent(kUploadEventLiving, "rtp upload living");
    OSTREL_LOGI("RTP_UPLOAD_MSG_LIVING");
    // Runs from the SDP step to the first acceptance, with any reconnects in between included.
    // Reliving does not change it.
    connected_time_ms_.store(static_cast<int>(clock_->NowMs() - connecting_start_ms_.load()));
    SendTimeCostReport();
    return;
  }
  // Set again, because the failed exchange above has overwritten it with the current value.
  expected = kUploadEventReconnecting;
  if (event_state_.compare_exchange_strong(expected, kUploadEventReliving)) {
    PostEvent(kUploadEventReliving, "rtp upload reliving");
    OSTREL_LOGI("RTP_UPLOAD_MSG_RELIVING");
  }
}

// Takes packets until the socket is empty or the state changes, so a burst does not need one pass
// per packet.
void RTPUploadInternal::ReceiveLoop() {
  std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (!current) return;
  while (state_.load() == kUploadStateLiving) {
    // Checked before each packet and so also under steady traffic; with an empty socket it still
    // runs once per pass.
    if (counter_pacer_.IsDue(clock_->NowMs(), counter_interval_ms_.load())) SendCounterReport();
    const int received = current->Receive(receive_scratch_.data(), kReceiveCapacity);
    // A negative result ends the loop just as an empty socket does and throws nothing; RunPass
    // then asks the transport whether it is still alive.
    if (received <= 0) return;
    ++packets_received_;
    // Any packet proves that the way back is open, even one that OnControlPacket discards.
    // Reconnect keeps the protocol from then on.
    network_changed_.store(0);
    receive_buffer_->Clear();
    receive_buffer_->Append(receive_scratch_.data(), static_cast<uint32_t>(received));
    OnControlPacket(receive_buffer_.get());
    // Reconnect does not clear the flag, so later connections send no further report.
    if (!first_packet_seen_) {
      first_packet_seen_ = true;
      SendFirstPacketReport(0, upload_report_.GetMilestones().sdp_report_time);
    }
  }
}

// Tells the host about the outage, waits kReconnectWaitMs and then starts the next attempt.
void RTPUploadInternal::ReconnectWait() {
  // Only the first attempt after living passes this test, so the start time covers the whole
  // outage: begun at 50000 with a time-out of 30 s, it ends at 80001 however many attempts were
  // made. A session that never lived stays under the connect time-out.
  unsigned living = event_state_.load();
  if ((living == kUploadEventLiving || living == kUploadEventReliving) &&
      event_state_.compare_exchange_strong(living, kUploadEventReconnecting)) {
    const int64_t now = clock_->NowMs();
    reconnecting_start_ms_.store(now);
    char text[kEventTextSize];
    std::snprintf(text, sizeof(text), "rtp upload reconnecting, %lld",
                  static_cast<long long>(now));
    PostEvent(kUploadEventReconnecting, text);
    OSTREL_LOGI("%s", text);
  }
  if (timing_.clock != nullptr || timing_.pause) {
    // A test that drives the clock or the pause gets the wait as one pause.
    if (stop_byte_.load() == 0) timing_.Pause(static_cast<int>(kReconnectWaitMs));
  } else {
    // One wait, not a pass every 10 ms: the other threads' changes and the stop wake it; a
    // wake-up before the time is up waits again for what is left.
    const int64_t end = clock_->NowMs() + kReconnectWaitMs;
    for (int64_t left = kReconnectWaitMs; left > 0 && stop_byte_.load() == 0;
         left = end - clock_->NowMs()) {
      waiter_.Wait(-1, false, false, static_cast<int>(left));
    }
  }
  // A stop during the wait must not start another HTTP put.
  if (stop_byte_.load() == 0) Reconnect();
}

// Prepares a new attempt with the same stream id and SDP text: it resets the transport and the
// report timing, chooses the protocol and puts the SDP again, from where the states run as for the
// first connection.
void RTPUploadInternal::Reconnect() {
  if (std::shared_ptr<RTPSendTrans> transport = send_transport())
    transport->Reset(transport->stream_id());
  counter_pacer_.Reset();
  // An interval given to SetReportIntervalMs therefore holds until the next reconnect.
  counter_interval_ms_.store(kDefaultCounterIntervalMs);
  // fetch_add returns the old count, so 1 is added to include this reconnect: an old count of 2
  // gives 3, the first at which UDP changes to TCP.
  const int count = reconnect_count_.fetch_add(1) + 1;
  if (network_changed_.load() != 0) {
    const int next = ChooseReconnectProtocol(network_proto_.load(), count, true);
    network_proto_.store(next);
    if (next == kNetworkProtoTcp) {
      OSTREL_LOGI("try new protocal TCP");
    } else {
      OSTREL_LOGI("try new protocal UDP");
    }
  }
  SendReconnectReport();
  OSTREL_LOGI("_connect_retry_count %d", count);
  // Moved before Put for the callback's sake, as in SetSessionDescription. If a stop came in
  // between, no put is made.
  if (!MoveState(kUploadStateReconnecting, kUploadStateSdpUploading)) return;
  std::string sdp;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    sdp = sdp_text_;
  }
  sdp_uploader_->Put(sdp, [this](int status, const char* body, int length) {
    OnSdpPutDone(status, body, length);
  });
}

// What the host was last told decides which of the two time-outs applies; a negative start means
// that it is not running. The error changes event_state_ and leaves state_ as it is.
void RTPUploadInternal::CheckTimeout() {
  unsigned event = event_state_.load();
  const int64_t now = clock_->NowMs();
  char text[kEventTextSize];
  const int64_t connecting_start = connecting_start_ms_.load();
  const int64_t reconnecting_start = reconnecting_start_ms_.load();
  if (event == kUploadEventConnecting && connecting_start >= 0 &&
      now - connecting_start > static_cast<int64_t>(connect_timeout_s_.load()) * 1000) {
    std::snprintf(text, sizeof(text), "RTP_UPLOAD_MSG_ERROR connecting time out ms %d",
                  static_cast<int>(now - connecting_start));
  } else if (event == kUploadEventReconnecting && reconnecting_start >= 0 &&
             now - reconnecting_start >
                 static_cast<int64_t>(reconnect_timeout_s_.load()) * 1000) {
    std::snprintf(text, sizeof(text), "RTP_UPLOAD_MSG_ERROR reconnecting time out ms %d, %p",
                  static_cast<int>(now - reconnecting_start), static_cast<void*>(this));
  } else {
    return;
  }
  // 104 is final: a schedule failure raised at the same moment wins, and no second 104 follows.
  if (!event_state_.compare_exchange_strong(event, kUploadEventError)) return;
  OSTREL_LOGE("%s", text);
  upload_report_.SendTimeoutReport(text);
  PostEvent(kUploadEventError, text);
}

// Hands the server's RTCP to the transport. A packet that is unreadable, of another command or for
// another stream is logged and dropped without a reconnect.
void RTPUploadInternal::OnControlPacket(DataBuffer* buffer) {
  ControlPacketHeader header{};
  if (decode_cmd_header(buffer, &header) != 0) {
    OSTREL_LOGW("unrecognized packet, cmd: %u", 0u);
    return;
  }
  if (header.command != CMD_RTP_U2R_RTCP) {
    OSTREL_LOGW("unrecognized packet, cmd: %u", static_cast<unsigned>(header.command));
    return;
  }
  // Looked at again, because another thread may have changed the state since ReceiveLoop tested
  // it.
  if (state_.load() != kUploadStateLiving) return;
  StreamId received_id;
  const int result = decode_rtcp_u2r_packet(&received_id, buffer);
  if (result < 0) {
    OSTREL_LOGE("decode_rtcp_u2r_packet error, ret: %d", result);
    return;
  }
  const StreamId own_id = identity().stream_id;
  if (FirstWord(received_id) != FirstWord(own_id)) {
    OSTREL_LOGW("upload sdk streamid not mactch recv %d send %d",
                static_cast<int>(FirstWord(received_id)), static_cast<int>(FirstWord(own_id)));
    return;
  }
  if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
    const uint32_t length = std::min<uint32_t>(buffer->pending(), 0xFFFF);
    int payload_type = 0;
    transport->OnRTCP(buffer->data(), length, &payload_type);
  }
}

void RTPUploadInternal::RequestLogLevelNow() {
  const SessionInfo identity = this->identity();
  RequestLogLevel(identity.stream_id.ToString(), schedule_->session_info().alias, true);
}

// ---- Media path ----

int RTPUploadInternal::SendRTP(uint8_t* packet, uint16_t length) {
  // Refuses the packet with a code unless the session is living, then checks it and, under
  // session_mutex_, caches, wraps and sends it on the caller's thread. The loop is woken
  // afterwards only if it would otherwise sleep too long.
  const int64_t now = clock_->NowMs();
  const int state = state_.load();
  switch (state) {
    case kUploadStateLiving:
      break;
    case 1:
    case 4:
    case 5:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
      if (g_not_initialized_log.ShouldWrite(now))
        OSTREL_LOGW("sdk has not initialized yet. status: %d", state);
      return kSendRtpNotReady;
    case kUploadStateReconnecting:
      if (g_reconnecting_log.ShouldWrite(now)) OSTREL_LOGI("wait for reconnecting");
      return kSendRtpReconnecting;
    case kUploadStateStopping:
      OSTREL_LOGW("sdk stopping. status: %d", state);
      return kSendRtpNotReady;
    case kUploadStateStopped:
      OSTREL_LOGW("sdk stopped. status: %d", state);
      return kSendRtpStopped;
    default:
      if (g_status_error_log.ShouldWrite(now))
        OSTREL_LOGW("sdk status error. status: %d", state);
      return kSendRtpNotReady;
  }
  // This reference keeps the transport alive for the timer check at the end, after the lock is
  // released.
  std::shared_ptr<RTPSendTrans> checked_transport = send_transport();
  if (!checked_transport || !checked_transport->is_alive()) {
    OSTREL_LOGE("rtp trans stopped");
    return kSendRtpNotReady;
  }
  // Bytes 1-3 are read below; anything shorter than the fixed header is no RTP packet.
  if (packet == nullptr || length < RTPTrans::kRtpHeaderSize) {
    OSTREL_LOGE("rtp packet too short, len %u", static_cast<unsigned>(length));
    return kSendRtpNotReady;
  }
  // A NACK is answered from the media cache, whose slots hold 2048 bytes: a longer packet
  // would be kept cut and re-sent corrupted, so it is not sent at all.
  if (length > media_manager::RTPBlock::kCapacity) {
    OSTREL_LOGE("rtp packet too long, len %u, most %u", static_cast<unsigned>(length),
                static_cast<unsigned>(media_manager::RTPBlock::kCapacity));
    return kSendRtpFailed;
  }
  // The top bit of byte 1 is the marker: 0xE0 gives payload type 0x60, or 96. The numbers are
  // big-endian, so bytes 0x12 0x34 are sequence 4660.
  const int payload_type = packet[1] & 0x7F;
  const uint16_t sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
  // int.
  const uint32_t timestamp = static_cast<uint32_t>(packet[4]) << 24 |
                             static_cast<uint32_t>(packet[5]) << 16 |
                             static_cast<uint32_t>(packet[6]) << 8 | packet[7];
  const uint32_t ssrc = static_cast<uint32_t>(packet[8]) << 24 |
                        static_cast<uint32_t>(packet[9]) << 16 |
                        static_cast<uint32_t>(packet[10]) << 8 | packet[11];

  // Done ahead of the cache insert and the send, so that a re-sent copy carries the same stamp.
  if (payload_type == kVideoPayloadType && sequence % kWallClockStampPeriod == 0)
    StampWallClock(packet, length, clock_->WallTimeMs());

  // Sees each packet before the drop decision, so the packets dropped below do not show up as
  // gaps. A gap is only reported; the packet still goes out.
  const SendSequenceCheck::Result check = sequence_check_.Check(payload_type, sequence);
  if (check.gap) {
    char text[kEventTextSize];
    std::snprintf(text, sizeof(text), "last_video_seq %d last_audio_seq %d current_seq %d",
                  check.last_video, check.last_audio, static_cast<int>(sequence));
    OSTREL_LOGE("%s", text);
    OstrelOpenSendReport("SEQ_NUM_ERROR", text, "SendRTP");
  }

  bool output_queued = false;
  // Held until the packet is in the transport: send_buffer_ serves all callers, and neither
  // channel nor transport may be swapped halfway.
  std::unique_lock<std::mutex> lock(session_mutex_);
  try {
    std::shared_ptr<RTPSendTrans> transport = send_transport_;
    // Only trace and error lines name the stream, so its text is made only for them.
    const auto stream_text = [this] { return identity_.stream_id.ToString(); };
    bool drop = false;
    if (payload_type == kVideoPayloadType && transport &&
        LoadConfigField(config_.drop_video) != 0) {
      // The lock order here is session_mutex_ first, then the transport's mutex; taking them the
      // other way round elsewhere could deadlock. Audio is never dropped here.
      std::lock_guard<std::mutex> transport_lock(transport->mutex());
      drop = transport->degraded();
    }
    if (drop) {
      OSTREL_TRACE(kLogRtp,
                   "RTP_S_NORMAL_DROP streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                   stream_text().c_str(), ssrc, sequence, payload_type, timestamp, length);
    } else {
      // Cached before the send, so that a NACK arriving right after finds the packet. A failed
      // insert does not hold it back.
      if (media_cache_) {
        int error = 0;
        media_cache_->InsertRTP(packet, length, &error);
      }
      send_buffer_->Clear();
      const int encoded = encode_rtp_u2r_packet(&identity_.stream_id, packet, length,
                                                send_buffer_.get());
      if (encoded < 0) {
        OSTREL_LOGE("encode_rtp_u2r_packet error. ret: %d", encoded);
        throw RTPUploadEncodePacketException("encode_rtp_u2r_packet failed");
      }
      if (channel_) {
        channel_->Send(send_buffer_->data(), static_cast<int>(send_buffer_->pending()));
        // What a full stream socket left queued goes out with the loop's next flush.
        output_queued = channel_->HasQueuedOutput();
      }
      OSTREL_TRACE(kLogRtp,
                   "RTP_S_NORMAL streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                   stream_text().c_str(), ssrc, sequence, payload_type, timestamp, length);
      if (length > kLongestPacketizedLength)
        OSTREL_LOGE("RTP_S_NORMAL streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                    stream_text().c_str(), ssrc, sequence, payload_type, timestamp, length);
      // Not reached when Send throws, so the transport does not note a packet that failed.
      if (transport) transport->OnRTP(packet, length);
    }
  } catch (const BaseException& error) {
    // The exception ends here: the host gets a code, and the state is not changed.
    lock.unlock();
    OSTREL_LOGE("%s", error.ToString().c_str());
    return kSendRtpFailed;
  }
  lock.unlock();
  // Looked at once the packet is in the transport, so that a loop that read the transport
  // before it is found waiting.
  if (output_queued && planned_pass_ms_.load() != INT64_MIN) {
    // The loop may have begun its wait without watching for room on the socket; a new pass flushes
    // and then waits with the queue in view.
    waiter_.Wake();
  } else {
    WakeLoopIfDueSooner(checked_transport.get());
  }
  if (sequence % kSendRtpLogPeriod == 0)
    OSTREL_LOGI("send rtp, type: %d, ssrc: %u, seq: %u, len: %u", payload_type, ssrc,
                static_cast<unsigned>(sequence), static_cast<unsigned>(length));
  return kSendRtpOk;
}

// Returns a pointer into this object, which the next call overwrites, so the caller has to read it
// before that. Without a transport the former figures stay and only the protocol is renewed.
const SenderReport* RTPUploadInternal::GetSenderReport() {
  std::lock_guard<std::mutex> lock(sender_report_mutex_);
  if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
    const uint8_t video_fraction = transport->GetVideoFractionLost();
    const uint8_t audio_fraction = transport->GetAudioFractionLost();
    sender_report_.fraction_lost = std::max(video_fraction, audio_fraction);
    sender_report_.lost_count =
        std::max(transport->GetVideoLostCount(), transport->GetAudioLostCount());
    const UploadSendSessionFigures audio =
        ReadSendSessionFigures(transport.get(), kAudioPayloadType);
    const UploadSendSessionFigures video =
        ReadSendSessionFigures(transport.get(), kVideoPayloadType);
    sender_report_.packets_sent = audio.total_rtp_packet_count + video.total_rtp_packet_count;
    sender_report_.rtt_ms = std::max(transport->GetVideoRtt(), transport->GetAudioRtt());
    // From kbit/s to bit/s: 64 for audio and 1200 for video give 1264000.
    sender_report_.bitrate = (audio.current_bitrate_kbps + video.current_bitrate_kbps) * 1000;
    sender_report_.remb_bitrate = audio.server_effect_bitrate + video.server_effect_bitrate;
    sender_report_.bytes_sent = ReadSendSessionBytes(transport.get(), kAudioPayloadType) +
                                ReadSendSessionBytes(transport.get(), kVideoPayloadType);
    // The fraction is a byte, with 255 for a total loss: 51 gives 0.2.
    sender_report_.loss_rate = static_cast<float>(sender_report_.fraction_lost / 255.0);
    sender_report_.network_changed = network_changed_.load();
  }
  sender_report_.network_proto = network_proto_.load();
  return &sender_report_;
}

// Each output may be null. Without a transport the others are set to 0, as is last_estimate_, so a
// caller never keeps an old estimate.
void RTPUploadInternal::GetVideoEstimate(uint32_t* bitrate, uint8_t* fraction_lost,
                                         int64_t* rtt_ms) {
  uint32_t rate = 0;
  uint8_t fraction = 0;
  int64_t rtt = 0;
  if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
    transport->get_video_estimate(&rate, &fraction, &rtt);
  } else {
    OSTREL_LOGT("RTPUploadInternal::GetVideoEstimate, no rtp trans");
  }
  last_estimate_.store(rate);
  if (bitrate != nullptr) *bitrate = rate;
  if (fraction_lost != nullptr) *fraction_lost = fraction;
  if (rtt_ms != nullptr) *rtt_ms = rtt;
}

// ---- Settings ----

UploadServerInfo RTPUploadInternal::server_info() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return server_info_;
}

// Like the port setters, this takes effect when SetupChannel next copies the server info; an open
// channel stays as it is.
void RTPUploadInternal::set_receiver_ip(const std::string& ip) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.uploader_ip = ip;
}

// Read by the next SetSessionDescription, which then needs no schedule answer. Reconnect goes on
// with the URL already given to sdp_uploader_.
void RTPUploadInternal::set_receiver_sdp_url(const std::string& url) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.sdp_upload_url = url;
}

void RTPUploadInternal::set_receiver_udp_port(uint16_t port) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.rtp_udp_port = port;
}

void RTPUploadInternal::set_receiver_tcp_port(uint16_t port) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.rtp_tcp_port = port;
}

void RTPUploadInternal::set_receiver_http_port(uint16_t port) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.sdp_port = port;
}

void RTPUploadInternal::set_upload_token(const std::string& token) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.token = token;
}

// Sets the flag without starting a reconnect, unlike SetNetworkChanged. A non-zero value lets the
// next reconnect choose the protocol anew.
int RTPUploadInternal::SetInitNetworkChange(int value) {
  network_changed_.store(value);
  return value;
}

// Flag and count are stored before the state, whose change wakes the loop: Reconnect then finds
// count 1 and starts over UDP.
int RTPUploadInternal::SetNetworkChanged() {
  network_changed_.store(1);
  reconnect_count_.store(0);
  SetStateUnlessStopping(kUploadStateReconnecting);
  return 0;
}

// A waiting loop has planned with the old times, so it is woken to plan again.
void RTPUploadInternal::SetOnTimeOutSecond(int connect_seconds, int reconnect_seconds) {
  connect_timeout_s_.store(connect_seconds);
  reconnect_timeout_s_.store(reconnect_seconds);
  waiter_.Wake();
}

void RTPUploadInternal::SetReportIntervalMs(int64_t interval_ms) {
  counter_interval_ms_.store(interval_ms);
  waiter_.Wake();
}

// Kept for the transport that SetSessionDescription creates later and passed on to the present
// one.
void RTPUploadInternal::SetVideoExpectBitrate(uint32_t bitrate) {
  expected_bitrate_.store(bitrate);
  if (std::shared_ptr<RTPSendTrans> transport = send_transport())
    transport->set_expect_bitrate(bitrate);
}

// Woken because any receive loss makes IdleWaitMs use short passes. The stored values serve the
// channels opened later.
void RTPUploadInternal::DebugLost(unsigned send_percent, unsigned receive_percent) {
  send_lost_percent_.store(send_percent);
  receive_lost_percent_.store(receive_percent);
  waiter_.Wake();
  if (std::shared_ptr<network::BaseNetworkChannel> current = channel())
    current->DebugLost(send_percent, receive_percent);
}

std::string RTPUploadInternal::sdp_text() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return sdp_text_;
}

// Like its neighbours, locks session_mutex_, which is not recursive, so it must not be called with
// that lock held. The returned pointer keeps the object alive even if it is replaced meanwhile.
std::shared_ptr<RTPSendTrans> RTPUploadInternal::send_transport() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return send_transport_;
}

std::shared_ptr<media_manager::RTPMediaCache> RTPUploadInternal::media_cache() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return media_cache_;
}

std::shared_ptr<network::BaseNetworkChannel> RTPUploadInternal::channel() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return channel_;
}

SessionInfo RTPUploadInternal::identity() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return identity_;
}

// Takes the step only if the state is still `from`, so that a step finishing late cannot overwrite
// a reconnect or a stop. False means that nothing was changed.
bool RTPUploadInternal::MoveState(int from, int to) {
  if (!state_.compare_exchange_strong(from, to)) return false;
  waiter_.Wake();
  return true;
}

// A failed exchange reloads `current`, so the test runs again on the new value and a stop that
// comes in between wins.
void RTPUploadInternal::SetStateUnlessStopping(int to) {
  int current = state_.load();
  while (current < kUploadStateStopping) {
    if (state_.compare_exchange_weak(current, to)) {
      waiter_.Wake();
      return;
    }
  }
}

}  // namespace ostrel
