// The preview renderer's seat among the capture router's observers. While the preview is on
// it hands the renderer everything the router tells it; while it is off the captured pictures
// stop here, so no preview picture is composed or handed to the plug-in, and the renderer
// still hears of every capture's start, formats and audio (the volume meter of the next device
// setting, the level bar once the preview is back). Main thread only.
#ifndef SERVICE_MEDIA_PREVIEW_SWITCH_H_
#define SERVICE_MEDIA_PREVIEW_SWITCH_H_

#include "service/media/capture/capture_observer.h"

namespace media {

class PreviewSwitch final : public CaptureObserver {
 public:
  // `renderer` outlives the switch. The preview starts on.
  explicit PreviewSwitch(CaptureObserver* renderer);
  PreviewSwitch(const PreviewSwitch&) = delete;
  PreviewSwitch& operator=(const PreviewSwitch&) = delete;

  bool on() const { return on_; }
  void set_on(bool on) { on_ = on; }

  // CaptureObserver:
  void OnCaptureStarted() override;
  void OnCaptureStopped() override;
  void OnVideoInitialized(const VideoCaptureParams& params) override;
  void OnVideoReceived(const VideoCaptureData& data) override;
  void OnAudioInitialized(const AudioParameters& params) override;
  void OnAudioReceived(const AudioCaptureData& data) override;
  void OnWasapiAudioInitialized(const AudioParameters& params) override;
  void OnWasapiAudioReceived(const AudioCaptureData& data) override;

 private:
  CaptureObserver* const renderer_;
  bool on_ = true;
};

}  // namespace media

#endif  // SERVICE_MEDIA_PREVIEW_SWITCH_H_
