// What a camera and a microphone hand the capture router, made up: moving 640 x 480 (or any
// size) I420 pictures and a stereo sine tone in 10 ms packets, each stamped with its capture
// time in microseconds of one capture clock.
#ifndef TESTING_PUBLISH_PIPELINE_SYNTHETIC_CAPTURE_H_
#define TESTING_PUBLISH_PIPELINE_SYNTHETIC_CAPTURE_H_

#include <cstdint>

#include "service/media/base/audio_parameters.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"

namespace sorvetil::publish_pipeline {

class SyntheticCapture {
 public:
  struct Options {
    int width = 640;
    int height = 480;
    int frame_rate = 25;
    int sample_rate = 48000;
    int channels = 2;
    double tone_hz = 1000.0;
    int64_t first_capture_us = 1000000;
  };

  explicit SyntheticCapture(const Options& options);

  media::VideoCaptureParams video_format() const;
  media::AudioParameters audio_format() const;

  // Picture `index` and audio packet `index`, at their capture times.
  media::VideoCaptureData Picture(int64_t index) const;
  media::AudioCaptureData AudioPacket(int64_t index) const;

  int64_t picture_interval_us() const { return 1000000 / options_.frame_rate; }
  static constexpr int64_t kAudioPacketUs = 10000;

 private:
  const Options options_;
};

}  // namespace sorvetil::publish_pipeline

#endif  // TESTING_PUBLISH_PIPELINE_SYNTHETIC_CAPTURE_H_
