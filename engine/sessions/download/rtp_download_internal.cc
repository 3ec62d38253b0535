/*
 * Runs one play session from the schedule's answer to the joined threads. Init starts the
 * schedule, which calls back into OnScheduleResult; that tries again, posts the no-server event,
 * or stores the answer and goes on to StartFromSchedule, which builds the transport and the
 * threads if a Start is pending. start_mutex_ orders starting against stopping, while
 * session_mutex_ guards the server record, identity, token, transport and channel. State events
 * are copied into a queue and reach the consumer from there. Stop raises the flag, wakes the waits
 * and then joins.
 */
#include "engine/sessions/download/rtp_download_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "engine/sessions/common/session_event_queue.h"
#include "engine/sessions/download/play_network_type.h"
#include "engine/sessions/download/sdp_download.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/report.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/sdk/log_level_control.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/data_buffer.h"
#include "rapidjson/document.h"

namespace ostrel {
namespace {

constexpr char kNoServerText[] = "errorplaylist";
// The pause between two schedule tries of an "Unkown" error.
constexpr int64_t kScheduleRetryWaitMs = 1000;
// The %127s in ReadSelfPlayAlias must match this length, since the buffer is one longer for the
// closing zero.
constexpr size_t kAliasWordLength = 127;

// all_of is true for an empty range, so an empty alias passes.
bool IsAliasValid(const std::string& alias) {
  return std::all_of(alias.begin(), alias.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '_';
  });
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

// Members are initialised in the order the class declares them, so clock_ must be declared ahead
// of timing_, which moves the parameter away, and ahead of report_, whose lambda copies clock_.
RTPDownloadInternal::RTPDownloadInternal(rtcPlayerConfig* config, RTPDownload* owner,
                                         bool enable_schedule, SessionTiming timing,
                                         std::unique_ptr<DownloadSchedule> schedule)
    : config_(config),
      owner_(owner),
      clock_(timing.ClockOrReal()),
      timing_(std::move(timing)),
      report_([clock = clock_] {
        // Splits the wall clock into seconds and microseconds: 1500 ms become 1 and 500000.
        const int64_t wall_ms = clock->WallTimeMs();
        return TimeOfDay{static_cast<int32_t>(wall_ms / 1000),
                         static_cast<int32_t>((wall_ms % 1000) * 1000)};
      }) {
  // A schedule passed in wins, and enable_schedule is then not looked at.
  schedule_ = schedule ? std::move(schedule) : MakeDownloadSchedule(enable_schedule);
  OSTREL_LOGI("RTPDownloadSDKImpl construct %p", static_cast<void*>(this));
  audio_buffer_.SetBufferDuration(kDefaultJitterBufferMs);
  audio_buffer_.SetTimeBase(48000);
  video_buffer_.SetBufferDuration(kDefaultJitterBufferMs);
  video_buffer_.SetTimeBase(90000);
  data_buffer_ = std::make_unique<DataBuffer>(kDataBufferSize);
  receive_scratch_.resize(kReceiveCapacity);
  delivery_buffer_.resize(kReceiveCapacity);
  sdp_download_ = std::make_unique<SDPDownload>();
  SetPlayNetworkType(0);
  // The event thread comes last: its queue and running flag exist before it runs.
  events_ = std::make_unique<SessionEventQueue>();
}

RTPDownloadInternal::~RTPDownloadInternal() {
  StopLogLevelRequest();
  OSTREL_LOGI("~RTPDownloadSDKImpl %p", static_cast<void*>(this));
  // Joins the down and data threads before the queue and the transport go, so neither can still
  // use them.
  Stop();
  StopLogLevelRequest();
  // Undelivered events go with the queue; its thread ends first so no consumer call is left.
  events_.reset();
  std::shared_ptr<RTPRecvTrans> transport;
  {
    // Swapped out under the mutex and closed after it is released, so that Close cannot deadlock
    // with code that takes session_mutex_, as transport() does.
    std::lock_guard<std::mutex> lock(session_mutex_);
    transport.swap(transport_);
    channel_.reset();
    media_cache_.reset();
  }
  if (transport) transport->Close();
  schedule_.reset();
  sdp_download_.reset();
}

// ---- Init, the schedule's answer, Start and Stop ----

int RTPDownloadInternal::Init(const char* app_id, const char* alias, const char* app_name,
                              const char* qapi_url, const char* token, const char* extra) {
  // Checked before anything is changed, so a refused alias leaves the earlier server record in
  // place.
  const std::string alias_text = Text(alias);
  if (!IsAliasValid(alias_text)) {
    OSTREL_LOGE("rtp_download init failed, bad alias");
    return -1;
  }
  ClearServerRecord();
  schedule_->SetAppId(Text(app_id));
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    play_token_ = Text(token);
  }
  if (qapi_url != nullptr) schedule_->SetHost(qapi_url);
  const int init_result =
      schedule_->Init(Text(app_id), alias_text, Text(app_name), Text(token), Text(extra));
  // A failure here is only logged; the schedule still starts, and its start result is what Init
  // returns.
  if (init_result != 0) OSTREL_LOGE("rtp_download_schedule init failed, ret: %d", init_result);

  if (!OstrelGetReportMultiTest()) SetReportPlayDelay(ReadSelfPlayAlias(alias_text));

  // Taken once and passed on to each retry, so all tries share one deadline.
  const int64_t schedule_start = clock_->NowMs();
  const int result = schedule_->Start([this, schedule_start] { OnScheduleResult(schedule_start); },
                                      static_cast<int>(config_->download_connect_timeout_ms));
  if (result != 0) {
    OSTREL_LOGE("rtp_download_schedule failed, ret: %d", result);
    return result;
  }
  return 0;
}

bool RTPDownloadInternal::ReadSelfPlayAlias(const std::string& alias) {
  char path[1024];
  std::snprintf(path, sizeof(path), "%s/current_upload_alias.dat", CopyLogFilePath().c_str());
  OSTREL_LOGI("try to open file %s", path);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    OSTREL_LOGI("open file %s error", path);
    return false;
  }
  char word[kAliasWordLength + 1] = {};
  // fscanf stops at white space and adds the closing zero, so it writes at most 128 bytes; the
  // result is 1 only when a word was read.
  const int read = std::fscanf(file, "%127s", word);
  std::fclose(file);
  const std::string uploaded = read == 1 ? std::string(word) : std::string();
  if (uploaded == alias) {
    OSTREL_LOGI("play by itself");
    return true;
  }
  OSTREL_LOGI("different alias upload %s download %s", uploaded.c_str(), alias.c_str());
  return false;
}

void RTPDownloadInternal::ClearServerRecord() {
  DownloadServerInfo cleared;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    // Cleared one by one, so the other fields, such as status, keep their values.
    server_info_.token.clear();
    server_info_.sdp_url.clear();
    server_info_.ip.clear();
    server_info_.tcp_port = 0;
    server_info_.udp_port = 0;
    cleared = server_info_;
  }
  // The copy lets the schedule be called without session_mutex_ held.
  schedule_->set_result(cleared);
}

void RTPDownloadInternal::OnScheduleResult(int64_t schedule_start_ms) {
  const DownloadServerInfo result = schedule_->result();
  // With scheduling off, a missing URL is no failure here: the answer is taken and StartLocked
  // leaves a waiting start pending.
  if (schedule_->scheduling_enabled() && result.sdp_url.empty()) {
    if (result.status == kScheduleStatusUnknown) {
      const int64_t timeout = LoadConfigField(config_->download_connect_timeout_ms);
      // The pause before the next try ends with the connect time-out, so that the host hears
      // of a play without a server when that time is up, not up to a second after it.
      const int64_t left = timeout - (clock_->NowMs() - schedule_start_ms);
      // With a time-out of 5000 and 4600 ms gone, the pause is 400 ms instead of 1000.
      if (left > 0)
        PauseUnlessStopping(static_cast<int>(std::min(kScheduleRetryWaitMs, left)));
      if (stop_flag_.load() == kDownloadStopped) return;
      const int64_t elapsed = clock_->NowMs() - schedule_start_ms;
      if (elapsed < timeout) {
        // The next try gets just the rest: after 3000 of 5000 ms it may take 2000. The original
        // start time goes along, so the deadline does not move.
        schedule_->Start([this, schedule_start_ms] { OnScheduleResult(schedule_start_ms); },
                         static_cast<int>(timeout - elapsed));
        return;
      }
    }
    if (stop_flag_.load() != kDownloadStopped)
      PostEvent(kDownloadEventNoServer, kNoServerText, static_cast<int>(sizeof(kNoServerText) - 1));
    // Stored even without a server, so the session still takes over the identity the schedule
    // holds, but nothing is started.
    TakeScheduleAnswer();
    return;
  }
  // Must come first: StartLocked reads the URL and the stream id that this stores.
  TakeScheduleAnswer();
  StartFromSchedule();
}

void RTPDownloadInternal::TakeScheduleAnswer() {
  const SessionInfo identity = schedule_->session_info();
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    identity_ = identity;
  }
  *mutable_session_info() = identity;
  SetDownloadServerInfo(schedule_->result());
}

void RTPDownloadInternal::UseStreamId(const StreamId& id) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  identity_.stream_id = id;
}

void RTPDownloadInternal::SetDownloadServerInfo(const DownloadServerInfo& info) {
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    server_info_ = info;
  }
  OSTREL_LOGI("SetDownloadServerInfo ip: %s, sdp url: %s, rtp udp port:%u, tcp port: %u", info.ip.c_str(),
              info.sdp_url.c_str(), static_cast<unsigned>(info.udp_port),
              static_cast<unsigned>(info.tcp_port));
}

int RTPDownloadInternal::Start() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  return StartLocked();
}

void RTPDownloadInternal::StartFromSchedule() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  // Stop raises the stop flag under this mutex before it waits for the schedule's worker, so
  // an answer that comes in while the session stops cannot start threads nobody joins.
  if (!pending_start_.load() || stop_flag_.load() == kDownloadStopped) return;
  StartLocked();
}

// Needs start_mutex_ held. Works in either order with the schedule: without a URL the wish to
// start is kept and StartFromSchedule carries it out once the answer is stored; with one, the
// threads start at once.
int RTPDownloadInternal::StartLocked() {
  if (server_info().sdp_url.empty()) {
    pending_start_.store(true);
    return 0;
  }
  pending_start_.store(false);
  // A second Start while the threads run would leave the first ones without an owner.
  if (threads_started_.load()) return 0;
  OSTREL_LOGI("RTPDownloadInternal Start");
  // Set before the threads exist, as PauseUnlessStopped and WaitUntilWoken return at once under
  // any other value.
  stop_flag_.store(kDownloadRunning);
  // The transport exists before the down thread can use it.
  auto transport = std::make_shared<RTPRecvTrans>(&config_->transport, identity().stream_id, clock_);
  // The callback and the packet cache are set before transport_ makes the object visible to other
  // threads.
  transport->SetRecoveredPacketCallback(&RTPDownloadInternal::OnTransportRtp, this);
  {
    std::lock_guard<std::mutex> session_lock(session_mutex_);
    if (media_cache_) transport->SetPacketCache(media_cache_);
    transport_ = transport;
  }
  state_.store(kDownloadStateRequestingSdp);
  sdp_window_start_ms_ = -1;
  threads_started_.store(true);
  down_thread_ = std::thread(&RTPDownloadInternal::DownThreadMain, this);
  // Without this setting there is no data thread, which is why Stop tests joinable.
  if (LoadConfigField(config_->transport.data_callback_thread) != 0)
    data_thread_ = std::thread(&RTPDownloadInternal::DataCallbackThreadMain, this);
  SendConfigReport(false);
  start_time_ms_.store(clock_->NowMs());
  return 0;
}

// Asks the threads to end without waiting for them; Stop is still needed to join.
// PauseUnlessStopping is not cut short by it, since that waits for kDownloadStopped.
int RTPDownloadInternal::SendStopSignal() {
  stop_flag_.store(kDownloadStopSignalled);
  OSTREL_LOGI("SendStopSignal");
  waiter_.Wake();
  SignalData();
  return 0;
}

// A second call finds nothing joinable and passes through. It must not run on the down or data
// thread, because a thread cannot join itself.
void RTPDownloadInternal::Stop() {
  {
    std::lock_guard<std::mutex> lock(start_mutex_);
    stop_flag_.store(kDownloadStopped);
    pending_start_.store(false);
  }
  waiter_.Wake();
  {
    // Taken and let go, so that a worker between its look at the flag and its wait is waiting
    // when it is told.
    std::lock_guard<std::mutex> lock(stop_wait_mutex_);
  }
  stop_condition_.notify_all();
  // Without the start mutex: the schedule's worker may be waiting for it in StartFromSchedule.
  schedule_->StopRequest();
  sdp_download_->Stop();
  SignalData();
  std::lock_guard<std::mutex> lock(start_mutex_);
  // A Start that came in between the two locked parts may have left a new pending start.
  pending_start_.store(false);
  if (down_thread_.joinable()) down_thread_.join();
  if (data_thread_.joinable()) data_thread_.join();
  // Reset after the joins, so a later Start can create new threads without overwriting running
  // ones.
  threads_started_.store(false);
}

bool RTPDownloadInternal::IsRunning() const {
  return state_.load() <= kDownloadStateReconnectPending && stop_flag_.load() == kDownloadRunning;
}

int RTPDownloadInternal::SetNetworkProto(int protocol) {
  // Before the session connects, the choice is just stored; afterwards it needs a switch.
  if (state_.load() < kDownloadStateConnecting) {
    network_proto_.store(protocol);
    return 0;
  }
  return SwitchProtocol(protocol);
}

int RTPDownloadInternal::SwitchProtocol(int protocol) {
  // The down thread switches at once. Other threads leave the request and wake the waiter, so 0
  // means accepted, not switched.
  if (std::this_thread::get_id() == down_thread_id_.load()) {
    DoSwitchProtocol(protocol);
  } else {
    requested_protocol_.store(protocol);
    waiter_.Wake();
  }
  return 0;
}

void RTPDownloadInternal::SetReportPlayDelay(bool report) {
  OSTREL_LOGI("set_report_play_delay");
  report_play_delay_.store(report);
}

// ---- Events ----

void RTPDownloadInternal::PostStateEvent(int state, const char* message, int length,
                                         void* session) {
  // The pointer is the object RegisterOnState passed along, so this static function can serve as a
  // plain callback.
  if (session == nullptr) return;
  static_cast<RTPDownloadInternal*>(session)->QueueStateEvent(state, message, length);
}

void RTPDownloadInternal::QueueStateEvent(int state, const char* message, int length) {
  std::optional<std::string> text;
  // Copied because the caller's buffer may be gone at delivery, such as the local array in
  // ObserveVideo. A null or empty message arrives as null with length 0.
  if (message != nullptr && length >= 1) text.emplace(message, static_cast<size_t>(length));
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(consumer_mutex_);
    user = consumer_user_;
  }
  // The consumer is looked up when the event is delivered, so one replaced in the meantime
  // gets it; std::string keeps a zero byte after its characters, as the consumer expects.
  events_->Post([this, state, text = std::move(text), user] {
    // Copied out under the mutex and called without it, so the consumer may register another one
    // from inside the call.
    SessionStateCallback consumer = nullptr;
    {
      std::lock_guard<std::mutex> lock(consumer_mutex_);
      consumer = consumer_;
    }
    if (consumer != nullptr) {
      consumer(state, text ? text->c_str() : nullptr, text ? static_cast<int>(text->size()) : 0,
               user);
    }
  });
}

void RTPDownloadInternal::PostEvent(int state, const char* message, int length) {
  if (state_callback() != nullptr) state_callback()(state, message, length, state_callback_user());
}

void RTPDownloadInternal::RegisterOnState(SessionStateCallback callback, void* user) {
  {
    std::lock_guard<std::mutex> lock(consumer_mutex_);
    consumer_ = callback;
    consumer_user_ = user;
  }
  // The session and the schedule both get PostStateEvent instead of the host's function, so their
  // events share one queue. The consumer is stored first, so an event right after this finds it.
  SetStateCallback(&RTPDownloadInternal::PostStateEvent, this);
  schedule_->SetStateCallback(&RTPDownloadInternal::PostStateEvent, this);
}

// ---- Statistics ----

int RTPDownloadInternal::ObserveVideo(unsigned type, int a, int b) {
  data_timeout_.store(false);
  const VideoObservation seen =
      statistics_.ObserveVideo(type, a, b, clock_->NowMs(), clock_->WallTimeMs(),
                               LoadConfigField(config_->video_stutterring_threshold_ms));
  if (seen.stutter) {
    char text[64];
    // Count and gap in one text: a third stutter of 850 ms is posted as 3,850.
    const int length = std::snprintf(text, sizeof(text), "%d,%d", seen.stutter_count,
                                     static_cast<int>(seen.gap_ms));
    PostEvent(kDownloadEventVideoStutter, text, length);
  }
  if (seen.log_failures) {
    // video_stutter_count locks the statistics again, which works because ObserveVideo has already
    // let go.
    OSTREL_LOGE("failcount = %d  stutterring_video = %d  ffmpeg_failcount %d", seen.failure_count,
                statistics_.video_stutter_count(), seen.ffmpeg_failure_count);
  }
  if (seen.decode_failure_report) SendDecodeFailureReport(seen.decode_failure_duration_ms);
  if (seen.first_frame_report) SendFirstFrameReport(0, 0);
  return 0;
}

int RTPDownloadInternal::ObserveAudio(unsigned type, int a, int b) {
  data_timeout_.store(false);
  const AudioObservation seen = statistics_.ObserveAudio(type, a, b, clock_->NowMs());
  if (seen.stutter) OSTREL_LOGE("failcount = %d  stutterring_audio = %d", 0, seen.stutter_count);
  return 0;
}

const ReceiverReport* RTPDownloadInternal::GetReceiverReport() {
  // Guards the refresh alone. The returned pointer stays the same, so each call updates the record
  // a host already holds; without a transport the last figures stay.
  std::lock_guard<std::mutex> lock(receiver_report_mutex_);
  if (std::shared_ptr<RTPRecvTrans> current = transport())
    FillReceiverReport(current.get(), &receiver_report_);
  return &receiver_report_;
}

// ---- The log-level answer ----

void RTPDownloadInternal::OnLogLevelResponse(int http_status, const char* body, int length) {
  if (http_status < 200 || http_status > 299 || body == nullptr || length < 1) return;
  rapidjson::Document answer;
  // Parsed by length, as the body need not end in a zero byte.
  answer.Parse(body, static_cast<size_t>(length));
  if (answer.HasParseError() || !answer.IsObject()) {
    OSTREL_LOGE("parse_response error, response: %.*s", length, body);
    return;
  }
  ParseLogControl(answer, config_);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemotePlayoutDelayMs], false,
                     &config_->playout_delay_ms);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteAudioStutterThresholdMs], false,
                     &config_->audio_stutterring_threshold_ms);
  ApplyRemoteSetting(answer, kRemoteSettings[kRemoteVideoStutterThresholdMs], false,
                     &config_->video_stutterring_threshold_ms);
  SendConfigReport(true);
}

// ---- Setters ----

void RTPDownloadInternal::RegisterOnRTP(DownloadRtpCallback callback, void* user) {
  // Function and user pointer change together under the mutex, so a reader that locks it gets a
  // matching pair.
  std::lock_guard<std::mutex> lock(callback_mutex_);
  on_rtp_ = callback;
  on_rtp_user_ = user;
}

void RTPDownloadInternal::RegisterOnRTCP(DownloadRtcpCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  on_rtcp_ = callback;
  on_rtcp_user_ = user;
}

void RTPDownloadInternal::RegisterOnSDP(DownloadSdpCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  on_sdp_ = callback;
  on_sdp_user_ = user;
}

void RTPDownloadInternal::RegisterOnSDPStr(DownloadSdpTextCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  on_sdp_text_ = callback;
  on_sdp_text_user_ = user;
}

void RTPDownloadInternal::SetAudioBuffer(uint32_t milliseconds) {
  audio_buffer_.SetBufferDuration(milliseconds);
}

void RTPDownloadInternal::SetVideoBuffer(uint32_t milliseconds) {
  video_buffer_.SetBufferDuration(milliseconds);
}

void RTPDownloadInternal::SetToken(const std::string& token) {
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    play_token_ = token;
  }
  // The schedule is given the token too, after session_mutex_ is released.
  schedule_->set_token(token);
}

void RTPDownloadInternal::SetDownloadIP(const std::string& ip) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  // A later schedule answer overwrites this, since SetDownloadServerInfo replaces the whole
  // record.
  server_info_.ip = ip;
}

void RTPDownloadInternal::SetDownloadUDPPort(uint16_t port) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.udp_port = port;
}

void RTPDownloadInternal::SetDownloadTCPPort(uint16_t port) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.tcp_port = port;
}

void RTPDownloadInternal::SetDownloadToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  server_info_.token = token;
}

void RTPDownloadInternal::SetDownloadSDPUrl(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    server_info_.sdp_url = url;
  }
  // OnScheduleResult looks for the URL in the schedule's result, so the schedule is told too.
  schedule_->set_sdp_url(url);
}

void RTPDownloadInternal::SetNetworkChanged() {
  OSTREL_LOGI("newwork changed");
  // The flag, the attempt count and the state are set before the wake, so a woken thread finds
  // them in place.
  no_data_.store(true);
  reconnect_attempts_.store(0);
  SetStateUnlessStopping(kDownloadStateReconnectPending);
  waiter_.Wake();
}

void RTPDownloadInternal::DebugLost(unsigned send_percent, unsigned receive_percent) {
  send_lost_percent_.store(send_percent);
  receive_lost_percent_.store(receive_percent);
  const std::shared_ptr<network::BaseNetworkChannel> current = channel();
  if (current) current->DebugLost(send_percent, receive_percent);
}

void RTPDownloadInternal::EnableSchedule(bool enable) { schedule_->set_scheduling_enabled(enable); }

// ---- Shared state ----

DownloadServerInfo RTPDownloadInternal::server_info() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return server_info_;
}

std::string RTPDownloadInternal::play_token() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return play_token_;
}

SessionInfo RTPDownloadInternal::identity() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return identity_;
}

std::shared_ptr<RTPRecvTrans> RTPDownloadInternal::transport() const {
  // The returned shared pointer keeps the transport alive even if the member is cleared meanwhile.
  std::lock_guard<std::mutex> lock(session_mutex_);
  return transport_;
}

std::shared_ptr<network::BaseNetworkChannel> RTPDownloadInternal::channel() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return channel_;
}

std::shared_ptr<media_manager::RTPMediaCache> RTPDownloadInternal::media_cache() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return media_cache_;
}

void RTPDownloadInternal::SetStateUnlessStopping(int state) {
  int current = state_.load();
  // A failed exchange reloads the current value, so the test runs again on it; a plain store could
  // overwrite a stopping state another thread has just set.
  while (current < kDownloadStateStopping) {
    if (state_.compare_exchange_weak(current, state)) return;
  }
}

void RTPDownloadInternal::WaitOnDownThread(int milliseconds) {
  if (timing_.pause) {
    timing_.pause(milliseconds);
  } else {
    waiter_.Wait(-1, false, false, milliseconds);
  }
}

bool RTPDownloadInternal::PauseUnlessStopped(int milliseconds) {
  const int64_t end = clock_->NowMs() + milliseconds;
  // A wake for another reason ends the wait early, so the rest is waited again: 500 ms with a wake
  // after 120 leaves 380. False means the session was stopped or told to stop.
  while (stop_flag_.load() == kDownloadRunning) {
    const int64_t left = end - clock_->NowMs();
    if (left <= 0) return true;
    WaitOnDownThread(static_cast<int>(left));
  }
  return false;
}

void RTPDownloadInternal::WaitUntilWoken(const std::function<bool()>& done) {
  bool counted = false;
  // The condition is tested again after each wake, so it has to be made true before waiter_.Wake
  // is called.
  while (stop_flag_.load() == kDownloadRunning && !done()) {
    // Counts calls that really wait, once each, however often they are woken.
    if (!counted) waits_until_woken_.fetch_add(1);
    counted = true;
    waiter_.Wait(-1, false, false, -1);
  }
}

void RTPDownloadInternal::PauseUnlessStopping(int milliseconds) {
  if (timing_.pause) {
    timing_.pause(milliseconds);
    return;
  }
  std::unique_lock<std::mutex> lock(stop_wait_mutex_);
  // The predicate covers spurious wakes and a stop raised before the wait began.
  stop_condition_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return stop_flag_.load() == kDownloadStopped; });
}

}  // namespace ostrel
