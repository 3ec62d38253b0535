// The media provider's view of the capture dispatch router: where captured data is processed
// on the main thread and handed to the renderer and the encode context. Captured data enters
// through its CaptureObserver face, as tasks the capture start-up posts. The provider sets the
// router's switches directly; the router lives from the provider's construction to its
// destruction.
#ifndef SERVICE_MEDIA_CAPTURE_ROUTER_COMPONENT_H_
#define SERVICE_MEDIA_CAPTURE_ROUTER_COMPONENT_H_

#include "service/media/base/media_params.h"
#include "service/media/capture/capture_observer.h"

namespace content {
class LogoParams;
}  // namespace content

namespace media {

class CaptureRouterComponent : public CaptureObserver {
 public:
  virtual ~CaptureRouterComponent() = default;

  // Observers are never removed; one added twice is refused.
  virtual void AddObserver(CaptureObserver* observer) = 0;
  // Before every capture start.
  virtual void SetMediaParams(const MediaParams& params) = 0;
  virtual void SetWatermark(const content::LogoParams* watermark) = 0;
  // Whether loopback audio is mixed into the microphone packets.
  virtual void SetMixerOn(bool on) = 0;
  virtual void SetFaceSmoothing(bool on) = 0;
  virtual void ClearLoopbackQueue() = 0;
  // The audio processor's mix gain and software gain; false when there is no audio processor.
  virtual bool SetProcessorMixGain(double level) = 0;
  virtual bool SetProcessorGain(double gain) = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_ROUTER_COMPONENT_H_
