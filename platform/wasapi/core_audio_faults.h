// Test hooks of Core Audio on the bus: an endpoint can be made to announce a mix format of the
// test's choosing (one the bus itself never makes, such as a cut-short extensible format), and
// a loopback capture's packet calls can be made to fail, or to hold, at the moment a test
// chooses. The audio and capture clients consult the hooks before doing their own work.
#ifndef PLATFORM_WASAPI_CORE_AUDIO_FAULTS_H_
#define PLATFORM_WASAPI_CORE_AUDIO_FAULTS_H_

#include <functional>
#include <mutex>

#include "platform/com/hresult.h"
#include "platform/dshow/wave_format.h"

namespace wasapi {

class CoreAudioFaults {
 public:
  // A format from CoTaskMemAlloc to hand out in place of the endpoint's own, or null for the
  // endpoint's own.
  using MixFormatHook = std::function<WAVEFORMATEX*()>;
  // Runs on the capturing thread on entry to GetNextPacketSize and GetBuffer; a failure code
  // is answered in place of the call, S_OK lets the call go on.
  using PacketHook = std::function<HRESULT()>;

  static CoreAudioFaults& Get();

  void SetMixFormatHook(MixFormatHook hook);
  void SetPacketHook(PacketHook hook);
  void Clear();

  // Null when no hook answers.
  WAVEFORMATEX* MixFormat() const;
  HRESULT PacketFault() const;

 private:
  CoreAudioFaults() = default;

  mutable std::mutex lock_;
  MixFormatHook mix_format_;  // guarded by lock_
  PacketHook packet_;         // guarded by lock_
};

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_CORE_AUDIO_FAULTS_H_
