/*
 * Forwards each capture callback to the renderer within the same call, and holds back video
 * pictures alone while the switch is off. Start, stop and format calls pass either way, so a
 * renderer switched back on already has the format of the pictures that follow.
 */
#include "service/media/preview_switch.h"

namespace media {

PreviewSwitch::PreviewSwitch(CaptureObserver* renderer) : renderer_(renderer) {}

void PreviewSwitch::OnCaptureStarted() { renderer_->OnCaptureStarted(); }

void PreviewSwitch::OnCaptureStopped() { renderer_->OnCaptureStopped(); }

void PreviewSwitch::OnVideoInitialized(const VideoCaptureParams& params) {
  renderer_->OnVideoInitialized(params);
}

void PreviewSwitch::OnVideoReceived(const VideoCaptureData& data) {
  // A held-back picture is not kept; after set_on(true) the renderer waits for the next one.
  if (on_) renderer_->OnVideoReceived(data);
}

void PreviewSwitch::OnAudioInitialized(const AudioParameters& params) {
  renderer_->OnAudioInitialized(params);
}

void PreviewSwitch::OnAudioReceived(const AudioCaptureData& data) {
  renderer_->OnAudioReceived(data);
}

void PreviewSwitch::OnWasapiAudioInitialized(const AudioParameters& params) {
  renderer_->OnWasapiAudioInitialized(params);
}

void PreviewSwitch::OnWasapiAudioReceived(const AudioCaptureData& data) {
  renderer_->OnWasapiAudioReceived(data);
}

}  // namespace media
