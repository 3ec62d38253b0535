/*
 * Drives a scripted camera's pins through the filter states and counts what they deliver. Entering
 * the running state starts each pin's streaming with the manual flag and clock set by then; in
 * manual mode pictures come from Pump instead. Pins report each delivery back through
 * OnPictureDelivered, which can unplug the camera. The flags and the clock pointer are atomic, as
 * streaming threads and callers may meet there.
 */
#include "platform/dshow/synthetic_camera.h"

#include "platform/dshow/camera_capture_pin.h"

namespace dshow {

namespace {

// {7B0E5A43-2C61-4F7A-8E54-1D9B3A6C0F21}
constexpr CLSID CLSID_SyntheticCamera = {0x7B0E5A43, 0x2C61, 0x4F7A,
                                         {0x8E, 0x54, 0x1D, 0x9B, 0x3A, 0x6C, 0x0F, 0x21}};

}  // namespace

SyntheticCamera::SyntheticCamera(std::shared_ptr<const CameraScript> script,
                                 std::function<void()> on_unplug)
    : FilterWith(CLSID_SyntheticCamera), script_(std::move(script)), on_unplug_(std::move(on_unplug)) {
  if (script_->preview_pin_first) {
    pins_.push_back(std::make_unique<CameraCapturePin>(this, *script_, PinCategoryAnswer::kPreview,
                                                       u"Preview"));
  }
  pins_.push_back(
      std::make_unique<CameraCapturePin>(this, *script_, script_->category, u"Capture"));
}

SyntheticCamera::~SyntheticCamera() {
  for (auto& pin : pins_) pin->StopStreaming();
}

int SyntheticCamera::PinCount() const { return static_cast<int>(pins_.size()); }

PinCore* SyntheticCamera::PinAt(int index) const {
  return index >= 0 && index < PinCount() ? pins_[index].get() : nullptr;
}

HRESULT SyntheticCamera::OnStateChange(FILTER_STATE from, FILTER_STATE to) {
  for (auto& pin : pins_) {
    if (from == State_Stopped) {
      if (pin->IsConnected()) {
        const HRESULT hr = pin->CommitAllocator();
        if (FAILED(hr)) return hr;
      }
    }
    if (from == State_Running) {
      // A streaming thread waiting for a free sample is woken by the decommit.
      pin->DecommitAllocator();
      pin->StopStreaming();
      // The decommit above served to free the streaming thread; a paused, connected pin needs its
      // allocator committed again.
      if (to == State_Paused && pin->IsConnected()) pin->CommitAllocator();
    }
    if (to == State_Stopped) pin->DecommitAllocator();
    if (to == State_Running) pin->StartStreaming(manual_.load(), clock_.load());
  }
  return S_OK;
}

void SyntheticCamera::SetManualStreaming(bool manual) { manual_.store(manual); }

void SyntheticCamera::SetStreamingClock(StreamingClock* clock) { clock_.store(clock); }

int SyntheticCamera::Pump(int count) {
  if (state() != State_Running) return 0;
  const int64_t before = SamplesDelivered();
  for (auto& pin : pins_) {
    if (!pin->IsConnected()) continue;
    // The producing is done in the condition, and a pin that answers false ends its turn early.
    // The count is for each connected pin, so Pump(5) with two of them can return 10.
    for (int i = 0; i < count && pin->ProduceOne(); ++i) {
    }
  }
  return static_cast<int>(SamplesDelivered() - before);
}

void SyntheticCamera::Unplug() {
  unplugged_.store(true);
  // The exchange lets one caller through, so on_unplug_ runs once even when two pins reach the
  // limit together.
  if (!unplug_reported_.exchange(true) && on_unplug_) on_unplug_();
}

int64_t SyntheticCamera::SamplesDelivered() {
  int64_t total = 0;
  for (auto& pin : pins_) total += pin->delivered();
  return total;
}

bool SyntheticCamera::SuggestedAllocatorProperties(ALLOCATOR_PROPERTIES* /*properties*/) {
  return false;
}

void SyntheticCamera::OnPictureDelivered(int64_t delivered_by_pin) {
  // Zero means no limit. The limit is held against one pin's own count, not the sum over the pins.
  if (script_->unplug_after_frames && delivered_by_pin >= script_->unplug_after_frames) Unplug();
}

}  // namespace dshow
