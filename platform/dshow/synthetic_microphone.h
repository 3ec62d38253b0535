// A synthetic microphone, made by binding its moniker: one capture pin with the scripted PCM
// formats and a tone, and the input mix level (IAMAudioInputMixer) when the script has one.
#ifndef PLATFORM_DSHOW_SYNTHETIC_MICROPHONE_H_
#define PLATFORM_DSHOW_SYNTHETIC_MICROPHONE_H_

#include <atomic>
#include <functional>
#include <memory>

#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/device_script/device_script.h"
#include "platform/dshow/filter_core.h"
#include "platform/dshow/synthetic_source.h"

namespace dshow {

class MicrophoneCapturePin;

class SyntheticMicrophone : public FilterWith<ISyntheticSource, IAMAudioInputMixer> {
 public:
  SyntheticMicrophone(std::shared_ptr<const MicrophoneScript> script,
                      std::function<void()> on_unplug);

  int PinCount() const override;
  PinCore* PinAt(int index) const override;

  void SetManualStreaming(bool manual) override;
  int Pump(int count) override;
  void SetStreamingClock(StreamingClock* clock) override;
  void Unplug() override;
  int64_t SamplesDelivered() override;
  bool SuggestedAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override;

  HRESULT put_MixLevel(double level) override;
  HRESULT get_MixLevel(double* level) override;

  bool unplugged() const { return unplugged_.load(); }

 protected:
  void* CastTo(REFIID iid) override;
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

 private:
  ~SyntheticMicrophone() override;

  const std::shared_ptr<const MicrophoneScript> script_;
  std::function<void()> on_unplug_;
  std::unique_ptr<MicrophoneCapturePin> pin_;
  std::atomic<bool> manual_{false};
  std::atomic<StreamingClock*> clock_{nullptr};
  std::atomic<bool> unplugged_{false};
  std::atomic<double> mix_level_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_SYNTHETIC_MICROPHONE_H_
