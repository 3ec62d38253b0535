// A shared-mode audio stream on a bus endpoint (IAudioClient): a render stream, or with
// AUDCLNT_STREAMFLAGS_LOOPBACK a capture of what the endpoint plays. Formats are 16-bit or
// float PCM in the endpoint's rate and channels (any rate and channels for a render stream
// that asks for conversion). Once the endpoint is unplugged every call answers
// AUDCLNT_E_DEVICE_INVALIDATED. Calls may come from several threads.
#ifndef PLATFORM_WASAPI_AUDIO_CLIENT_H_
#define PLATFORM_WASAPI_AUDIO_CLIENT_H_

#include <memory>
#include <mutex>

#include "platform/com/com_object.h"
#include "platform/wasapi/audio_bus/endpoint.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace wasapi {

class AudioClient : public com::ComObject<IAudioClient> {
 public:
  // Buffers shorter than two periods are made two periods long; none is longer than this.
  static constexpr REFERENCE_TIME kMaxBufferDuration = 20 * 10000000LL;

  explicit AudioClient(std::shared_ptr<audio_bus::Endpoint> endpoint);

  HRESULT Initialize(AUDCLNT_SHAREMODE share_mode, DWORD stream_flags,
                     REFERENCE_TIME buffer_duration, REFERENCE_TIME periodicity,
                     const WAVEFORMATEX* format, LPCGUID session) override;
  HRESULT GetBufferSize(UINT32* frames) override;
  HRESULT GetStreamLatency(REFERENCE_TIME* latency) override;
  HRESULT GetCurrentPadding(UINT32* frames) override;
  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE share_mode, const WAVEFORMATEX* format,
                            WAVEFORMATEX** closest) override;
  HRESULT GetMixFormat(WAVEFORMATEX** format) override;
  HRESULT GetDevicePeriod(REFERENCE_TIME* default_period, REFERENCE_TIME* minimum_period) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT Reset() override;
  HRESULT SetEventHandle(HANDLE event) override;
  HRESULT GetService(REFIID iid, void** service) override;

 private:
  ~AudioClient() override;
  void* CastTo(REFIID iid) override;
  // AUDCLNT_E_DEVICE_INVALIDATED or AUDCLNT_E_NOT_INITIALIZED when the stream cannot be used,
  // else S_OK. lock_ held.
  HRESULT CheckUsable() const;
  bool started() const;  // lock_ held

  const std::shared_ptr<audio_bus::Endpoint> endpoint_;
  mutable std::mutex lock_;
  DWORD flags_ = 0;                                        // guarded by lock_
  std::shared_ptr<audio_bus::RenderStream> render_;        // guarded by lock_
  std::shared_ptr<audio_bus::LoopbackStream> loopback_;    // guarded by lock_
  HANDLE event_ = nullptr;                                 // guarded by lock_
};

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_AUDIO_CLIENT_H_
