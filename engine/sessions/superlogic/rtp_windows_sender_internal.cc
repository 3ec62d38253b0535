#include "engine/sessions/superlogic/rtp_windows_sender_internal.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "engine/sessions/ostrel/rtp_upload.h"
#include "engine/sessions/superlogic/rtp_enc.h"
#include "engine/sessions/upload/rtp_upload_internal.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/random.h"

namespace ostrel {
namespace {

// Guards the current adapter and every adapter's listener. Recursive, because a listener runs
// under it and may set a listener again. No engine getter takes it.
std::recursive_mutex& CurrentMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
LiveEngineAdapterInternal* g_current = nullptr;  // guarded by CurrentMutex()
// Adapters alive; the shared packetizer is released when the last one goes.
int g_live_adapters = 0;  // guarded by CurrentMutex()

template <size_t N>
void Terminate(char (&text)[N]) {
  text[N - 1] = '\0';
}

OstRtpLiveParam TerminatedCopy(const OstRtpLiveParam& param) {
  OstRtpLiveParam copy = param;
  Terminate(copy.app_id);
  Terminate(copy.token);
  Terminate(copy.alias);
  Terminate(copy.qapi_url);
  Terminate(copy.device_id);
  return copy;
}

uint32_t DrawSsrc(uint32_t other) {
  // 15-bit values, never 0, and never the other stream's: the two streams must stay apart.
  uint32_t ssrc = 0;
  while (ssrc == 0 || ssrc == other)
    ssrc = static_cast<uint32_t>(Random15());
  return ssrc;
}

}  // namespace

LiveEngineAdapterInternal::LiveEngineAdapterInternal(OstLiveEngineAdapter* owner,
                                                     const OstRtpLiveParam& param)
    : owner_(owner),
      param_(TerminatedCopy(param)),
      controller_(cdrtcFpsCreate(param.bitrate)),
      audio_area_(std::make_unique<uint8_t[]>(kAudioAreaSize)),
      video_area_(std::make_unique<uint8_t[]>(kVideoAreaSize)) {
  {
    std::lock_guard<std::recursive_mutex> lock(CurrentMutex());
    g_current = this;
    ++g_live_adapters;
  }
  upload_ = std::make_unique<RTPUpload>(param_.device_id, param_.qapi_version, false);
  if (param_.qapi_url[0] != '\0')
    upload_->session()->schedule()->SetHost(param_.qapi_url);
  InitPakageRTP();
}

LiveEngineAdapterInternal::~LiveEngineAdapterInternal() {
  // The session's event thread ends with it, so no event of its own is delivered afterwards.
  upload_.reset();
  bool last_adapter = false;
  {
    std::lock_guard<std::recursive_mutex> lock(CurrentMutex());
    // A newer adapter stays current: destroying an older one must not silence it.
    if (g_current == this)
      g_current = nullptr;
    last_adapter = --g_live_adapters == 0;
  }
  // The packetizer is shared by the process: a newer adapter may still be sending.
  if (last_adapter)
    DestoryPakageRTP();
  cdrtcFpsDestroy(controller_);
}

LiveEngineAdapterInternal* LiveEngineAdapterInternal::CurrentForTesting() {
  std::lock_guard<std::recursive_mutex> lock(CurrentMutex());
  return g_current;
}

void LiveEngineAdapterInternal::OnUploadEvent(unsigned code, const char* text) {
  std::lock_guard<std::recursive_mutex> lock(CurrentMutex());
  if (g_current != nullptr && g_current->listener_ != nullptr)
    g_current->listener_(g_current->owner_, code, text);
}

void LiveEngineAdapterInternal::SetListener(OstLiveEventListener listener) {
  {
    std::lock_guard<std::recursive_mutex> lock(CurrentMutex());
    listener_ = listener;
  }
  upload_->RegisterOnStateCallback(&LiveEngineAdapterInternal::OnUploadEvent);
}

void LiveEngineAdapterInternal::EnableInteractive(bool on) {
  upload_->EnableInteractive(on);
}

void LiveEngineAdapterInternal::SetVideoParam(int width, int height) {
  width_.store(width);
  height_.store(height);
}

void LiveEngineAdapterInternal::SetAudioParam(unsigned unused, unsigned value) {
  upload_->SetAudioParam(unused, value);
}

int LiveEngineAdapterInternal::StartLive() {
  RTPUploadInternal* session = upload_->session();
  if (session->state() == kUploadStateStopped)
    return -1;
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)) + static_cast<uint32_t>(std::clock()));
  const uint32_t audio = DrawSsrc(0);
  const uint32_t video = DrawSsrc(audio);
  audio_ssrc_.store(audio);
  video_ssrc_.store(video);
  upload_->SetSessionDescription(audio, video);
  // Given to the send transport at once when there is one, else when it is made.
  upload_->SetVideoExpectBitrate(static_cast<unsigned>(param_.bitrate));
  upload_->UpdateSessionId();
  return session->Init(param_.app_id, param_.alias, param_.token, "");
}

int LiveEngineAdapterInternal::StopLive() {
  return upload_->Stop();
}

int LiveEngineAdapterInternal::OnFrame(const OstRtpAVFrame* frame) {
  if (frame == nullptr || frame->data == nullptr || frame->size == 0)
    return -1;
  if (frame->frame_type == 1)
    return SendVideo(*frame);
  if (frame->frame_type == 0)
    return SendAudio(*frame);
  return 0;
}

int LiveEngineAdapterInternal::SendVideo(const OstRtpAVFrame& frame) {
  // The controller counts every encoded frame, also those that cannot be sent yet.
  cdrtcFpsUpdateEncodedData(controller_, frame.size, frame.timestamp_ms, frame.is_key);
  const int width = width_.load();
  const int height = height_.load();
  if (width == 0 || height == 0)
    return 0;
  int16_t lengths[kH264RtpMaxPackets];
  const int count = Package_H264_RTP(video_ssrc_.load(), frame.data, frame.size, video_area_.get(),
                                     lengths, 0, width, height, frame.timestamp_ms, kMaxPayload);
  if (count <= 0)
    return 0;
  // The session may stamp the wall clock into a packet, so it gets a copy it may write. Only
  // the packet's own bytes are copied in and read, so the buffer needs no clearing.
  uint8_t buffer[kSendBufferSize];
  static_assert(kMaxPayload + kH264RtpMaxPacketOverhead <= kSendBufferSize);
  const uint8_t* at = video_area_.get();
  int result = 0;
  for (int i = 0; i < count; ++i) {
    const uint16_t length = static_cast<uint16_t>(lengths[i]);
    std::memcpy(buffer, at, length);
    result = upload_->SendRTP(buffer, length);
    at += length;
  }
  return result;
}

int LiveEngineAdapterInternal::SendAudio(const OstRtpAVFrame& frame) {
  if (rate_refresh_.DueAt(frame.timestamp_ms)) {
    TargetRates estimate;
    upload_->GetVideoEstimate(&estimate.bitrate, &estimate.fraction_lost, &estimate.rtt_ms);
    if (rate_refresh_.TakeIfChanged(estimate)) {
      cdrtcFpsUpdateTargetRates(controller_, estimate.bitrate, estimate.fraction_lost,
                                estimate.rtt_ms);
    }
  }
  const int length = Package_AAC_RTP(audio_ssrc_.load(), frame.data, frame.size, audio_area_.get(),
                                     frame.timestamp_ms, kAacTag, kAacStep);
  if (length <= 0)
    return 0;
  return upload_->SendRTP(audio_area_.get(), static_cast<uint16_t>(length));
}

bool LiveEngineAdapterInternal::DropVideo() {
  if (!cdrtcFpsDropFrame(controller_))
    return false;
  const int rate = cdrtcFpsSendFrameRate(controller_);
  const int minimum = upload_->session()->upload_fps_min();
  if (minimum == 0 || rate > minimum)
    return true;
  // At or below the minimum rate most drops are overruled; the lower the rate, the more.
  const int draw = Random15() % 100;
  return draw < rate * 100 / minimum - 1;
}

}  // namespace ostrel
