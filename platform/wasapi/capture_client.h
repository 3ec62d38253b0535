// The capture service of a loopback audio client: the packets the endpoint played, one at a
// time. It keeps its audio client alive.
#ifndef PLATFORM_WASAPI_CAPTURE_CLIENT_H_
#define PLATFORM_WASAPI_CAPTURE_CLIENT_H_

#include <memory>
#include <mutex>

#include "platform/com/com_object.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/audio_bus/endpoint.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace wasapi {

class CaptureClient : public com::ComObject<IAudioCaptureClient> {
 public:
  CaptureClient(IAudioClient* client, std::shared_ptr<audio_bus::Endpoint> endpoint,
                std::shared_ptr<audio_bus::LoopbackStream> stream);

  HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                    UINT64* counter_position) override;
  HRESULT ReleaseBuffer(UINT32 frames) override;
  HRESULT GetNextPacketSize(UINT32* frames) override;

 private:
  ~CaptureClient() override;
  void* CastTo(REFIID iid) override;

  const com::ScopedComPtr<IAudioClient> client_;
  const std::shared_ptr<audio_bus::Endpoint> endpoint_;
  const std::shared_ptr<audio_bus::LoopbackStream> stream_;
  std::mutex lock_;
  const audio_bus::LoopbackPacket* held_ = nullptr;  // guarded by lock_
};

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_CAPTURE_CLIENT_H_
