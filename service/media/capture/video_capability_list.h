// The formats a camera offers and the choice among them of those that best match a request:
// closest aspect ratio first, then height, then width, then a frame-rate range that holds the
// requested rate. The pixel format plays no part; the camera's own order decides between
// formats that differ only in it.
#ifndef SERVICE_MEDIA_CAPTURE_VIDEO_CAPABILITY_LIST_H_
#define SERVICE_MEDIA_CAPTURE_VIDEO_CAPABILITY_LIST_H_

#include <cstdint>
#include <vector>

#include "service/media/base/video_capture_params.h"

namespace media {

// Frame intervals count 100-ns units, as DirectShow's do.
inline constexpr int64_t kIntervalUnitsPerSecond = 10000000;

// One usable stream capability of a camera.
struct VideoCapability {
  int stream_index = 0;  // to give IAMStreamConfig::GetStreamCaps again
  // 100-ns units; the minimum interval belongs to the highest frame rate.
  int64_t min_frame_interval = 0;
  int64_t max_frame_interval = 0;
  int width = 0;
  int height = 0;
  int pixel_format = PIXEL_FORMAT_UNKNOWN;
};

class VideoCapabilityList {
 public:
  VideoCapabilityList();
  ~VideoCapabilityList();
  VideoCapabilityList(const VideoCapabilityList&) = delete;
  VideoCapabilityList& operator=(const VideoCapabilityList&) = delete;

  void Add(const VideoCapability& capability);
  bool empty() const { return capabilities_.empty(); }
  const std::vector<VideoCapability>& capabilities() const { return capabilities_; }

  // Fills `result` with the best matches for the request (a rate of 0 or less counts as 15),
  // in the camera's order, and `frame_rate` with the rate to ask for. Always true. The list
  // must not be empty (a check).
  bool SelectFormats(int width, int height, int requested_frame_rate,
                     std::vector<VideoCapability>* result, int* frame_rate) const;

 private:
  std::vector<VideoCapability> capabilities_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_VIDEO_CAPABILITY_LIST_H_
