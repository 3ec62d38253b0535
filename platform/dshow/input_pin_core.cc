/*
 * Implements the receiving end of a connection. The output side calls ReceiveConnection, settles
 * an allocator through GetAllocator and NotifyAllocator, and then delivers samples, which are
 * refused while the filter is stopped. Derived pins decide through AcceptsType, OnConnected and
 * OnReceive. The lock taken here covers only the stored allocator properties and is not held
 * during OnReceive.
 */
#include "platform/dshow/input_pin_core.h"

#include "platform/dshow/filter_core.h"
#include "platform/dshow/memory_allocator.h"

namespace dshow {

InputPinCore::InputPinCore(FilterCore* filter, std::u16string name)
    : PinWith(filter, std::move(name), PINDIR_INPUT) {}

InputPinCore::~InputPinCore() = default;

HRESULT InputPinCore::Connect(IPin* /*receive_pin*/, const AM_MEDIA_TYPE* /*media_type*/) {
  // Connections are made from the output side.
  return E_UNEXPECTED;
}

HRESULT InputPinCore::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* media_type) {
  if (!connector || !media_type) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION direction;
  // A connector that cannot tell its direction is treated like one with the wrong direction.
  if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT)
    return VFW_E_INVALID_DIRECTION;
  if (!AcceptsType(*media_type)) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = SetConnection(connector, *media_type);
  if (FAILED(hr)) return hr;
  // The connection is recorded first so that OnConnected can use it; if that fails, it is cleared
  // and the pin can be connected again.
  hr = OnConnected(*media_type);
  if (FAILED(hr)) ClearConnection();
  return hr;
}

HRESULT InputPinCore::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = new MemAllocator;
  (*allocator)->AddRef();
  return S_OK;
}

HRESULT InputPinCore::NotifyAllocator(IMemAllocator* allocator, BOOL /*read_only*/) {
  if (!allocator) return E_POINTER;
  // Read before the lock is taken, so no foreign code runs under it. Only the properties are kept,
  // not the allocator.
  ALLOCATOR_PROPERTIES properties{};
  const HRESULT hr = allocator->GetProperties(&properties);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(lock_);
  upstream_properties_ = properties;
  return S_OK;
}

ALLOCATOR_PROPERTIES InputPinCore::upstream_properties() const {
  std::lock_guard<std::mutex> hold(lock_);
  return upstream_properties_;
}

HRESULT InputPinCore::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*properties*/) {
  return E_NOTIMPL;
}

HRESULT InputPinCore::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (FilterStopped()) return VFW_E_WRONG_STATE;
  return OnReceive(sample);
}

HRESULT InputPinCore::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  // Anything but S_OK ends the batch, S_FALSE included: if the second of three samples gives
  // S_FALSE, processed is 1 and S_FALSE is returned. An empty batch gives S_OK and 0.
  for (LONG i = 0; i < count && hr == S_OK; ++i) {
    hr = Receive(samples[i]);
    if (hr == S_OK) ++*processed;
  }
  return hr;
}

HRESULT InputPinCore::ReceiveCanBlock() { return S_FALSE; }

}  // namespace dshow
