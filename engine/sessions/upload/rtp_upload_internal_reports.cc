// The publish session's report operations: each gathers what its report shows of the session
// at this moment and hands it to the session's RTPUploadReport, which builds and sends the body.
#include <optional>

#include "engine/sessions/upload/rtp_upload_internal.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/sessions/upload/sdp_upload.h"
#include "engine/sessions/upload/send_session_figures.h"
#include "engine/sessions/upload/upload_process_values.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/avformat/sdp.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace ostrel {

// Takes snapshots of a running publish session for its reports. Each sender calls ReportContext()
// anew, so the identity, protocol and state are those at the time of sending. The identity and
// uploader address are copied together under session_mutex_, while the protocol and state are
// separate atomic loads and may be slightly newer. ReportContext() takes that non-recursive mutex
// itself, so no sender may be called with it held.
UploadReportContext RTPUploadInternal::ReportContext() const {
  UploadReportContext context;
  {
    std::lock_guard<std::mutex> lock(session_mutex_);
    context.session = identity_;
    context.uploader_ip = server_info_.uploader_ip;
  }
  context.protocol = network_proto_.load();
  context.state = state_.load();
  return context;
}

// The error argument is ignored: the outcome comes from sdp_uploader_, which must already exist.
void RTPUploadInternal::SendSDPReport(const BaseException* /*error*/, TimeOfDay sdp_send_time) {
  UploadSdpFigures sdp;
  sdp.result = sdp_uploader_->result();
  sdp.http_response = sdp_uploader_->http_response();
  // Without SDP info, sdp_len keeps its default.
  if (std::shared_ptr<avformat::SdpInfo> info = sdp_uploader_->sdp_info())
    sdp.sdp_len = static_cast<uint32_t>(info->GetText().size());
  upload_report_.SendSDPReport(ReportContext(), sdp, sdp_send_time);
}

void RTPUploadInternal::SendReceiverBeginConnectReport(const BaseException* error) {
  // Both ports come from one copy, so a change between two reads cannot pair an old TCP port with
  // a new UDP port.
  const UploadServerInfo info = server_info();
  upload_report_.SendReceiverBeginConnectReport(ReportContext(), info.rtp_tcp_port,
                                                info.rtp_udp_port, error);
}

void RTPUploadInternal::SendStopEventReport(const BaseException* error) {
  const int64_t sdp_start = sdp_start_ms_.load();
  std::optional<int64_t> start;
  // A negative value means no start time and leaves the optional empty: -1 passes nothing, while 0
  // is passed as a real start.
  if (sdp_start >= 0) start = sdp_start;
  upload_report_.SendStopEventReport(ReportContext(), start, clock_->NowMs(), error);
}

void RTPUploadInternal::SendCounterReport() {
  UploadCounterFigures figures;
  figures.connected_time_ms = connected_time_ms_.load();
  figures.estimate_bitrate = static_cast<int32_t>(last_estimate_.load());
  figures.network_type = GetUploadNetworkType();
  // The shared_ptr keeps the transport alive until both reads are done, even if the session drops
  // it meanwhile. With no transport, audio and video keep their defaults.
  if (std::shared_ptr<RTPSendTrans> transport = send_transport()) {
    figures.audio = ReadSendSessionFigures(transport.get(), kAudioPayloadType);
    figures.video = ReadSendSessionFigures(transport.get(), kVideoPayloadType);
  }
  upload_report_.SendCounterReport(ReportContext(), figures);
}

void RTPUploadInternal::SendFirstPacketReport(int /*ignored*/, TimeOfDay /*sdp_report_time*/) {
  // The report counts from the SDP report's time, which it recorded itself.
  upload_report_.SendFirstPacketReport(ReportContext());
}

void RTPUploadInternal::SendTimeCostReport() {
  upload_report_.SendTimeCostReport(ReportContext(), init_wall_ms_.load(), sdp_wall_ms_.load(),
                                    schedule_->upload_url_timing(),
                                    schedule_->upload_address_timing());
}

void RTPUploadInternal::SendConfigReport(bool from_log_control) {
  UploadConfigFigures figures;
  // This is a pointer to the live record, not a copy, so it must not be used after the session is
  // gone.
  figures.config = &config_;
  figures.connect_timeout_seconds = connect_timeout_s_.load();
  figures.reconnect_timeout_seconds = reconnect_timeout_s_.load();
  figures.expected_bitrate = expected_bitrate_.load();
  upload_report_.SendConfigReport(ReportContext(), figures, from_log_control);
}

void RTPUploadInternal::SendReconnectReport() {
  // The flag is read during this call, so clearing it beforehand would hide the network change
  // from the report.
  upload_report_.SendReconnectReport(ReportContext(), network_changed_.load());
}

// Takes a reference, unlike the senders with a nullable error, so a caller needs an actual
// exception.
void RTPUploadInternal::ReportLoopException(const BaseException& error) {
  upload_report_.SendLoopExceptionReport(ReportContext(), error);
}

}  // namespace ostrel
