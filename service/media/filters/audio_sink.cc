/*
 * Wraps one reference-counted input pin as a complete filter, and on destruction clears the pin's
 * owner, because a reference held elsewhere can keep the pin alive longer.
 */
#include "service/media/filters/audio_sink.h"

namespace media {

AudioSink::AudioSink(AudioSinkObserver* observer)
    : input_pin_(new AudioSinkInputPin(this, observer)) {}

AudioSink::~AudioSink() { input_pin_->SetOwner(nullptr); }

HRESULT AudioSink::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_AudioSink;
  return S_OK;
}

int AudioSink::PinCount() { return 1; }

IPin* AudioSink::PinAt(int index) { return index == 0 ? input_pin_.get() : nullptr; }

}  // namespace media
