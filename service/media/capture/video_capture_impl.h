// The camera capture over one DirectShow graph (see video_capture.h). All on the main thread;
// the pictures arrive on the camera's streaming thread and go from the sink to the observer
// without touching this object.
#ifndef SERVICE_MEDIA_CAPTURE_VIDEO_CAPTURE_IMPL_H_
#define SERVICE_MEDIA_CAPTURE_VIDEO_CAPTURE_IMPL_H_

#include <string>

#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow.h"
#include "service/media/capture/video_capability_list.h"
#include "service/media/capture/video_capture.h"
#include "service/media/filters/video_sink.h"

namespace media {

class VideoCaptureImpl : public VideoCapture {
 public:
  VideoCaptureImpl(GraphBuilderImpl* graph, std::string device, const VideoCaptureParams& request,
                   VideoSinkObserver* observer);

  // VideoCapture:
  bool Initialize() override;
  void Stop() override;
  void GetResolution(int* width, int* height) override;

 private:
  ~VideoCaptureImpl() override;

  // Finds the camera and its capture pin, adds it and the sink to the graph and reads the
  // camera's formats.
  bool InitializeVideoSource();
  bool BuildCapabilityList(IPin* output_pin);
  // Connects the first of the best-matching formats that works.
  bool ConnectBestFormat(const VideoCaptureParams& request);
  // One format: set on the camera and connected; `failure` gets the reason when it fails.
  bool TryFormat(const VideoCapability& capability, int frame_rate, const char** failure);
  // The MJPEG decoder in the graph, made on first need; false when it cannot be had.
  bool EnsureDecoder();
  // Connects the camera to the sink through the decoder.
  HRESULT ConnectThroughDecoder();
  // Undoes what a failed attempt connected, so the camera can take the next format.
  void DisconnectAttempt();

  GraphBuilderImpl* const graph_;
  const std::string device_;
  const VideoCaptureParams request_;
  VideoSinkObserver* const observer_;

  com::ScopedComPtr<IBaseFilter> capture_filter_;
  scoped_refptr<VideoSink> video_sink_;
  scoped_refptr<VideoSinkInputPin> sink_input_pin_;
  com::ScopedComPtr<IPin> capture_output_pin_;
  com::ScopedComPtr<IBaseFilter> decoder_filter_;
  com::ScopedComPtr<IPin> decoder_input_pin_;
  com::ScopedComPtr<IPin> decoder_output_pin_;

  VideoCapabilityList capabilities_;
  VideoCaptureParams capture_format_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_VIDEO_CAPTURE_IMPL_H_
