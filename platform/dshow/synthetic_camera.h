// A synthetic camera, made by binding its moniker: a capture pin (and, when scripted, a
// preview pin before it) that produces the scripted scene in the scripted formats.
#ifndef PLATFORM_DSHOW_SYNTHETIC_CAMERA_H_
#define PLATFORM_DSHOW_SYNTHETIC_CAMERA_H_

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dshow/device_script/device_script.h"
#include "platform/dshow/filter_core.h"
#include "platform/dshow/synthetic_source.h"

namespace dshow {

class CameraCapturePin;

class SyntheticCamera : public FilterWith<ISyntheticSource> {
 public:
  // `on_unplug` runs once when the camera goes away (the device list forgets it).
  SyntheticCamera(std::shared_ptr<const CameraScript> script, std::function<void()> on_unplug);

  int PinCount() const override;
  PinCore* PinAt(int index) const override;

  void SetManualStreaming(bool manual) override;
  int Pump(int count) override;
  void SetStreamingClock(StreamingClock* clock) override;
  void Unplug() override;
  int64_t SamplesDelivered() override;
  bool SuggestedAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override;

  bool unplugged() const { return unplugged_.load(); }
  // Called by a pin after each delivered picture.
  void OnPictureDelivered(int64_t delivered_by_pin);

 protected:
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

 private:
  ~SyntheticCamera() override;

  const std::shared_ptr<const CameraScript> script_;
  std::function<void()> on_unplug_;
  std::vector<std::unique_ptr<CameraCapturePin>> pins_;
  std::atomic<bool> manual_{false};
  std::atomic<StreamingClock*> clock_{nullptr};
  std::atomic<bool> unplugged_{false};
  std::atomic<bool> unplug_reported_{false};
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_SYNTHETIC_CAMERA_H_
