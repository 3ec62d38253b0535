/*
 * Forwards the calls of the play facade to one internal session, which the constructor creates and
 * the destructor stops and deletes. The base's session and schedule pointers are aimed at that
 * session and its schedule, so identity calls and play calls reach the same objects. Init makes a
 * new session id before it hands over, and Start passes the schedule's report data on before the
 * session starts. Texts that come from the session's server info or the schedule's result are
 * copied into members, so the returned pointer outlives the call.
 */
#include "engine/sessions/ostrel/rtp_download.h"

#include <mutex>

#include "engine/sessions/download/download_schedule.h"
#include "engine/sessions/download/play_network_type.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/download/sdp_download.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/log/log.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/sdk/base_schedule.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"
#include "json/value.h"

namespace ostrel {
namespace {

void LogConfiguration(const rtcPlayerConfig& config) {
  OSTREL_LOGI(
      "global info, playout_delay_ms=%u, download_connect_timeout_ms=%u, "
      "video_stutterring_threshold_ms=%u, audio_stutterring_threshold_ms=%u, "
      "max_nacklst_size=%u, max_packet_age=%u, fec_rtp_count=%u, fec_interleave_package_val=%u",
      LoadConfigField(config.playout_delay_ms), LoadConfigField(config.download_connect_timeout_ms),
      LoadConfigField(config.video_stutterring_threshold_ms),
      LoadConfigField(config.audio_stutterring_threshold_ms),
      LoadConfigField(config.transport.max_nacklst_size),
      LoadConfigField(config.transport.max_packet_age),
      LoadConfigField(config.transport.fec_rtp_count),
      LoadConfigField(config.transport.fec_interleave_package_val));
}

}  // namespace

// The config must not be null, since it is dereferenced for the log below. The device id may be
// null and is then left alone.
RTPDownload::RTPDownload(rtcPlayerConfig* config, const char* device_id, bool /*unused*/,
                         bool enable_schedule) {
  OSTREL_LOGI("RTPDownload construct %p", static_cast<void*>(this));
  if (device_id != nullptr)
    SetDeviceId(device_id);
  download_ = new RTPDownloadInternal(config, this, enable_schedule);
  // This is a second pointer to the same object, for the base's methods; only download_ is ever
  // deleted.
  session_ = download_;
  // The live-API schedule is also the base's schedule; a schedule of another kind has no
  // live-API identity to show.
  schedule_ = dynamic_cast<BaseSchedule*>(download_->schedule());
  // Paired with the decrease in the destructor, so the count follows the number of live downloads.
  IncreaseInstanceCount(InstanceKind::kDownload);
  LogConfiguration(*config);
}

RTPDownload::~RTPDownload() {
  // Stop has to come first: it logs the alias and stream id through schedule_ and session_ and
  // then calls into download_, so all three must still be valid.
  Stop();
  OSTREL_LOGI("~RTPDownload %p", static_cast<void*>(this));
  delete download_;
  download_ = nullptr;
  session_ = nullptr;
  schedule_ = nullptr;
  DecreaseInstanceCount(InstanceKind::kDownload);
}

int RTPDownload::SetStreamId(const char* text) {
  if (text == nullptr)
    return 0;
  // The base parses the text into the session's identity. The id is read back from there, so the
  // schedule and the session's own copy get the parsed value whichever text form came in.
  const int result = BaseSDK::SetStreamId(text);
  // Init copies the schedule's identity into the session: the schedule keeps the id too, and
  // an id set after Init reaches the session's own copy.
  const StreamId id = download_->session_info().stream_id;
  if (schedule_ != nullptr)
    schedule_->mutable_session_info()->stream_id = id;
  download_->UseStreamId(id);
  return result;
}

int RTPDownload::Init(const char* app_id, const char* alias, const char* app_name,
                      const char* qapi_url, const char* token, const char* extra) {
  // The new id must be in the schedule before the session's Init runs, because that copies the
  // schedule's identity into the session. Each call to Init makes another id.
  UpdateSessionId();
  return download_->Init(app_id, alias, app_name, qapi_url, token, extra);
}

// The callback and its user pointer go to the session unchecked, and the answer is 0 whatever was
// passed; the other register calls work alike.
int RTPDownload::RegisterOnState(StateCallback callback, void* user) {
  download_->RegisterOnState(callback, user);
  return 0;
}

int RTPDownload::RegisterOnSDP(SdpCallback callback, void* user) {
  download_->RegisterOnSDP(callback, user);
  return 0;
}

int RTPDownload::RegisterOnSDPStr(SdpTextCallback callback, void* user) {
  download_->RegisterOnSDPStr(callback, user);
  return 0;
}

int RTPDownload::RegisterOnRTP(RtpCallback callback, void* user) {
  download_->RegisterOnRTP(callback, user);
  return 0;
}

int RTPDownload::RegisterOnRTCP(RtcpCallback callback, void* user) {
  download_->RegisterOnRTCP(callback, user);
  return 0;
}

int RTPDownload::Start() {
  // The schedule fills a JSON object that becomes the session's report object; this precedes Start
  // so that the data is in place when the session begins to run.
  Json::Value report(Json::objectValue);
  download_->schedule()->GetReport(&report);
  download_->report()->SetReportObject(report);
  return download_->Start();
}

int RTPDownload::Stop() {
  // A host may call Stop itself and then destroy the facade, which calls it again; the flag makes
  // the second call return without touching the session.
  if (stopped_)
    return 0;
  OSTREL_LOGI("RTPDownload::Stop, alias %s, streamid: %s", GetStreamAlias(), GetStreamId());
  // Set before the session is stopped, so a Stop made from within that call returns at once
  // instead of stopping it again.
  stopped_ = true;
  download_->Stop();
  return 0;
}

int RTPDownload::EnableSchedule(bool enable) {
  download_->EnableSchedule(enable);
  return 0;
}

int RTPDownload::selectQapiVersion(int version) {
  // Any number other than 1 selects version 2, so 0 and 3 both give 2.
  download_->schedule()->set_qapi_version(version == 1 ? 1 : 2);
  return 0;
}

int RTPDownload::SetToken(const char* token) {
  if (token == nullptr)
    return 0;
  download_->SetToken(token);
  return 0;
}

int RTPDownload::SetDownloadIP(const char* ip) {
  if (ip == nullptr)
    return 0;
  OSTREL_LOGI("SetDownloadIP, streamid: %s, ip: %s", GetStreamId(), ip);
  download_->SetDownloadIP(ip);
  return 0;
}

const char* RTPDownload::GetDownloadIP() {
  // The member keeps the characters alive after the return; the next call overwrites them, so a
  // caller that needs the text for longer must copy it.
  download_ip_ = download_->server_info().ip;
  return download_ip_.c_str();
}

int RTPDownload::SetDownloadSDPUrl(const char* url) {
  if (url == nullptr)
    return 0;
  OSTREL_LOGI("SetDownloadSDPUrl, streamid: %s, url: %s", GetStreamId(), url);
  download_->SetDownloadSDPUrl(url);
  return 0;
}

const char* RTPDownload::GetDownloadSDPUrl() {
  download_sdp_url_ = download_->server_info().sdp_url;
  return download_sdp_url_.c_str();
}

uint16_t RTPDownload::SetDownloadUDPPort(uint16_t port) {
  OSTREL_LOGI("SetDownloadUDPPort, streamid: %s, udp port: %u", GetStreamId(),
              static_cast<unsigned>(port));
  download_->SetDownloadUDPPort(port);
  // The setters for the ports return the port they were given, not a status.
  return port;
}

uint16_t RTPDownload::GetDownloadUDPPort() {
  return download_->server_info().udp_port;
}

uint16_t RTPDownload::SetDownloadTCPPort(uint16_t port) {
  OSTREL_LOGI("SetDownloadTCPPort, streamid: %s, tcp port: %u", GetStreamId(),
              static_cast<unsigned>(port));
  download_->SetDownloadTCPPort(port);
  return port;
}

uint16_t RTPDownload::GetDownloadTCPPort() {
  return download_->server_info().tcp_port;
}

int RTPDownload::SetDownloadToken(const char* token) {
  if (token == nullptr)
    return 0;
  // The token is a secret of the media server: never logged.
  OSTREL_LOGI("SetDownloadToken, streamid: %s", GetStreamId());
  download_->SetDownloadToken(token);
  return 0;
}

const char* RTPDownload::GetDownloadToken() {
  download_token_ = download_->server_info().token;
  return download_token_.c_str();
}

const char* RTPDownload::GetPlayListUrl() {
  // This is the address in the schedule's result, while GetDownloadSDPUrl reads the one in the
  // session's server info.
  play_list_url_ = download_->schedule()->result().sdp_url;
  return play_list_url_.c_str();
}

int RTPDownload::SetNetworkProto(NetworkProto proto) {
  // The session's own result is passed on here, where most setters answer 0.
  return download_->SetNetworkProto(proto);
}

NetworkProto RTPDownload::GetNetworkProto() {
  return static_cast<NetworkProto>(download_->network_proto());
}

int RTPDownload::SetNetworkChanged() {
  // The session logs the change itself.
  download_->SetNetworkChanged();
  return 0;
}

int RTPDownload::SetReconnectTime(int limit) {
  download_->SetReconnectTime(limit);
  return 0;
}

int RTPDownload::SetVideoBuffer(unsigned milliseconds) {
  download_->SetVideoBuffer(milliseconds);
  return 0;
}

int RTPDownload::SetAudioBuffer(unsigned milliseconds) {
  download_->SetAudioBuffer(milliseconds);
  return 0;
}

int RTPDownload::SetReportPlayDelay(bool report) {
  download_->SetReportPlayDelay(report);
  return 0;
}

int RTPDownload::SetReportIntervalMs(int64_t interval_ms) {
  download_->SetReportIntervalMs(interval_ms);
  return 0;
}

void RTPDownload::DebugLost(unsigned send_percent, unsigned receive_percent) {
  download_->DebugLost(send_percent, receive_percent);
}

rtcPlayerConfig* RTPDownload::GetRTPTransConfig() {
  return download_->config();
}

const ReceiverReport* RTPDownload::GetReceiverReport() {
  return download_->GetReceiverReport();
}

int RTPDownload::GetVideoBitRate() {
  // Holding a shared pointer keeps the transport alive during the read even if the session drops
  // it meanwhile. Without a transport the rate is 0.
  std::shared_ptr<RTPRecvTrans> transport = download_->transport();
  if (!transport)
    return 0;
  // The lock spans the lookup and the reads through the raw pointer. Being declared after the
  // shared pointer, it is released first, so the mutex still exists at the unlock.
  std::lock_guard<std::mutex> lock(transport->mutex());
  const RTPSession* video = transport->FindVideoSession();
  if (video == nullptr || video->dead())
    return 0;
  // The multiplication comes before the cast, so a fractional rate such as 1.5 would give 1500,
  // not 1000.
  return static_cast<int>(video->bitrate() * 1000);
}

int RTPDownload::GetVideoFps() {
  return download_->statistics()->frame_rate();
}

int RTPDownload::GetAvgKeyFrameSize() {
  return download_->statistics()->average_key_frame_size();
}

int RTPDownload::GetVideoStutteringCount() {
  return download_->statistics()->video_stutter_count();
}

unsigned RTPDownload::GetAudioFrameSize() {
  return static_cast<unsigned>(download_->sdp_downloader()->audio_frame_size());
}

int RTPDownload::ObserveVideo(unsigned type, int a, int b) {
  // Without a session the answer is 0; ObserveAudio keeps the same rule.
  return download_ != nullptr ? download_->ObserveVideo(type, a, b) : 0;
}

int RTPDownload::ObserveAudio(unsigned type, int a, int b) {
  return download_ != nullptr ? download_->ObserveAudio(type, a, b) : 0;
}

int RTPDownload::SetNetworkType(int type) {
  // The type goes to a free function that receives no session, so it is not tied to this download.
  SetPlayNetworkType(type);
  return 0;
}

}  // namespace ostrel
