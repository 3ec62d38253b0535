// The camera graph's sink pin: proposes I420, YUY2, RGB24, UYVY and MJPG at the requested
// size and rate, accepts the types of that list (and HDYC) with the compression each must
// carry, records the format it accepted, and hands every picture to the observer with its
// arrival time.
#ifndef SERVICE_MEDIA_FILTERS_VIDEO_SINK_INPUT_PIN_H_
#define SERVICE_MEDIA_FILTERS_VIDEO_SINK_INPUT_PIN_H_

#include "service/media/base/video_capture_params.h"
#include "service/media/filters/pin_base.h"
#include "service/media/filters/video_sink_observer.h"

namespace media {

class VideoSinkInputPin : public PinBase {
 public:
  VideoSinkInputPin(IBaseFilter* filter, VideoSinkObserver* observer);

  // The format to propose; the resulting format starts again from zero (keeping the
  // request's limit_width).
  void SetRequestedFormat(const VideoCaptureParams& format);
  const VideoCaptureParams& resulting_format() const { return resulting_format_; }

  bool AcceptsMediaType(const AM_MEDIA_TYPE* media_type) override;
  bool ProposeMediaType(int index, AM_MEDIA_TYPE* media_type) override;
  HRESULT Receive(IMediaSample* sample) override;

 protected:
  ~VideoSinkInputPin() override;

 private:

  VideoCaptureParams requested_format_;
  VideoCaptureParams resulting_format_;
  bool initialized_ = false;  // the streaming thread's
  VideoSinkObserver* const observer_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_VIDEO_SINK_INPUT_PIN_H_
