/*
 * Ties a scripted microphone's one capture pin to the filter's state changes and to the controls
 * that tests use. OnStateChange commits or decommits the pin's allocator and starts or stops its
 * streaming. Manual mode and the clock are only stored by their setters and read at the step to
 * running, so a later change waits for the next run. Pump drives the same pin from the caller's
 * thread.
 */
#include "platform/dshow/synthetic_microphone.h"

#include "platform/dshow/microphone_capture_pin.h"

namespace dshow {

namespace {

// {7B0E5A43-2C61-4F7A-8E54-1D9B3A6C0F22}
constexpr CLSID CLSID_SyntheticMicrophone = {0x7B0E5A43, 0x2C61, 0x4F7A,
                                             {0x8E, 0x54, 0x1D, 0x9B, 0x3A, 0x6C, 0x0F, 0x22}};

}  // namespace

// The pin is built from *script_, which works because script_ is declared before pin_ and so is
// initialised first and destroyed last.
SyntheticMicrophone::SyntheticMicrophone(std::shared_ptr<const MicrophoneScript> script,
                                         std::function<void()> on_unplug)
    : FilterWith(CLSID_SyntheticMicrophone),
      script_(std::move(script)),
      on_unplug_(std::move(on_unplug)),
      pin_(std::make_unique<MicrophoneCapturePin>(this, *script_)),
      mix_level_(script_->mix_level) {}

SyntheticMicrophone::~SyntheticMicrophone() { pin_->StopStreaming(); }

void* SyntheticMicrophone::CastTo(REFIID iid) {
  // Only kAbsent hides the interface; with kFailing the query succeeds and the mixer's calls fail
  // instead.
  if (iid == IID_IAMAudioInputMixer && script_->input_mixer == InputMixerScript::kAbsent)
    return nullptr;
  return FilterWith::CastTo(iid);
}

int SyntheticMicrophone::PinCount() const { return 1; }

PinCore* SyntheticMicrophone::PinAt(int index) const { return index == 0 ? pin_.get() : nullptr; }

HRESULT SyntheticMicrophone::OnStateChange(FILTER_STATE from, FILTER_STATE to) {
  if (from == State_Stopped && pin_->IsConnected()) {
    const HRESULT hr = pin_->CommitAllocator();
    if (FAILED(hr)) return hr;
  }
  // The decommit comes first because it releases a thread blocked in GetBuffer, which
  // StopStreaming could otherwise wait for. A pause then commits again, since the step from paused
  // to running does not.
  if (from == State_Running) {
    pin_->DecommitAllocator();
    pin_->StopStreaming();
    if (to == State_Paused && pin_->IsConnected()) pin_->CommitAllocator();
  }
  if (to == State_Stopped) pin_->DecommitAllocator();
  if (to == State_Running) pin_->StartStreaming(manual_.load(), clock_.load());
  return S_OK;
}

void SyntheticMicrophone::SetManualStreaming(bool manual) { manual_.store(manual); }

void SyntheticMicrophone::SetStreamingClock(StreamingClock* clock) { clock_.store(clock); }

// Stops at the first sample the pin cannot produce, so the answer may be below `count`.
int SyntheticMicrophone::Pump(int count) {
  if (state() != State_Running || !pin_->IsConnected()) return 0;
  int delivered = 0;
  while (delivered < count && pin_->ProduceOne()) ++delivered;
  return delivered;
}

void SyntheticMicrophone::Unplug() {
  // The exchange lets on_unplug_ run at most once, even when two threads unplug together.
  if (!unplugged_.exchange(true) && on_unplug_) on_unplug_();
}

int64_t SyntheticMicrophone::SamplesDelivered() { return pin_->delivered(); }

bool SyntheticMicrophone::SuggestedAllocatorProperties(ALLOCATOR_PROPERTIES* properties) {
  const std::optional<ALLOCATOR_PROPERTIES> suggestion = pin_->suggestion();
  if (!suggestion || !properties) return false;
  *properties = *suggestion;
  return true;
}

HRESULT SyntheticMicrophone::put_MixLevel(double level) {
  if (script_->input_mixer == InputMixerScript::kFailing) return E_FAIL;
  // Written as a negated range so that NaN, which fails both comparisons, is refused like 1.5.
  if (!(level >= 0.0 && level <= 1.0)) return E_INVALIDARG;
  mix_level_.store(level);
  return S_OK;
}

HRESULT SyntheticMicrophone::get_MixLevel(double* level) {
  if (!level) return E_POINTER;
  if (script_->input_mixer == InputMixerScript::kFailing) return E_FAIL;
  *level = mix_level_.load();
  return S_OK;
}

}  // namespace dshow
