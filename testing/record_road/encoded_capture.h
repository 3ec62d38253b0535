// A capture session's encoder output as the recorder receives it, made from generated
// pictures and a tone by the real encoders of one publishing road, and stamped as the encode
// context stamps it: capture-clock microseconds on the service's own road (each x264 picture
// with the capture time of the input it came from), milliseconds since the first unit on the
// RTP road. Units are listed in the order the encoders gave them out, pictures and sound
// interleaved by capture time.
#ifndef TESTING_RECORD_ROAD_ENCODED_CAPTURE_H_
#define TESTING_RECORD_ROAD_ENCODED_CAPTURE_H_

#include <cstdint>
#include <vector>

#include "service/media/base/audio_parameters.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/encoder/encode_observer.h"

namespace sorvetil::record_road {

struct CaptureRecipe {
  int32_t protocol = 0;  // media::kProtocolFlv or media::kProtocolRtp.
  int32_t width = 320;
  int32_t height = 240;
  int32_t frame_rate = 15;
  int32_t sample_rate = 44100;
  int32_t channels = 2;
  double seconds = 2.0;
  double tone_hz = 1000.0;
  // Where the capture clock stands at the first picture (own road only).
  int64_t first_capture_us = 5000000;
};

struct EncodedUnit {
  bool video = false;
  media::VideoEncodeData picture;
  media::AudioEncodeData sound;
};

struct EncodedCapture {
  media::VideoCaptureParams video_format;
  media::VideoHeader video_header;
  media::AudioParameters audio_format;
  media::AudioHeader audio_header;
  std::vector<EncodedUnit> units;
  int pictures = 0;  // Pictures given to the video encoder.
};

// False results (an encoder that did not open) leave `capture` partly filled; the caller
// asserts on the result.
bool EncodeSyntheticCapture(const CaptureRecipe& recipe, EncodedCapture* capture);

// The encode context's notifications for the whole capture: both headers, then every unit.
void NotifyObservers(const EncodedCapture& capture, media::EncodeObserverList* observers);

// Marks the headers and every unit as made in the encode context's capture session `session`.
void SetCaptureSession(uint32_t session, EncodedCapture* capture);

}  // namespace sorvetil::record_road

#endif  // TESTING_RECORD_ROAD_ENCODED_CAPTURE_H_
