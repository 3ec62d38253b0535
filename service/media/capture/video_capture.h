// The camera side of the camera graph: finds the camera's capture filter, chooses the format
// that best matches the request and connects the camera to the service's video sink, through
// the MJPEG decoder for MJPEG formats. It leaves the graph connected but not running; the
// capture start-up runs it, and the sink delivers the pictures to the observer.
#ifndef SERVICE_MEDIA_CAPTURE_VIDEO_CAPTURE_H_
#define SERVICE_MEDIA_CAPTURE_VIDEO_CAPTURE_H_

#include <string>

#include "base/memory/ref_counted.h"
#include "service/media/base/video_capture_params.h"

namespace media {

class GraphBuilderImpl;
class VideoSinkObserver;

class VideoCapture : public base::RefCountedThreadSafe<VideoCapture> {
 public:
  // `graph` and `observer` must not be null and must outlive the capture. `device` is the
  // camera's id in the device list; `request` gives the wanted size, rate and width limit.
  static scoped_refptr<VideoCapture> Create(GraphBuilderImpl* graph, std::string device,
                                            const VideoCaptureParams& request,
                                            VideoSinkObserver* observer);

  // Builds and connects the camera part of the graph; false (the reason logged) when no
  // format of the camera could be connected. Once, on the main thread.
  virtual bool Initialize() = 0;
  // Takes the camera, the decoder and the sink out of the graph (stopped before).
  virtual void Stop() = 0;
  // The format the sink accepted.
  virtual void GetResolution(int* width, int* height) = 0;

 protected:
  friend class base::RefCountedThreadSafe<VideoCapture>;
  virtual ~VideoCapture() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_VIDEO_CAPTURE_H_
