// Where the capture start-up gets its sources: the camera and microphone captures on their
// graphs and the speaker loopback. The start-up uses this class's own makers; a test gives a
// subclass that wraps or replaces them.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_SOURCES_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_SOURCES_H_

#include <string>

#include "base/memory/ref_counted.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/video_capture_params.h"

namespace media {

class AudioCapture;
class AudioSinkObserver;
class AudioWasapiObserver;
class GraphBuilderImpl;
class VideoCapture;
class VideoSinkObserver;

class CaptureSources {
 public:
  CaptureSources();
  virtual ~CaptureSources();
  CaptureSources(const CaptureSources&) = delete;
  CaptureSources& operator=(const CaptureSources&) = delete;

  virtual scoped_refptr<VideoCapture> CreateCamera(GraphBuilderImpl* graph, std::string device,
                                                   const VideoCaptureParams& request,
                                                   VideoSinkObserver* observer);
  virtual scoped_refptr<AudioCapture> CreateMicrophone(GraphBuilderImpl* graph, std::string device,
                                                       const AudioParameters& settings,
                                                       AudioSinkObserver* observer);
  // Null when the capture's events cannot be made.
  virtual scoped_refptr<AudioCapture> CreateLoopback(const AudioParameters& settings,
                                                     AudioWasapiObserver* observer);
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_SOURCES_H_
