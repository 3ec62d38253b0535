/*
 * Builds the JSON reports of an upload session and hands each to OstrelSendReport under a
 * category. The SDP, begin-connect, loop-exception and timeout reports start from report_, an
 * object that lives across calls and collects some of what they add; the others build a fresh
 * body. The SDP report also records milestones, the first-packet report measures from them, and
 * the time-cost report reads both back, so those three belong in that order. One mutex guards
 * report_ and the milestones, and sending happens after it is released.
 */
#include "engine/sessions/upload/rtp_upload_report.h"

#include <string>
#include <utility>

#include "engine/sessions/common/report_values.h"
#include "engine/transport/log/report.h"
#include "engine/transport/sdk/transport_config.h"

namespace ostrel {

namespace {

// Runs after report_ has been copied into a body, so the values of the current session replace
// same-named members that came with the copy.
void SetIdentity(const UploadReportContext& context, Json::Value* body) {
  (*body)["session_id"] = context.session.session_id;
  (*body)["streamid"] = context.session.stream_id.ToString();
  (*body)["app_id"] = context.session.app_id;
  (*body)["alias"] = context.session.alias;
  (*body)["uploader_ip"] = context.uploader_ip;
}

using session_report::CopyOfObject;
using session_report::Signed;
using session_report::Unsigned;

// The prefix becomes part of the key, as in "audio_rtt_ms", so two sessions can share one
// trans_info object as long as their prefixes differ.
void AddSendSession(const char* prefix, const UploadSendSessionFigures& figures,
                    Json::Value* trans_info) {
  AddRtpSessionFigures(prefix, figures, trans_info);
  // Both flags are required: a session that exists but is no longer alive with rtt_ms 40 reports
  // 0, not its last figure. The keys are written either way, so the set of members stays the same.
  const bool live = figures.exists && figures.alive;
  const std::string name(prefix);
  (*trans_info)[name + "_rtt_ms"] = Unsigned(live ? figures.rtt_ms : 0);
  (*trans_info)[name + "_server_effect_bitrate"] =
      Unsigned(live ? figures.server_effect_bitrate : 0);
}

}  // namespace

// Returns string literals, so the pointer stays valid for the whole run. Values other than 1 and
// 2, including 0 and negatives, come out as AUTO.
const char* UploadTransProtocolText(int protocol) {
  switch (protocol) {
    case 1:
      return "TCP";
    case 2:
      return "UDP";
    default:
      return "AUTO";
  }
}

// Here 0 has a text of its own, unlike in the protocol mapping, where it falls to the default.
const char* UploadNetworkTypeText(int network_type) {
  switch (network_type) {
    case 0:
      return "uninit";
    case 1:
      return "wifi";
    case 2:
      return "4G";
    default:
      return "unkown";
  }
}

RTPUploadReport::RTPUploadReport(WallClock wall_clock)
    : wall_clock_(std::move(wall_clock)), report_(Json::objectValue) {}

// An empty wall_clock_ falls back to GetTimeOfDay. Some callers hold mutex_ here, and std::mutex
// is not recursive, so a supplied clock must not call back into a method that takes the lock.
// SendTimeCostReport calls it without the lock, so the clock may also run on two threads at once.
TimeOfDay RTPUploadReport::Now() const { return wall_clock_ ? wall_clock_() : GetTimeOfDay(); }

// Replaces the whole object, so put_sdp, connect_uploader or a location stored by earlier reports
// are gone unless the new value carries them. The milestones stay as they are.
void RTPUploadReport::SetReportObject(const Json::Value& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  report_ = report;
}

Json::Value RTPUploadReport::GetReportObject() const {
  // The returned copy is made before the lock is released, so callers never share data with
  // report_.
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}

UploadReportMilestones RTPUploadReport::GetMilestones() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return milestones_;
}

void RTPUploadReport::SendSDPReport(const UploadReportContext& context,
                                    const UploadSdpFigures& sdp, TimeOfDay sdp_send_time) {
  Json::Value put_sdp(Json::objectValue);
  put_sdp["result"] = Signed(sdp.result);
  put_sdp["http_response"] = sdp.http_response;
  put_sdp["sdp_len"] = Unsigned(sdp.sdp_len);
  put_sdp["av"] = "av";
  put_sdp["vcodec"] = "h264";
  put_sdp["acodec"] = "aac";

  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Identity, location and elapse go only into this copy; of this report, report_ keeps just
    // put_sdp, which later bodies copied from it then carry.
    body = CopyOfObject(report_);
    SetIdentity(context, &body);
    body["put_sdp"] = put_sdp;
    body["location"] = "SendSDPReport";
    body["transprotocol"] = UploadTransProtocolText(context.protocol);
    // One clock reading serves the elapsed time and both stored times, so they describe the same
    // instant. Reading it again for each would let them drift apart.
    TimeOfDay now = Now();
    int64_t elapse = ElapsedMs(sdp_send_time, now);
    body["elapse"] = Unsigned(static_cast<uint64_t>(elapse));
    // SendFirstPacketReport measures from this time. Another SDP report overwrites the three SDP
    // milestones and leaves the first-packet ones alone.
    milestones_.sdp_report_time = now;
    milestones_.sdp_report_absolute_ms = static_cast<uint64_t>(WallTimeMs(now));
    milestones_.sdp_report_elapse_ms = static_cast<int32_t>(elapse);
    // SetReportObject accepts any JSON value, and JsonCpp does not allow access by key on, say, an
    // array or a string. Such a value is dropped for an empty object before the member is stored.
    if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
    report_["put_sdp"] = put_sdp;
  }
  OstrelSendReport(kSdpCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadReport::SendReceiverBeginConnectReport(const UploadReportContext& context,
                                                     uint16_t rtp_tcp_port,
                                                     uint16_t rtp_udp_port,
                                                     const BaseException* error) {
  // With AUTO the object gets no member and goes out as null.
  Json::Value connect_uploader;
  // The port follows the protocol: with protocol 2 and a UDP port of 8000, uploader_port is 8000
  // and the TCP port is ignored.
  if (context.protocol == 1) {
    connect_uploader["uploader_port"] = Signed(rtp_tcp_port);
  } else if (context.protocol == 2) {
    connect_uploader["uploader_port"] = Signed(rtp_udp_port);
  }

  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body = CopyOfObject(report_);
    SetIdentity(context, &body);
    body["connect_uploader"] = connect_uploader;
    body["transprotocol"] = UploadTransProtocolText(context.protocol);
    body["location"] = "SendReceiverBeginConnectReport";
    // Only a connect without an error is remembered in report_. With an error the port still goes
    // out in this body, along with the state, but later reports do not inherit it.
    if (error == nullptr) {
      if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
      report_["connect_uploader"] = connect_uploader;
    } else {
      body["state"] = Signed(context.state);
    }
  }
  OstrelSendReport(error == nullptr ? kBeginConnectCategory : kExceptionCategory, nullptr, nullptr,
                   &body, error);
}

void RTPUploadReport::SendStopEventReport(const UploadReportContext& context,
                                          std::optional<int64_t> sdp_start_ms, int64_t now_ms,
                                          const BaseException* error) {
  // Before any SDP there is no publish to measure; a clock that went backwards gives 0 too.
  uint64_t duration = 0;
  // has_value must be tested first, since reading an empty optional is undefined. The comparison
  // also keeps the difference non-negative, so the unsigned cast below cannot wrap.
  if (sdp_start_ms.has_value() && now_ms >= *sdp_start_ms) {
    // Whole seconds, rounded down: a start of 1000 and a now of 3999 give 2999 / 1000 = 2.
    duration = static_cast<uint64_t>(now_ms - *sdp_start_ms) / 1000;
  }
  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["location"] = "SendStopEventReport";
  body["upload_duration"] = Signed(static_cast<int64_t>(duration));
  body["state"] = Signed(context.state);
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  OstrelSendReport(kStopCategory, nullptr, nullptr, &body, error);
}

void RTPUploadReport::SendCounterReport(const UploadReportContext& context,
                                        const UploadCounterFigures& figures) {
  Json::Value trans_info(Json::objectValue);
  AddSendSession("audio", figures.audio, &trans_info);
  AddSendSession("video", figures.video, &trans_info);

  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = "av";
  body["connected_time"] = Signed(figures.connected_time_ms);
  body["estimate_bitrate"] = Signed(figures.estimate_bitrate);
  body["trans_info"] = trans_info;
  body["location"] = "SendCounterReport";
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  body["networkType"] = UploadNetworkTypeText(figures.network_type);
  OstrelSendReport(kCounterCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadReport::SendFirstPacketReport(const UploadReportContext& context) {
  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = "av";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    TimeOfDay now = Now();
    // Counts from the time SendSDPReport stored, so that report has to come first for the figure
    // to mean anything.
    int64_t elapse = ElapsedMs(milestones_.sdp_report_time, now);
    body["elapse"] = Unsigned(static_cast<uint64_t>(elapse));
    // A value of 0 or more here is what makes SendTimeCostReport include its two sendreceivertcp
    // members.
    milestones_.first_packet_elapse_ms = static_cast<int32_t>(elapse);
    milestones_.first_packet_absolute_ms = static_cast<uint64_t>(WallTimeMs(now));
  }
  OstrelSendReport(kFirstPacketCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadReport::SendTimeCostReport(const UploadReportContext& context, int64_t init_wall_ms,
                                         int64_t sdp_wall_ms,
                                         const RequestTiming& upload_url_timing,
                                         const RequestTiming& upload_address_timing) {
  // Works on a snapshot, so the SDP and first-packet figures below belong together even if another
  // thread reports meanwhile, and the lock is not held while the body is built.
  UploadReportMilestones milestones = GetMilestones();
  int64_t now_ms = WallTimeMs(Now());

  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = "av";
  // 64-bit differences, cut to 32 bits on the wire.
  body["init-consuming"] = Unsigned(static_cast<uint32_t>(now_ms - init_wall_ms));
  // With sdp_wall_ms 5000 and now_ms 7500 this sends 2500. A start later than now wraps: a
  // difference of -1 goes out as 4294967295.
  body["start-consuming"] = Unsigned(static_cast<uint32_t>(now_ms - sdp_wall_ms));
  body["sendSendSdp-consuming"] = Signed(milestones.sdp_report_elapse_ms);
  // The absolute times go out as decimal strings, while the consuming values are numbers; a reader
  // has to parse the two differently.
  body["sendSendSdp-absolutetime"] = std::to_string(milestones.sdp_report_absolute_ms);
  // Left out until the first packet came back from the server.
  if (milestones.first_packet_elapse_ms >= 0) {
    body["sendreceivertcp-consuming"] = Signed(milestones.first_packet_elapse_ms);
    body["sendreceivertcp-absolutetime"] = std::to_string(milestones.first_packet_absolute_ms);
  }
  body["sendgetuploadurl-consuming"] = Signed(upload_url_timing.elapse_ms);
  body["sendgetuploadurl-absolutetime"] = std::to_string(upload_url_timing.done_ms);
  body["sendgetlus-consuming"] = Signed(upload_address_timing.elapse_ms);
  body["sendgetlus-absolutetime"] = std::to_string(upload_address_timing.done_ms);
  OstrelSendReport(kTimeCostCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadReport::SendConfigReport(const UploadReportContext& context,
                                       const UploadConfigFigures& figures,
                                       bool from_log_control) {
  // A null config reads its fields from this default instance, so the members are still sent.
  // Being static, it outlives the reference bound to it. The timeouts and expected bitrate come
  // from figures itself and do not depend on config.
  static const rtcUploadConfig kNoConfig{};
  const rtcUploadConfig& config = figures.config != nullptr ? *figures.config : kNoConfig;
  Json::Value sdk_config(Json::objectValue);
  sdk_config["fec_rtp_count"] = Unsigned(LoadConfigField(config.fec_rtp_count));
  sdk_config["fec_interleave_package_val"] =
      Unsigned(LoadConfigField(config.fec_interleave_package_val));
  sdk_config["max_nacklst_size"] = Unsigned(LoadConfigField(config.max_nacklst_size));
  sdk_config["max_packet_age"] = Unsigned(LoadConfigField(config.max_packet_age));
  sdk_config["keyframe_redundancy"] = Unsigned(LoadConfigField(config.keyframe_redundancy));
  sdk_config["is_Interactive"] = LoadConfigField(config.is_Interactive) != 0;
  sdk_config["connect_max_duration"] = Signed(figures.connect_timeout_seconds);
  sdk_config["reconnect_max_duration"] = Signed(figures.reconnect_timeout_seconds);
  sdk_config["video_expect_bitrate"] = Unsigned(figures.expected_bitrate);
  // Sent as text, unlike is_Interactive, which is a JSON boolean.
  sdk_config["fromLogControl"] = from_log_control ? "true" : "false";

  Json::Value body(Json::objectValue);
  SetIdentity(context, &body);
  body["payload_type"] = "av";
  body["sdkConfig"] = sdk_config;
  OstrelSendReport(kConfigCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadReport::SendReconnectReport(const UploadReportContext& context,
                                          int network_changed) {
  // Only these nine members: no app id, no uploader address, no reconnect count.
  Json::Value body(Json::objectValue);
  // Written out by hand because SetIdentity would also add the app id and uploader address.
  body["session_id"] = context.session.session_id;
  body["streamid"] = context.session.stream_id.ToString();
  body["alias"] = context.session.alias;
  body["payload_type"] = "av";
  body["reconnect"] = "reconnect";
  body["networkchanged"] = Signed(network_changed);
  body["location"] = "SendReconnectReport";
  body["state"] = Signed(context.state);
  body["transprotocol"] = UploadTransProtocolText(context.protocol);
  OstrelSendReport(kReconnectCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadReport::SendLoopExceptionReport(const UploadReportContext& context,
                                              const BaseException& error) {
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
    // Unlike in the SDP and connect reports, protocol and location are written into report_
    // itself, so they stay for later copies and for GetReportObject. Identity is not added here;
    // the body has only what report_ already holds.
    report_["transprotocol"] = UploadTransProtocolText(context.protocol);
    report_["location"] = "upload loop";
    body = report_;
  }
  OstrelSendReport(kExceptionCategory, nullptr, nullptr, &body, &error);
}

void RTPUploadReport::SendTimeoutReport(const std::string& text) {
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!report_.isObject()) report_ = Json::Value(Json::objectValue);
    // Overwrites the stored location but leaves transprotocol. After a loop exception over
    // protocol 2, a timeout report still says UDP, unless SetReportObject replaced the object in
    // between.
    report_["location"] = text;
    body = report_;
  }
  OstrelSendReport(kExceptionCategory, nullptr, nullptr, &body, nullptr);
}

}  // namespace ostrel
