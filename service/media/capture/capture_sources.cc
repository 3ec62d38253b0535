/*
 * Makes the real capture objects for the start-up, each in one virtual method that passes its
 * arguments straight to a static factory. No object is kept here: the caller gets the reference
 * and must initialize and stop the capture itself.
 */
#include "service/media/capture/capture_sources.h"

#include <utility>

#include "service/media/capture/audio_capture.h"
#include "service/media/capture/video_capture.h"
#include "service/media/capture/wasapi_capture.h"

namespace media {

CaptureSources::CaptureSources() = default;
CaptureSources::~CaptureSources() = default;

scoped_refptr<VideoCapture> CaptureSources::CreateCamera(GraphBuilderImpl* graph,
                                                         std::string device,
                                                         const VideoCaptureParams& request,
                                                         VideoSinkObserver* observer) {
  return VideoCapture::Create(graph, std::move(device), request, observer);
}

scoped_refptr<AudioCapture> CaptureSources::CreateMicrophone(GraphBuilderImpl* graph,
                                                             std::string device,
                                                             const AudioParameters& settings,
                                                             AudioSinkObserver* observer) {
  return AudioCapture::Create(graph, std::move(device), settings, observer);
}

// The loopback takes no graph and no device name. It comes back as an AudioCapture, so the
// start-up drives it with the same Initialize and Stop calls as the microphone.
scoped_refptr<AudioCapture> CaptureSources::CreateLoopback(const AudioParameters& settings,
                                                           AudioWasapiObserver* observer) {
  return CWasapiCapture::Create(settings, observer);
}

}  // namespace media
