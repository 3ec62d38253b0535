// What one capture start asks of the devices: the camera format (size, frame rate, width
// limit) and the microphone's audio format with its processing settings. Copied by value.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_REQUEST_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_REQUEST_H_

#include "service/media/base/audio_parameters.h"
#include "service/media/base/video_capture_params.h"

namespace media {

struct CaptureRequest {
  VideoCaptureParams video;
  AudioParameters audio;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_REQUEST_H_
