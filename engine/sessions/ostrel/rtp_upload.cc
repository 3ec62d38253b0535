/*
 * Forwards a host's upload calls to the one RTPUploadInternal it creates and owns. The constructor
 * builds the session and the destructor deletes it, so the methods between can use it without a
 * null check. Server data and control calls go to the session, while the FEC, NACK and similar
 * switches are written directly into the session's configuration record. Text getters copy the
 * session's value into a member of this object, so the returned pointer does not depend on the
 * session's own storage.
 */
#include "engine/sessions/ostrel/rtp_upload.h"

#include "engine/sessions/upload/rtp_upload_internal.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/transport/log/log.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

RTPUpload::RTPUpload(const char* device_id, int qapi_version, bool /*unused*/) {
  OSTREL_LOGI("RTPUpload construct %p", static_cast<void*>(this));
  // A null id leaves the process-wide device id as it is.
  if (device_id != nullptr)
    SetDeviceId(device_id);
  upload_ = new RTPUploadInternal(this);
  // session_ and schedule_ only borrow: the session is deleted through upload_ alone, and the
  // destructor clears all three pointers together.
  session_ = upload_;
  schedule_ = upload_->schedule();
  // Only 1 selects version 1; any other value, such as 0 or 3, becomes 2.
  upload_->schedule()->set_qapi_version(qapi_version == 1 ? 1 : 2);
  IncreaseInstanceCount(InstanceKind::kUpload);
}

RTPUpload::~RTPUpload() {
  OSTREL_LOGI("~RTPUpload %p", static_cast<void*>(this));
  delete upload_;
  upload_ = nullptr;
  session_ = nullptr;
  schedule_ = nullptr;
  DecreaseInstanceCount(InstanceKind::kUpload);
}

int RTPUpload::Init(const char* app_id, const char* alias, const char* upload_token,
                    const char* extra) {
  // Comes before the session's Init, so each Init runs under a new session id.
  UpdateSessionId();
  return upload_->Init(app_id, alias, upload_token, extra);
}

int RTPUpload::RegisterOnStateCallback(UploadStateCallback callback) {
  SetUploadStateCallback(callback);
  return 0;
}

int RTPUpload::SetSessionDescription(unsigned audio_ssrc, unsigned video_ssrc) {
  return upload_->SetSessionDescription(audio_ssrc, video_ssrc);
}

// A null packet is dropped with result 0 and does not reach the session. The 16-bit length limits
// a packet to 65535 bytes.
int RTPUpload::SendRTP(uint8_t* packet, uint16_t length) {
  if (packet == nullptr)
    return 0;
  return upload_->SendRTP(packet, length);
}

int RTPUpload::Stop() {
  return upload_->Stop();
}

int RTPUpload::GetState() {
  // Keeps the low 16 bits, so the host sees 0 to 65535: a state of 0x10003 would be returned as 3.
  return upload_->state() & 0xFFFF;
}

// Null changes nothing and still returns 0, so the result does not tell whether the address was
// taken.
int RTPUpload::SetReceiverIP(const char* ip) {
  if (ip == nullptr)
    return 0;
  OSTREL_LOGI("set Receiver IP, %s", ip);
  upload_->set_receiver_ip(ip);
  return 0;
}

const char* RTPUpload::GetReceiverIP() {
  // The text stays valid until the next call of this getter or the end of this object. A later
  // SetReceiverIP alone does not alter text already returned.
  receiver_ip_ = upload_->server_info().uploader_ip;
  return receiver_ip_.c_str();
}

int RTPUpload::SetReceiverSDPUrl(const char* url) {
  if (url == nullptr)
    return 0;
  OSTREL_LOGI("set Receiver SDP url, %s", url);
  upload_->set_receiver_sdp_url(url);
  return 0;
}

const char* RTPUpload::GetReceiverSDPUrl() {
  receiver_sdp_url_ = upload_->server_info().sdp_upload_url;
  return receiver_sdp_url_.c_str();
}

uint16_t RTPUpload::SetReceiverUDPPort(uint16_t port) {
  OSTREL_LOGI("SetReceiverUDPPort, %u", static_cast<unsigned>(port));
  upload_->set_receiver_udp_port(port);
  return port;
}

uint16_t RTPUpload::GetReceiverUDPPort() {
  return upload_->server_info().rtp_udp_port;
}

uint16_t RTPUpload::SetReceiverTCPPort(uint16_t port) {
  OSTREL_LOGI("SetReceiverTCPPort, %u", static_cast<unsigned>(port));
  upload_->set_receiver_tcp_port(port);
  return port;
}

uint16_t RTPUpload::GetReceiverTCPPort() {
  return upload_->server_info().rtp_tcp_port;
}

uint16_t RTPUpload::SetReceiverHTTPPort(uint16_t port) {
  upload_->set_receiver_http_port(port);
  return port;
}

uint16_t RTPUpload::GetReceiverHTTPPort() {
  return upload_->server_info().sdp_port;
}

int RTPUpload::SetUploadToken(const char* token) {
  if (token == nullptr)
    return 0;
  // The token is a secret of the media server: never logged.
  OSTREL_LOGI("SetUploadToken");
  upload_->set_upload_token(token);
  return 0;
}

const char* RTPUpload::GetUploadToken() {
  upload_token_ = upload_->server_info().token;
  return upload_token_.c_str();
}

int RTPUpload::SetNetworkProto(NetworkProto proto) {
  upload_->set_network_proto(proto);
  return 0;
}

int RTPUpload::SetInitNetworkChange(int value) {
  return upload_->SetInitNetworkChange(value);
}

int RTPUpload::SetNetworkChanged() {
  OSTREL_LOGI("newwork changed");
  return upload_->SetNetworkChanged();
}

int RTPUpload::SetOnTimeOutSecond(int connect_seconds, int reconnect_seconds) {
  upload_->SetOnTimeOutSecond(connect_seconds, reconnect_seconds);
  return 0;
}

int RTPUpload::SetReportIntervalMs(int64_t interval_ms) {
  upload_->SetReportIntervalMs(interval_ms);
  return 0;
}

void RTPUpload::SetVideoExpectBitrate(unsigned bitrate) {
  upload_->SetVideoExpectBitrate(bitrate);
}

void RTPUpload::GetVideoEstimate(unsigned* bitrate, uint8_t* fraction_lost, int64_t* rtt_ms) {
  // The session fills these locals, so the host may pass null for any value it does not want.
  uint32_t estimate = 0;
  uint8_t lost = 0;
  int64_t rtt = 0;
  upload_->GetVideoEstimate(&estimate, &lost, &rtt);
  if (bitrate != nullptr)
    *bitrate = estimate;
  if (fraction_lost != nullptr)
    *fraction_lost = lost;
  if (rtt_ms != nullptr)
    *rtt_ms = rtt;
}

const SenderReport* RTPUpload::GetSenderReport() {
  return upload_->GetSenderReport();
}

rtcUploadConfig* RTPUpload::GetRTPTransConfig() {
  return upload_->config();
}

// The first argument is ignored; only the second reaches the session.
void RTPUpload::SetAudioParam(unsigned /*unused*/, unsigned value) {
  upload_->SetAudioParam(value);
}

// Pass values of zero or more: the fields are unsigned, and the cast turns -1 into 4294967295. The
// same holds for SetNackParams and SetKeyframeRedundancy.
void RTPUpload::SetFecParams(int count, int interleave) {
  rtcUploadConfig* config = upload_->config();
  StoreConfigField(config->fec_rtp_count, static_cast<uint32_t>(count));
  StoreConfigField(config->fec_interleave_package_val, static_cast<uint32_t>(interleave));
}

void RTPUpload::SetNackParams(int list_size, int packet_age) {
  rtcUploadConfig* config = upload_->config();
  StoreConfigField(config->max_nacklst_size, static_cast<uint32_t>(list_size));
  StoreConfigField(config->max_packet_age, static_cast<uint32_t>(packet_age));
}

void RTPUpload::SetKeyframeRedundancy(int copies) {
  StoreConfigField(upload_->config()->keyframe_redundancy, static_cast<uint32_t>(copies));
}

void RTPUpload::EnableInteractive(bool on) {
  StoreConfigField(upload_->config()->is_Interactive, static_cast<uint8_t>(on ? 1 : 0));
}

void RTPUpload::EnableDropVideo(bool on) {
  StoreConfigField(upload_->config()->drop_video, static_cast<uint8_t>(on ? 1 : 0));
}

void RTPUpload::DebugLost(unsigned send_percent, unsigned receive_percent) {
  upload_->DebugLost(send_percent, receive_percent);
}

// The full qualification selects the free function; the bare name would find this method and call
// it again without end.
void RTPUpload::SetHttpProxy(const char* host, uint16_t port) {
  ::ostrel::SetHttpProxy(host, port);
}

int RTPUpload::setNetworkType(int type) {
  SetUploadNetworkType(type);
  return 0;
}

}  // namespace ostrel
