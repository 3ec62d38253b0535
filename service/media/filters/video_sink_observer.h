// What the camera graph's sink hands on, on the camera's streaming thread.
#ifndef SERVICE_MEDIA_FILTERS_VIDEO_SINK_OBSERVER_H_
#define SERVICE_MEDIA_FILTERS_VIDEO_SINK_OBSERVER_H_

#include <cstdint>

#include "base/time/time.h"
#include "service/media/base/video_capture_params.h"

namespace media {

class VideoSinkObserver {
 public:
  // Once, before the first picture: the format the connection settled on.
  virtual void OnVideoInitialized(const VideoCaptureParams& params) = 0;
  // One picture; `data` is valid only during the call.
  virtual void OnVideoReceived(const uint8_t* data, int32_t length, base::TimeTicks time) = 0;
  virtual ~VideoSinkObserver() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_VIDEO_SINK_OBSERVER_H_
