// The render service of an audio client: a buffer to fill, then handed to the endpoint's mix.
// It keeps its audio client alive.
#ifndef PLATFORM_WASAPI_RENDER_CLIENT_H_
#define PLATFORM_WASAPI_RENDER_CLIENT_H_

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/audio_bus/endpoint.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace wasapi {

class RenderClient : public com::ComObject<IAudioRenderClient> {
 public:
  RenderClient(IAudioClient* client, std::shared_ptr<audio_bus::Endpoint> endpoint,
               std::shared_ptr<audio_bus::RenderStream> stream);

  HRESULT GetBuffer(UINT32 frames, BYTE** data) override;
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override;

 private:
  ~RenderClient() override = default;
  void* CastTo(REFIID iid) override;

  const com::ScopedComPtr<IAudioClient> client_;
  const std::shared_ptr<audio_bus::Endpoint> endpoint_;
  const std::shared_ptr<audio_bus::RenderStream> stream_;
  std::mutex lock_;
  std::vector<BYTE> buffer_;  // guarded by lock_
  bool held_ = false;         // guarded by lock_
  UINT32 requested_ = 0;      // guarded by lock_
};

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_RENDER_CLIENT_H_
