#include "platform/cindral/cindral_api.h"

#include <chrono>
#include <mutex>

#include "platform/cindral/fps_controller.h"
#include "platform/cindral/player_settings.h"

// The publisher feeds frames from its sending thread and asks for drop decisions from
// another, so each controller has its own lock.
struct CdrtcFpsController {
  explicit CdrtcFpsController(int64_t bitrate, int64_t now_ms) : controller(bitrate, now_ms) {}
  std::mutex mutex;
  cindral::FpsController controller;  // guarded by mutex
};

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

extern "C" {

CdrtcFpsHandle cdrtcFpsCreate(int video_bitrate) {
  return new CdrtcFpsController(video_bitrate, NowMs());
}

void cdrtcFpsUpdateEncodedData(CdrtcFpsHandle handle, int size, uint32_t /*timestamp_ms*/,
                               uint8_t key_frame) {
  // The bucket drains on the monotonic clock of arrival, which keeps going while frames are
  // dropped; the capture time is not needed.
  if (handle == nullptr)
    return;
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->controller.OnEncodedFrame(size, key_frame != 0, NowMs());
}

void cdrtcFpsUpdateTargetRates(CdrtcFpsHandle handle, uint32_t estimate_bps,
                               uint8_t /*fraction_lost*/, int64_t /*rtt_ms*/) {
  // The engine's estimate already answers to loss and delay.
  if (handle == nullptr)
    return;
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->controller.SetTargetRate(estimate_bps, NowMs());
}

bool cdrtcFpsDropFrame(CdrtcFpsHandle handle) {
  if (handle == nullptr)
    return false;
  std::lock_guard<std::mutex> lock(handle->mutex);
  return handle->controller.ShouldDropFrame(NowMs());
}

int cdrtcFpsSendFrameRate(CdrtcFpsHandle handle) {
  if (handle == nullptr)
    return 0;
  std::lock_guard<std::mutex> lock(handle->mutex);
  return handle->controller.SendFrameRate(NowMs());
}

void cdrtcFpsDestroy(CdrtcFpsHandle handle) {
  delete handle;
}

int cdrtcSetAudioDev(const char* device_name) {
  return cindral::PlayerSettings::Get().SetAudioDevice(device_name) ? 0 : -1;
}

void cdrtcSetWebrtcNackMode(uint8_t webrtc_nack_mode) {
  cindral::PlayerSettings::Get().set_nack_mode(webrtc_nack_mode);
}

}  // extern "C"
