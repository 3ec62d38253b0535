// The sink filter that ends the camera graph: one input pin (VideoSinkInputPin) delivering to
// a video sink observer, which must outlive the filter.
#ifndef SERVICE_MEDIA_FILTERS_VIDEO_SINK_H_
#define SERVICE_MEDIA_FILTERS_VIDEO_SINK_H_

#include "service/media/filters/filter_base.h"
#include "service/media/filters/video_sink_input_pin.h"

namespace media {

// {88CDF4E0-1C4B-4A6E-9B0C-3E5D7A1F2B61}
inline constexpr CLSID CLSID_VideoSink = {0x88CDF4E0, 0x1C4B, 0x4A6E,
                                          {0x9B, 0x0C, 0x3E, 0x5D, 0x7A, 0x1F, 0x2B, 0x61}};

class VideoSink : public FilterBase {
 public:
  explicit VideoSink(VideoSinkObserver* observer);
  ~VideoSink() override;

  VideoSinkInputPin* input_pin() const { return input_pin_.get(); }

  HRESULT GetClassID(CLSID* clsid) override;
  int PinCount() override;
  IPin* PinAt(int index) override;

 private:
  scoped_refptr<VideoSinkInputPin> input_pin_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_VIDEO_SINK_H_
