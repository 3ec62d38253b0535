/*
 * Turns the moments of a play session into JSON bodies and hands each one to OstrelSendReport with
 * its category. Three reports (SDP request, begin of connection, loop exception) build on the
 * stored report object and write back into it, so what one of them stores travels in the next; the
 * others fill an empty object from their arguments. SetReportObject replaces that shared object
 * whole, so it belongs before the reports whose members should be kept. SendCounterReport also
 * works as the timer of the minute report: each call compares the wall clock with the stored base
 * time.
 */
#include "engine/sessions/download/rtp_download_report.h"

#include <string>
#include <utility>

#include "engine/sessions/download/rtp_download_report_members.h"
#include "engine/sessions/upload/rtp_upload_report.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/report.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/url_utils.h"

namespace ostrel {

namespace {

using download_report::CopyOfObject;
using download_report::kPayloadType;
using download_report::Signed;
using download_report::Unsigned;

// A list as an array of integers; a list without elements stays null.
template <typename List>
Json::Value IntegerArray(const List& list) {
  // The value starts as null and the first append turns it into an array, so {120, 80} gives [120,
  // 80]. The cast to int64_t lets lists of different integer types share one Signed call.
  Json::Value array;
  for (const auto& value : list) array.append(Signed(static_cast<int64_t>(value)));
  return array;
}

}  // namespace

// Starting with an empty object lets the first report add members even when SetReportObject was
// not called before it.
RTPDownloadReport::RTPDownloadReport(WallClock wall_clock)
    : wall_clock_(std::move(wall_clock)), report_(Json::objectValue) {}

// Takes no lock and reads just the const clock, so it can be called while mutex_ is held, as
// SendReqSDPReport and SendCounterReport do. Locking here would deadlock them, since std::mutex is
// not recursive.
TimeOfDay RTPDownloadReport::Now() const {
  return wall_clock_ ? wall_clock_() : GetTimeOfDay();
}

// Drops whatever earlier reports stored, such as "get_sdp", "connect_player" or the members of a
// loop exception. The time-cost record and the minute base stay as they are. The value need not be
// an object: the reports that write into it check that first.
void RTPDownloadReport::SetReportObject(const Json::Value& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = report;
}

// Returns a copy made under the lock; a reference would let the caller read the object while
// another thread changes it.
Json::Value RTPDownloadReport::GetReportObject() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}

// Copies the whole record under one lock, so the milestones that one report writes together are
// also seen together.
DownloadTimeCost RTPDownloadReport::GetTimeCost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return time_cost_;
}

int64_t RTPDownloadReport::minute_base_seconds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return minute_base_seconds_;
}

// A failed fetch shows its "get_sdp" in its own body but leaves the stored one alone, so later
// reports still carry that of the last fetch that passed no error.
void RTPDownloadReport::SendReqSDPReport(const DownloadReportContext& context,
                                         const DownloadSdpFigures& sdp, TimeOfDay request_time,
                                         const BaseException* error) {
  Json::Value get_sdp(Json::objectValue);
  get_sdp["result"] = Signed(sdp.result);
  get_sdp["http_response"] = sdp.http_response;
  get_sdp["sdp_len"] = Unsigned(sdp.http_response.size());
  // Reported URLs carry no token values.
  get_sdp["sdp"] = BlankTokensInUrl(sdp.sdp_url);
  get_sdp["av"] = kPayloadType;
  get_sdp["vcodec"] = "h264";
  get_sdp["acodec"] = "aac";

  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Works on a copy, so the identity, "location", "elapse" and error members set below go out
    // with this report without staying in report_.
    body = CopyOfObject(report_);
    download_report::SetIdentity(context, &body);
    body["get_sdp"] = get_sdp;
    body["transprotocol"] = UploadTransProtocolText(context.protocol);
    body["location"] = "ReqSDPReport";
    // One clock reading serves both the body and the record, so they agree: a fetch begun 250 ms
    // before it gives 250 as "elapse" and as elapse_requestsdp.
    const TimeOfDay now = Now();
    const int64_t elapse = ElapsedMs(request_time, now);
    body["elapse"] = Unsigned(static_cast<uint32_t>(elapse));
    time_cost_.request_sdp_time = now;
    time_cost_.timestamp_requestsdp = static_cast<uint64_t>(WallTimeMs(now));
    time_cost_.elapse_requestsdp = static_cast<int32_t>(elapse);
    if (error == nullptr) {
      // JsonCpp does not allow a member to be set by name on a value such as a string or an array,
      // so anything but an object is replaced by an empty one first.
      if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
      report_["get_sdp"] = get_sdp;
    } else {
      body["error_msg"] = "req_sdp error";
      body["state"] = Signed(context.state);
    }
  }
  OstrelSendReport(error == nullptr ? kReqSdpCategory : kExceptionCategory, nullptr, nullptr,
                   &body, error);
}

// The player address goes out twice: at the top level, written afresh from the context, and inside
// "connect_player", which stays in the report object when there is no error and so keeps the
// address used for that connection.
void RTPDownloadReport::SendPlayerBeginConnectReport(const DownloadReportContext& context,
                                                     uint16_t tcp_port, uint16_t udp_port,
                                                     const BaseException* error) {
  Json::Value connect_player(Json::objectValue);
  connect_player["player_ip"] = context.player_ip;
  // With AUTO there is no port to name.
  if (context.protocol == kNetworkProtoTcp) {
    connect_player["player_port"] = Signed(tcp_port);
  } else if (context.protocol == kNetworkProtoUdp) {
    connect_player["player_port"] = Signed(udp_port);
  }

  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Starting from the report object brings along the "get_sdp" that a successful SDP request
    // stored before.
    body = CopyOfObject(report_);
    download_report::SetIdentity(context, &body);
    body["connect_player"] = connect_player;
    body["transprotocol"] = UploadTransProtocolText(context.protocol);
    body["location"] = "PlayerBeginConnectReport";
    if (error == nullptr) {
      if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
      report_["connect_player"] = connect_player;
    } else {
      body["error_msg"] = "player_connecting execption error";
      body["state"] = Signed(context.state);
    }
  }
  OstrelSendReport(error == nullptr ? kConnectPlayerCategory : kExceptionCategory, nullptr,
                   nullptr, &body, error);
}

// Uses nothing but its arguments, so it needs no lock and leaves the report object unchanged. The
// "networkchanged" member carries the no_data flag.
void RTPDownloadReport::SendReconnectReport(const DownloadReportContext& context, int no_data,
                                            int reconnect_count) {
  Json::Value body(Json::objectValue);
  download_report::SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  body["reconnect"] = "reconnect";
  body["networkchanged"] = Signed(no_data);
  body["reconnect_count"] = Signed(reconnect_count);
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  body["location"] = "SendReconnectReport";
  OstrelSendReport(kReconnectCategory, nullptr, nullptr, &body, nullptr);
}

void RTPDownloadReport::SendStopEventReport(const DownloadReportContext& context,
                                            int64_t start_ms, int64_t now_ms,
                                            const PlayFigures& figures,
                                            const BaseException* error) {
  OSTREL_LOGI("send stop report start");
  // A clock that went backwards gives 0 rather than a duration of centuries.
  const uint64_t duration = now_ms >= start_ms ? static_cast<uint64_t>(now_ms - start_ms) / 1000
                                               : 0;
  Json::Value body(Json::objectValue);
  download_report::SetIdentity(context, &body);
  body["location"] = "SendStopEventReport";
  // Whole seconds, rounded down: a start at 1000 ms and an end at 62999 ms give 61999 / 1000 = 61.
  body["download_duration"] = Signed(static_cast<int64_t>(duration));
  body["stutter_video_whole_count"] = Signed(figures.video.whole_count);
  body["stutter_audio_whole_count"] = Signed(figures.audio.whole_count);
  // The division drops the part below a second, so a single stutter of 900 ms shows as count 1
  // with time 0.
  body["stutter_video_whole_time"] = Signed(figures.video.whole_duration_ms / 1000);
  body["stutter_audio_whole_time"] = Signed(figures.audio.whole_duration_ms / 1000);
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  OSTREL_LOGI("send stop report");
  // The category stays the stop category even with an error, unlike the SDP-request and
  // begin-connect reports, which switch to the exception category.
  OstrelSendReport(kStopCategory, nullptr, nullptr, &body, error);
}

void RTPDownloadReport::SendCounterReport(const DownloadReportContext& context,
                                          const PlayFigures& figures,
                                          const DownloadCounterFigures& counter,
                                          const std::function<PlayFigures()>& take_minute_figures) {
  Json::Value trans_info(Json::objectValue);
  AddRtpSessionFigures("audio", counter.audio, &trans_info);
  AddRtpSessionFigures("video", counter.video, &trans_info);

  Json::Value body(Json::objectValue);
  download_report::SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  body["video_failcount"] = Signed(figures.failure_count);
  // Nothing on the play side counts audio failures.
  body["audio_failcount"] = Signed(0);
  body["ffmpeg_failcount"] = Signed(figures.ffmpeg_failure_count);
  body["stutterring_video"] = Signed(figures.video.count);
  body["stutterring_audio"] = Signed(figures.audio.count);
  body["fps"] = Unsigned(static_cast<uint32_t>(figures.frame_rate));
  body["trans_info"] = trans_info;
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  body["networkType"] = UploadNetworkTypeText(counter.network_type);
  OstrelSendReport(kCounterCategory, nullptr, nullptr, &body, nullptr);

  bool minute_due = false;
  {
    // The check and the move of the base happen under one lock, so two calls at the same time
    // cannot both claim the same minute.
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now_seconds = Now().seconds;
    // Zero stands for "not set yet". A first call at second 1000 stores 1000 and gets a difference
    // of 0, so no minute report is due.
    if (minute_base_seconds_ == 0) minute_base_seconds_ = now_seconds;
    // Compared as unsigned, so a wall clock set back also starts a new minute.
    const uint32_t since_base = static_cast<uint32_t>(now_seconds - minute_base_seconds_);
    // With the base at 1000, a call at 1060 gives 60 and is not yet due, while 1061 gives 61 and
    // is. A clock set back to 995 gives -5, which as a 32-bit unsigned number is 4294967291 and so
    // also due.
    if (since_base > kMinuteReportSpacingSeconds) {
      minute_due = true;
      // The base moves to the current time and not by a fixed 60 seconds, so a pause of 300
      // seconds brings one minute report instead of several in a row.
      minute_base_seconds_ = now_seconds;
    }
  }
  // The callback empties the figures it returns, so it must run just when they will be sent, or
  // they would be lost. It runs after mutex_ is released, so it may take locks of its own. An
  // empty callback skips the report, though the base has already moved.
  if (minute_due && take_minute_figures) SendMinuteReport(context, take_minute_figures());
}

void RTPDownloadReport::SendMinuteReport(const DownloadReportContext& context,
                                         const PlayFigures& minute) {
  Json::Value body(Json::objectValue);
  download_report::SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  body["video_stutterring"] = IntegerArray(minute.video.durations_ms);
  body["audio_stutterring"] = IntegerArray(minute.audio.durations_ms);
  body["video_stutterring_timestamp"] = IntegerArray(minute.video.timestamps_s);
  body["audio_stutterring_timestamp"] = IntegerArray(minute.audio.timestamps_s);
  body["video_stutterring_since_last_duration"] = IntegerArray(minute.video.since_last_s);
  body["audio_stutterring_since_last_duration"] = IntegerArray(minute.audio.since_last_s);
  body["audio_stutterring_numPacketInBuffer"] = IntegerArray(minute.audio.packets_in_buffer);
  body["audio_stutterring_seq_num_interval"] = IntegerArray(minute.audio.sequence_intervals);
  // The counts come from the duration lists sent above, so they match them: two video durations
  // and one audio duration give 2, 1 and a sum of 3. Without stutters the lists are null and the
  // counts 0.
  const uint64_t video_stutters = minute.video.durations_ms.size();
  const uint64_t audio_stutters = minute.audio.durations_ms.size();
  body["stutterring_per_minute_video"] = Unsigned(video_stutters);
  body["stutterring_per_minute_audio"] = Unsigned(audio_stutters);
  body["stutterring_per_minute"] = Unsigned(video_stutters + audio_stutters);
  body["video_decode_failed_frame_count"] =
      Unsigned(static_cast<uint32_t>(minute.decode_failed_frames));
  body["video_decode_failed_idr_frame_count"] =
      Unsigned(static_cast<uint32_t>(minute.decode_failed_key_frames));
  body["audio_drop_packet"] = Signed(minute.audio_drop_count);
  body["audio_packets_interval"] = IntegerArray(minute.audio_arrival_gaps_ms);
  body["jitterbuffer_drop_packet_per_minute"] =
      Unsigned(static_cast<uint32_t>(minute.last_minute_dropped_packets));
  body["jitterbuffer_drop_delay"] =
      Unsigned(static_cast<uint32_t>(minute.last_minute_average_drop_delay));
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  OstrelSendReport(kMinuteCategory, nullptr, nullptr, &body, nullptr);
}

void RTPDownloadReport::SendConfigReport(const DownloadReportContext& context,
                                         const rtcPlayerConfig& config,
                                         const DownloadSdpPacing& pacing,
                                         bool from_log_control) {
  // A reference, not a copy, so that the LoadConfigField calls below read the live fields. Since
  // they are read one after another, a report made during a change can mix old and new settings.
  const rtcTransportConfig& transport = config.transport;
  Json::Value sdk_config(Json::objectValue);
  sdk_config["is_yuvDump"] = Unsigned(LoadConfigField(config.is_yuvDump));
  sdk_config["playout_delay_ms"] = Unsigned(LoadConfigField(config.playout_delay_ms));
  sdk_config["download_connect_timeout_ms"] =
      Unsigned(LoadConfigField(config.download_connect_timeout_ms));
  // Comparing with 0 makes this a JSON boolean, as with "webrtc_nack_mode" and
  // "webrtc_decoder_hardware"; "is_yuvDump" stays a number and "fromLogControl" is text.
  sdk_config["is_Interactive"] = LoadConfigField(transport.is_Interactive) != 0;
  sdk_config["video_stutterring_threshold_ms"] =
      Unsigned(LoadConfigField(config.video_stutterring_threshold_ms));
  sdk_config["audio_stutterring_threshold_ms"] =
      Unsigned(LoadConfigField(config.audio_stutterring_threshold_ms));
  sdk_config["fec_rtp_count"] = Unsigned(LoadConfigField(transport.fec_rtp_count));
  sdk_config["fec_interleave_package_val"] =
      Unsigned(LoadConfigField(transport.fec_interleave_package_val));
  sdk_config["max_nacklst_size"] = Unsigned(LoadConfigField(transport.max_nacklst_size));
  sdk_config["max_packet_age"] = Unsigned(LoadConfigField(transport.max_packet_age));
  sdk_config["keyframe_redundancy"] = Unsigned(LoadConfigField(transport.keyframe_redundancy));
  sdk_config["webrtc_nack_mode"] = LoadConfigField(config.webrtc_nack_mode) != 0;
  sdk_config["fromLogControl"] = from_log_control ? "true" : "false";
  sdk_config["webrtc_decoder_hardware"] = LoadConfigField(config.webrtc_decoder_hardware) != 0;
  // The pacing is passed in apart from the configuration and belongs to no shared settings object
  // here, so plain reads are enough.
  sdk_config["firstFastSdpReqTimeMs"] = Unsigned(pacing.fast_window_ms);
  sdk_config["firstFastSdpReqIntervalMs"] = Unsigned(pacing.fast_interval_ms);
  sdk_config["firstFastSdpReqCount"] = Unsigned(pacing.fast_failure_count);

  Json::Value body(Json::objectValue);
  download_report::SetIdentity(context, &body);
  body["payload_type"] = kPayloadType;
  body["sdkConfig"] = sdk_config;
  OstrelSendReport(kConfigCategory, nullptr, nullptr, &body, nullptr);
}

void RTPDownloadReport::SendLoopExceptionReport(const DownloadReportContext& context,
                                                const BaseException& error) {
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The members stay in the report object, so later reports built from it carry them too.
    if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
    // Written into the report object before the copy is made, the reverse of the SDP-request and
    // begin-connect reports. Those later overwrite "transprotocol" and "location" in their own
    // bodies, while "stauts" stays until SetReportObject replaces the object.
    report_["transprotocol"] = UploadTransProtocolText(context.protocol);
    report_["stauts"] = "failed";
    report_["location"] = "download loop";
    report_["error_msg"] = "rtp_loop execption error";
    body = report_;
  }
  OstrelSendReport(kExceptionCategory, nullptr, nullptr, &body, &error);
}

}  // namespace ostrel
