// The service's own component factory. The pipeline's components join it one by one; a
// component not built into the service yet is answered null, so the provider runs without it
// (device lists work; a capture start fails; statistics give their defaults).
#ifndef SERVICE_MEDIA_PIPELINE_COMPONENT_FACTORY_H_
#define SERVICE_MEDIA_PIPELINE_COMPONENT_FACTORY_H_

#include "service/media/media_component_factory.h"

namespace media {

class PipelineComponentFactory : public MediaComponentFactory {
 public:
  PipelineComponentFactory();
  ~PipelineComponentFactory() override;

  std::unique_ptr<CaptureRouterComponent> CreateCaptureRouter(MediaDelegate* delegate) override;
  std::unique_ptr<RendererComponent> CreateRenderer(RenderDelegate* delegate) override;
  std::unique_ptr<EncodeContextComponent> CreateEncodeContext() override;
  std::unique_ptr<LiveStartupComponent> CreateLiveStartup(EncodeContextComponent* encode_context,
                                                          LiveEventHandler* handler) override;
  std::unique_ptr<RecordStartupComponent> CreateRecordStartup(
      EncodeContextComponent* encode_context) override;
  std::unique_ptr<PlayerComponent> CreatePlayer(MediaDelegate* delegate,
                                                RendererComponent* renderer) override;
  std::unique_ptr<CaptureStartupComponent> CreateCaptureStartup(
      const std::string& video_device, const std::string& audio_device) override;
};

}  // namespace media

#endif  // SERVICE_MEDIA_PIPELINE_COMPONENT_FACTORY_H_
