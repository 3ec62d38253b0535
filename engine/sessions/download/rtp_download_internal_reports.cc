// The play session's report operations: each gathers the session's figures of the moment and
// hands them to the session's RTPDownloadReport, which builds and sends the body.
#include <mutex>

#include "engine/sessions/download/play_network_type.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/download/sdp_download.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/log/report.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace ostrel {
namespace {

// ReportCategorySDKDownloadRTPDecodeFFmpegFailedVideo.
constexpr int kDecodeFailedCategory = 31;

// Gives default figures when there is no transport, so a report can still be built before one
// exists. The flag picks the stream: true for video, false for audio.
DownloadReceiveSessionFigures ReadReceiveFigures(RTPTrans* transport, bool video) {
  DownloadReceiveSessionFigures figures;
  if (transport == nullptr) return figures;
  // Held across both the lookup and the read, because the session pointer belongs to the transport
  // and its figures are read through it.
  std::lock_guard<std::mutex> lock(transport->mutex());
  const RTPSession* session =
      video ? transport->FindVideoSession() : transport->FindAudioSession();
  ReadRtpSessionFigures(session, &figures);
  return figures;
}

}  // namespace

// Each value is loaded on its own, not under one common lock, so a change made meanwhile on
// another thread can show in one field and not in another.
DownloadReportContext RTPDownloadInternal::ReportContext() const {
  DownloadReportContext context;
  context.session = identity();
  context.player_ip = server_info().ip;
  context.protocol = network_proto_.load();
  context.state = state_.load();
  return context;
}

void RTPDownloadInternal::ReqSDPReport(const BaseException* error, TimeOfDay request_time) {
  DownloadSdpFigures sdp;
  sdp.sdp_url = sdp_download_->url();
  const int status = sdp_download_->last_status();
  // Only a 2xx answer puts the SDP text in the report: with 404 the URL still goes out, but
  // http_response keeps its default.
  if (status >= 200 && status <= 299) sdp.http_response = sdp_download_->sdp_text();
  report_.SendReqSDPReport(ReportContext(), sdp, request_time, error);
}

void RTPDownloadInternal::PlayerBeginConnectReport(const BaseException* error) {
  // One copy of the server info supplies both ports, so they belong to the same server entry.
  const DownloadServerInfo info = server_info();
  report_.SendPlayerBeginConnectReport(ReportContext(), info.tcp_port, info.udp_port, error);
}

void RTPDownloadInternal::SendReconnectReport() {
  report_.SendReconnectReport(ReportContext(), no_data_.load() ? 1 : 0,
                              reconnect_attempts_.load());
}

void RTPDownloadInternal::SendStopEventReport(int /*reason*/) {
  const PlayFigures figures = statistics_.TakeStopTotals();
  report_.SendStopEventReport(ReportContext(), start_time_ms_.load(), clock_->NowMs(), figures,
                              nullptr);
}

void RTPDownloadInternal::SendCounterReport() {
  DownloadCounterFigures counter;
  counter.network_type = GetPlayNetworkType();
  // This shared pointer keeps the transport alive through both reads, even if the session replaces
  // it meanwhile. Each read takes the lock anew, so packets may arrive between the audio and video
  // figures.
  std::shared_ptr<RTPRecvTrans> current = transport();
  counter.audio = ReadReceiveFigures(current.get(), false);
  counter.video = ReadReceiveFigures(current.get(), true);
  // The minute figures go in as a callback, so they are taken only when the report calls it,
  // whereas SendMinuteReport takes them at once. The lambda captures this, so it must not run
  // after the session is gone.
  report_.SendCounterReport(ReportContext(), statistics_.Snapshot(), counter,
                            [this] { return statistics_.TakeMinuteFigures(); });
}

void RTPDownloadInternal::SendMinuteReport() {
  report_.SendMinuteReport(ReportContext(), statistics_.TakeMinuteFigures());
}

// Combines the fixed fast-phase pacing constants with the current count of fast failures. config_
// is dereferenced here, so it must be set.
void RTPDownloadInternal::SendConfigReport(bool from_log_control) {
  DownloadSdpPacing pacing;
  pacing.fast_window_ms = static_cast<uint32_t>(SdpRequestPacer::kFastWindowMs);
  pacing.fast_interval_ms = static_cast<uint32_t>(SdpRequestPacer::kFastIntervalMs);
  pacing.fast_failure_count = static_cast<uint32_t>(sdp_fast_failures_.load());
  report_.SendConfigReport(ReportContext(), *config_, pacing, from_log_control);
}

void RTPDownloadInternal::SendFirstPacketReport(int /*reason*/, int64_t /*sdp_report_time*/) {
  report_.SendFirstPacketReport(ReportContext());
}

void RTPDownloadInternal::SendFirstFrameReport(int /*reason*/, int64_t /*first_packet_time*/) {
  report_.SendFirstFrameReport(ReportContext());
}

void RTPDownloadInternal::SendExceptionReport(const BaseException& error) {
  report_.SendLoopExceptionReport(ReportContext(), error);
}

// Unlike the other reports, this one builds its JSON body here and sends it directly under its own
// category, without going through report_.
void RTPDownloadInternal::SendDecodeFailureReport(int64_t duration_ms) {
  const DownloadReportContext context = ReportContext();
  Json::Value body(Json::objectValue);
  body["player_ip"] = context.player_ip;
  body["session_id"] = context.session.session_id;
  body["app_id"] = context.session.app_id;
  body["streamid"] = context.session.stream_id.ToString();
  body["alias"] = context.session.alias;
  body["payload_type"] = "av";
  body["decode_ffmpeg_failed_location"] = "video";
  // The cast picks the JSON library's 64-bit integer type explicitly, so the constructor choice
  // does not depend on how the platform defines int64_t.
  body["decode_ffmpeg_failed_duration"] = Json::Int64(duration_ms);
  OstrelSendReport(kDecodeFailedCategory, nullptr, nullptr, &body, nullptr);
}

}  // namespace ostrel
