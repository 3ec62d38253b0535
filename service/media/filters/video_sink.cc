/*
 * Ties one input pin to the filter and offers it as pin 0.
 */
#include "service/media/filters/video_sink.h"

namespace media {

VideoSink::VideoSink(VideoSinkObserver* observer)
    : input_pin_(new VideoSinkInputPin(this, observer)) {}

// Others may still hold the pin, so its plain pointer to this filter is cleared first.
VideoSink::~VideoSink() { input_pin_->SetOwner(nullptr); }

HRESULT VideoSink::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_VideoSink;
  return S_OK;
}

int VideoSink::PinCount() { return 1; }

IPin* VideoSink::PinAt(int index) { return index == 0 ? input_pin_.get() : nullptr; }

}  // namespace media
