/*
 * Forwards the host's calls to one internal object that lives as long as the adapter, so the
 * exported class holds only two pointers.
 */
#include "engine/sessions/superlogic/rtp_windows_sender.h"

#include "engine/sessions/superlogic/rtp_windows_sender_internal.h"
#include "engine/transport/log/log.h"

OstLiveEngineAdapter::OstLiveEngineAdapter(const OstRtpLiveParam* param) {
  OSTREL_LOGI("construct of OstLiveEngineAdapter");
  // A null param becomes an all-zero one, whose empty qapi_url leaves the default host in place;
  // the internal object copies it, so this local may go.
  const OstRtpLiveParam empty{};
  internal_ = new ostrel::LiveEngineAdapterInternal(this, param != nullptr ? *param : empty);
}

OstLiveEngineAdapter::~OstLiveEngineAdapter() {
  OSTREL_LOGI("destruct of OstLiveEngineAdapter");
  // The session ends inside this delete, while the adapter a listener call may carry still exists.
  delete internal_;
  internal_ = nullptr;
}

void OstLiveEngineAdapter::enableInteractive(bool on) {
  OSTREL_LOGI("call enableInteractive");
  internal_->EnableInteractive(on);
}

int OstLiveEngineAdapter::setVideoParam(int width, int height) {
  internal_->SetVideoParam(width, height);
  return 0;
}

int OstLiveEngineAdapter::setAudioParam(unsigned unused, unsigned value) {
  internal_->SetAudioParam(unused, value);
  return 0;
}

int OstLiveEngineAdapter::startLive() {
  OSTREL_LOGI("start upload");
  return internal_->StartLive();
}

int OstLiveEngineAdapter::stopLive() {
  OSTREL_LOGI("stop upload");
  return internal_->StopLive();
}

int OstLiveEngineAdapter::onFrame(const OstRtpAVFrame* frame) {
  return internal_->OnFrame(frame);
}

bool OstLiveEngineAdapter::dropVideo() {
  return internal_->DropVideo();
}

int OstLiveEngineAdapter::setLiveEventListener(OstLiveEventListener listener) {
  internal_->SetListener(listener);
  return 0;
}

ostrel::RTPUpload* OstLiveEngineAdapter::getNetworkInterface() {
  // Still owned by internal_, so the pointer dies with the adapter.
  return internal_->upload();
}

void OstLiveEngineAdapter::SetUserdata(void* user_data) {
  // Stored without a lock: set it before startLive if the listener reads it on the event thread.
  user_data_ = user_data;
}

void* OstLiveEngineAdapter::GetUserdata() {
  return user_data_;
}
