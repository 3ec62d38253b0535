// The media provider's view of the encode context: a consumer of the processed pictures and
// audio that encodes them on its "EncodeThread" and passes the results to the live and record
// start-ups.
#ifndef SERVICE_MEDIA_ENCODE_CONTEXT_COMPONENT_H_
#define SERVICE_MEDIA_ENCODE_CONTEXT_COMPONENT_H_

#include <cstdint>

#include "service/media/base/video_encode_params.h"
#include "service/media/capture/capture_observer.h"
#include "service/media/encoder_statistics.h"

namespace media {

class EncodeContextComponent : public CaptureObserver {
 public:
  virtual ~EncodeContextComponent() = default;

  // Starts the encode thread; false (logged) when it cannot start.
  virtual bool StartThread() = 0;
  // The video encoder's settings for the next capture start.
  virtual void SetVideoEncodeParams(const VideoEncodeParams& params) = 0;
  // The quality controller's level: how much video the private road drops.
  virtual void SetFrameDropLevel(int32_t level) = 0;
  // What the encode thread publishes of its current video encoder; readable on any thread.
  virtual const EncoderStatistics& encoder_statistics() const = 0;
  // The capture session begun last, counted from 1 (0 before any capture start). Every
  // header and encoded record says which session's capture it came from.
  virtual uint32_t capture_session() const = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODE_CONTEXT_COMPONENT_H_
