// What the capture dispatch router hands on to its consumers (the preview renderer and the
// encode context), on the main thread: the start and stop of capture, the processed output
// formats, and every processed I420 picture and audio packet. Every operation has an empty
// default, so a consumer overrides what it needs. Loopback audio reaches the consumers only
// mixed into the microphone packets; the router never calls the two loopback operations.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_OBSERVER_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_OBSERVER_H_

#include "service/media/base/audio_parameters.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"

namespace media {

class CaptureObserver {
 public:
  virtual void OnCaptureStarted() {}
  virtual void OnCaptureStopped() {}
  virtual void OnVideoInitialized(const VideoCaptureParams& /*params*/) {}
  virtual void OnVideoReceived(const VideoCaptureData& /*data*/) {}
  virtual void OnAudioInitialized(const AudioParameters& /*params*/) {}
  virtual void OnAudioReceived(const AudioCaptureData& /*data*/) {}
  virtual void OnWasapiAudioInitialized(const AudioParameters& /*params*/) {}
  virtual void OnWasapiAudioReceived(const AudioCaptureData& /*data*/) {}

 protected:
  ~CaptureObserver() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_OBSERVER_H_
